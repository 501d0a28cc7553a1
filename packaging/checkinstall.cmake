# Installs the build into PREFIX and checks that every file a desktop and the exporter's
# service need is there and valid. desktop-file-validate and appstreamcli check the
# metadata, systemd-analyze the exporter's unit, promtool the installed Prometheus files
# and tshark the dissector's folder, each when it is present.
# cmake -DBUILD_DIR=... -DCONFIG=... -DPREFIX=... -DAPP_ID=... -DPACKAGE=...
#       [-DWIRESHARK_PLUGIN_DIR=...] -P checkinstall.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --config "${CONFIG}" --prefix "${PREFIX}"
    OUTPUT_QUIET
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
    bin/talvex-monitor
    bin/talvex-sim
    bin/talvex-listen
    bin/talvex-exporter
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/icons/hicolor/scalable/apps/${APP_ID}.svg
    share/icons/hicolor/48x48/apps/${APP_ID}.png
    share/icons/hicolor/256x256/apps/${APP_ID}.png
    share/man/man1/talvex-monitor.1.gz
    share/man/man1/talvex-sim.1.gz
    share/man/man1/talvex-listen.1.gz
    share/man/man1/talvex-exporter.1.gz
    share/doc/${PACKAGE}/copyright
    share/doc/${PACKAGE}/changelog.gz
    share/doc/${PACKAGE}/README.Debian
    share/doc/${PACKAGE}/README.md
    share/doc/${PACKAGE}/docs/exporter.md
    share/doc/${PACKAGE}/packaging/prometheus/README.md
    share/doc/${PACKAGE}/packaging/grafana/README.md
    share/${PACKAGE}/prometheus/talvex-alerts.yml
    share/${PACKAGE}/prometheus/prometheus.yml
    share/${PACKAGE}/prometheus/talvex-central-alerts.yml
    share/${PACKAGE}/prometheus/agent.yml
    share/${PACKAGE}/prometheus/central.yml
    share/${PACKAGE}/grafana/talvex-routers.json
    share/${PACKAGE}/systemd/talvex-exporter.default
    share/${PACKAGE}/systemd/talvex-exporter-web.yml
    lib/systemd/system/talvex-exporter.service)
if(WIRESHARK_PLUGIN_DIR)
    list(APPEND expected ${WIRESHARK_PLUGIN_DIR}/talvex.lua)
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

# The installed guides' relative links lead to files installed beside them.
file(GLOB_RECURSE guides "${PREFIX}/share/doc/${PACKAGE}/*.md")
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

file(STRINGS "${PREFIX}/share/applications/${APP_ID}.desktop" entry)
foreach(line "Exec=talvex-monitor" "Icon=${APP_ID}")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "desktop file lacks ${line}")
    endif()
endforeach()

# The unit's program path is settled at install time: it must be the program installed
# here, and the variable it passes on the one that the example options file sets.
set(unit "${PREFIX}/lib/systemd/system/talvex-exporter.service")
file(STRINGS "${unit}" execStart REGEX "^ExecStart=")
file(STRINGS "${PREFIX}/share/${PACKAGE}/systemd/talvex-exporter.default" optionsLine
    REGEX "^[A-Z_]+=")
string(REGEX MATCH "^[A-Z_]+" optionsVariable "${optionsLine}")
if(NOT execStart STREQUAL "ExecStart=${PREFIX}/bin/talvex-exporter $${optionsVariable}")
    message(FATAL_ERROR "the exporter's unit starts '${execStart}', not "
        "${PREFIX}/bin/talvex-exporter with the options in $${optionsVariable}")
endif()

# A checker passes a file when it ends well and, with QUIET, says nothing: systemd-analyze
# only warns about an unknown key.
function(validate program)
    cmake_parse_arguments(arg "QUIET" "" "" ${ARGN})
    find_program(${program}_path ${program})
    if(NOT ${program}_path)
        message(STATUS "${program} not found: not checked")
        return()
    endif()
    execute_process(COMMAND "${${program}_path}" ${arg_UNPARSED_ARGUMENTS}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR (arg_QUIET AND NOT output STREQUAL ""))
        message(FATAL_ERROR "${program} ${arg_UNPARSED_ARGUMENTS} failed:\n${output}")
    endif()
    message(STATUS "${program}: valid")
endfunction()

validate(desktop-file-validate "${PREFIX}/share/applications/${APP_ID}.desktop")
validate(appstreamcli validate --no-net "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml")
# The unit's Documentation= names the manual page, which systemd-analyze looks up with man.
set(ENV{MANPATH} "${PREFIX}/share/man")
validate(systemd-analyze verify "${unit}" QUIET)
validate(promtool check config "${PREFIX}/share/${PACKAGE}/prometheus/prometheus.yml"
    "${PREFIX}/share/${PACKAGE}/prometheus/central.yml")
validate(promtool check config --agent "${PREFIX}/share/${PACKAGE}/prometheus/agent.yml")

# The folder that the dissector goes to below the prefix must be the one below which the
# installed Wireshark loads its global Lua plugins; tshark names that folder.
function(check_wireshark_plugin_dir)
    find_program(tshark_path tshark)
    if(NOT WIRESHARK_PLUGIN_DIR OR NOT tshark_path)
        message(STATUS "tshark not found: Wireshark's plugin folder not checked")
        return()
    endif()
    execute_process(COMMAND "${tshark_path}" -G folders
        OUTPUT_VARIABLE folders ERROR_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT folders MATCHES "Global Lua Plugins:[ \t]*([^\n]*)")
        message(FATAL_ERROR "tshark -G folders names no global Lua plugin folder")
    endif()
    set(folder "${CMAKE_MATCH_1}")
    string(FIND "${folder}" "/${WIRESHARK_PLUGIN_DIR}" at REVERSE)
    string(LENGTH "${folder}" folderLength)
    string(LENGTH "/${WIRESHARK_PLUGIN_DIR}" dirLength)
    math(EXPR end "${at} + ${dirLength}")
    if(at EQUAL -1 OR NOT end EQUAL folderLength)
        message(FATAL_ERROR
            "Wireshark loads global Lua plugins from ${folder}, not from */${WIRESHARK_PLUGIN_DIR}")
    endif()
    message(STATUS "Wireshark plugin folder: ${folder}")
endfunction()

check_wireshark_plugin_dir()
