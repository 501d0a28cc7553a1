# Installs each package's component of the build into PREFIX/<component> and checks that
# it holds the files contents.cmake lists for it, no more and no fewer, and that they are
# valid: every guide's links lead to files of the same package; desktop-file-validate and
# appstreamcli check the window's metadata, systemd-analyze the exporter's unit, promtool
# its Prometheus files and tshark the dissector's folder, each when it is present.
# cmake -DBUILD_DIR=... -DCONFIG=... -DPREFIX=... -DAPP_ID=... -DWIRESHARK_PLUGIN_DIR=...
#       -P checkinstall.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/contents.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/missing.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/wiresharkfolder.cmake)
file(REMOVE_RECURSE "${PREFIX}")

function(install_component component prefix)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}"
            --prefix "${prefix}" --component ${component}
        OUTPUT_QUIET
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install --component ${component} failed: ${result}")
    endif()
endfunction()

# A rule without a component would land in CMake's default one, which no package holds.
install_component(Unspecified "${PREFIX}/Unspecified")
file(GLOB_RECURSE stray LIST_DIRECTORIES false RELATIVE "${PREFIX}/Unspecified"
    "${PREFIX}/Unspecified/*")
if(stray)
    message(FATAL_ERROR "installed by no package: ${stray}")
endif()

foreach(component IN LISTS TALVEX_COMPONENTS)
    set(root "${PREFIX}/${component}")
    install_component(${component} "${root}")
    file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
    talvex_require_package_files(${component} ${APP_ID} "${WIRESHARK_PLUGIN_DIR}"
        "${installed}" installed)

    # The installed guides' relative links lead to files installed beside them.
    file(GLOB_RECURSE guides "${root}/share/doc/${TALVEX_PACKAGE_${component}}/*.md")
    foreach(guide IN LISTS guides)
        file(READ "${guide}" text)
        get_filename_component(folder "${guide}" DIRECTORY)
        # Without brackets, which CMake's lists would take for nesting.
        string(REPLACE "](" "<link>" text "${text}")
        string(REPLACE "[" "(" text "${text}")
        string(REPLACE "]" ")" text "${text}")
        string(REGEX MATCHALL "<link>[^)# ]+" links "${text}")
        foreach(link IN LISTS links)
            string(SUBSTRING "${link}" 6 -1 target)
            if(NOT target MATCHES "^[a-z]+:" AND NOT EXISTS "${folder}/${target}")
                message(FATAL_ERROR "${guide} links to ${target}, which is not installed")
            endif()
        endforeach()
    endforeach()
    message(STATUS "${TALVEX_PACKAGE_${component}}: its files, and its guides' links lead to them")
endforeach()

set(monitor "${PREFIX}/monitor")
file(STRINGS "${monitor}/share/applications/${APP_ID}.desktop" entry)
foreach(line "Exec=talvex-monitor" "Icon=${APP_ID}")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "desktop file lacks ${line}")
    endif()
endforeach()

# The unit's program path is settled at install time: it must be the program installed
# here, and the variable it passes on the one that the example options file sets.
set(exporter "${PREFIX}/exporter")
set(exporterShare "${exporter}/share/${TALVEX_PACKAGE_exporter}")
set(unit "${exporter}/lib/systemd/system/talvex-exporter.service")
file(STRINGS "${unit}" execStart REGEX "^ExecStart=")
file(STRINGS "${exporterShare}/systemd/talvex-exporter.default" optionsLine
    REGEX "^[A-Z_]+=")
string(REGEX MATCH "^[A-Z_]+" optionsVariable "${optionsLine}")
if(NOT execStart STREQUAL "ExecStart=${exporter}/bin/talvex-exporter $${optionsVariable}")
    message(FATAL_ERROR "the exporter's unit starts '${execStart}', not "
        "${exporter}/bin/talvex-exporter with the options in $${optionsVariable}")
endif()

# A checker passes a file when it ends well and, with QUIET, says nothing: systemd-analyze
# only warns about an unknown key.
function(validate program)
    cmake_parse_arguments(arg "QUIET" "" "" ${ARGN})
    find_program(${program}_path ${program})
    if(NOT ${program}_path)
        talvex_missing(${program} "not checked")
        return()
    endif()
    execute_process(COMMAND "${${program}_path}" ${arg_UNPARSED_ARGUMENTS}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR (arg_QUIET AND NOT output STREQUAL ""))
        message(FATAL_ERROR "${program} ${arg_UNPARSED_ARGUMENTS} failed:\n${output}")
    endif()
    message(STATUS "${program}: valid")
endfunction()

validate(desktop-file-validate "${monitor}/share/applications/${APP_ID}.desktop")
validate(appstreamcli validate --no-net "${monitor}/share/metainfo/${APP_ID}.metainfo.xml")
# The unit's Documentation= names the manual page, which systemd-analyze looks up with man.
set(ENV{MANPATH} "${exporter}/share/man")
validate(systemd-analyze verify "${unit}" "${exporter}/lib/systemd/system/talvex-exporter.socket"
    QUIET)
validate(promtool check config "${exporterShare}/prometheus/prometheus.yml"
    "${exporterShare}/prometheus/central.yml")
validate(promtool check config --agent "${exporterShare}/prometheus/agent.yml")

# The folder that the dissector goes to below the prefix must be the one below which the
# installed Wireshark loads its global Lua plugins; tshark names that folder.
talvex_wireshark_lua_folder(folder)
if(folder)
    string(FIND "${folder}" "/${WIRESHARK_PLUGIN_DIR}" at REVERSE)
    string(LENGTH "${folder}" folderLength)
    string(LENGTH "/${WIRESHARK_PLUGIN_DIR}" dirLength)
    math(EXPR end "${at} + ${dirLength}")
    if(at EQUAL -1 OR NOT end EQUAL folderLength)
        message(FATAL_ERROR
            "Wireshark loads global Lua plugins from ${folder}, not from */${WIRESHARK_PLUGIN_DIR}")
    endif()
    message(STATUS "Wireshark plugin folder: ${folder}")
else()
    talvex_missing(tshark "Wireshark's plugin folder not checked")
endif()
