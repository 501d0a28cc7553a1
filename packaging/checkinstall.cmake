# Installs the build into PREFIX and checks that every file a desktop needs is there and
# valid. desktop-file-validate and appstreamcli check the metadata when they are present.
# cmake -DBUILD_DIR=... -DCONFIG=... -DPREFIX=... -DAPP_ID=... -DPACKAGE=... -P checkinstall.cmake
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
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/icons/hicolor/scalable/apps/${APP_ID}.svg
    share/icons/hicolor/48x48/apps/${APP_ID}.png
    share/icons/hicolor/256x256/apps/${APP_ID}.png
    share/man/man1/talvex-monitor.1.gz
    share/man/man1/talvex-sim.1.gz
    share/man/man1/talvex-listen.1.gz
    share/doc/${PACKAGE}/copyright
    share/doc/${PACKAGE}/changelog.gz)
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

function(validate program)
    find_program(${program}_path ${program})
    if(NOT ${program}_path)
        message(STATUS "${program} not found: not checked")
        return()
    endif()
    execute_process(COMMAND "${${program}_path}" ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${program} ${ARGN} failed")
    endif()
    message(STATUS "${program}: valid")
endfunction()

validate(desktop-file-validate "${PREFIX}/share/applications/${APP_ID}.desktop")
validate(appstreamcli validate --no-net "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml")
