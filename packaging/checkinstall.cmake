# Installs the build into PREFIX and checks that every file a desktop and the exporter's
# service need is there and valid. desktop-file-validate and appstreamcli check the
# metadata, systemd-analyze the exporter's unit and promtool the installed Prometheus
# files, each when it is present.
# cmake -DBUILD_DIR=... -DCONFIG=... -DPREFIX=... -DAPP_ID=... -DPACKAGE_NAME=... -P checkinstall.cmake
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
    share/${PACKAGE_NAME}/prometheus/talvex-alerts.yml
    share/${PACKAGE_NAME}/prometheus/prometheus.yml
    share/${PACKAGE_NAME}/grafana/talvex-routers.json
    share/${PACKAGE_NAME}/systemd/talvex-exporter.default
    lib/systemd/system/talvex-exporter.service)
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

file(STRINGS "${PREFIX}/share/applications/${APP_ID}.desktop" entry)
foreach(line "Exec=talvex-monitor" "Icon=${APP_ID}")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "desktop file lacks ${line}")
    endif()
endforeach()

set(unit "${PREFIX}/lib/systemd/system/talvex-exporter.service")
file(STRINGS "${unit}" unitLines)
foreach(line "ExecStart=${PREFIX}/bin/talvex-exporter $TALVEX_EXPORTER_OPTIONS"
        "DynamicUser=yes" "NoNewPrivileges=yes" "ProtectSystem=strict" "PrivateTmp=yes"
        "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" "Restart=on-failure"
        "EnvironmentFile=-/etc/default/talvex-exporter")
    if(NOT line IN_LIST unitLines)
        message(FATAL_ERROR "the exporter's unit lacks ${line}")
    endif()
endforeach()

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
validate(systemd-analyze verify "${unit}" QUIET)
validate(promtool check config "${PREFIX}/share/${PACKAGE_NAME}/prometheus/prometheus.yml")
