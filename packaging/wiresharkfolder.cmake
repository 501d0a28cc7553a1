# talvex_wireshark_lua_folder(OUT): the folder from which the installed Wireshark loads
# its global Lua plugins, as `tshark -G folders` names it; empty without tshark.
function(talvex_wireshark_lua_folder out)
    set(${out} "" PARENT_SCOPE)
    find_program(tshark_path tshark)
    if(NOT tshark_path)
        return()
    endif()
    execute_process(COMMAND "${tshark_path}" -G folders
        OUTPUT_VARIABLE folders ERROR_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT folders MATCHES "Global Lua Plugins:[ \t]*([^\n]*)")
        message(FATAL_ERROR "tshark -G folders names no global Lua plugin folder")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
