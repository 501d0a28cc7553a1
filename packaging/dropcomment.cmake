# Run by CPack once it has staged the files, before it packs them (CPACK_PRE_BUILD_SCRIPTS):
# takes the .comment section, which only names the compiler, out of every program, as
# Debian's dh_strip does. CPack then moves the debug symbols into the -dbgsym packages and
# strips the rest.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${file}"
            RESULT_VARIABLE result ERROR_VARIABLE error)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "objcopy --remove-section=.comment ${file}: ${error}")
        endif()
    endif()
endforeach()
