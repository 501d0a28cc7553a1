# The three Debian packages and what each of them holds, for the install rules in
# CMakeLists.txt and for the checks (checkinstall.cmake, checkdeb.cmake), which compare
# what is really installed and packed with these lists.
#
# Each package is a CPack component of the same name without "talvex-": the window
# (monitor), the Prometheus exporter as a service (exporter), and the tools for testing
# and looking at the datagrams (tools).
set(TALVEX_COMPONENTS monitor exporter tools)
foreach(component IN LISTS TALVEX_COMPONENTS)
    set(TALVEX_PACKAGE_${component} talvex-${component})
endforeach()

# The guides, with the pages and pictures they link to, in the folders they have in the
# source. The README links to every guide and every guide back to it, so each package gets
# the whole set in its own doc folder (as Debian's debian/docs does for all of a source's
# packages): every link still leads somewhere with any one package installed.
set(TALVEX_GUIDES README.md docs/exporter.md docs/datagram.md docs/building.md
    docs/development.md docs/screenshot.png docs/routers-page.png
    packaging/prometheus/README.md packaging/grafana/README.md tools/wireshark/README.md
    tools/talvex-exporter/README.md)

# The files (no folders) that COMPONENT installs, relative to the install prefix, into
# the variable OUT. APP_ID is the window's freedesktop id, PLUGIN_DIR Wireshark's Lua
# plugin folder below the prefix.
function(talvex_package_files component appId pluginDir out)
    set(package ${TALVEX_PACKAGE_${component}})
    set(docDir share/doc/${package})
    set(files ${docDir}/copyright ${docDir}/changelog.gz)
    foreach(guide IN LISTS TALVEX_GUIDES)
        list(APPEND files ${docDir}/${guide})
    endforeach()
    if(component STREQUAL "monitor")
        list(APPEND files
            bin/talvex-monitor
            share/man/man1/talvex-monitor.1.gz
            share/applications/${appId}.desktop
            share/metainfo/${appId}.metainfo.xml
            share/icons/hicolor/scalable/apps/${appId}.svg
            share/icons/hicolor/48x48/apps/${appId}.png
            share/icons/hicolor/256x256/apps/${appId}.png)
    elseif(component STREQUAL "exporter")
        set(shareDir share/${package})
        list(APPEND files
            bin/talvex-exporter
            share/man/man1/talvex-exporter.1.gz
            ${docDir}/README.Debian
            lib/systemd/system/talvex-exporter.service
            lib/systemd/system/talvex-exporter.socket
            ${shareDir}/systemd/talvex-exporter.default
            ${shareDir}/systemd/talvex-exporter-web.yml
            ${shareDir}/systemd/talvex-exporter-web-mtls.yml
            ${shareDir}/prometheus/talvex-alerts.yml
            ${shareDir}/prometheus/prometheus.yml
            ${shareDir}/prometheus/talvex-central-alerts.yml
            ${shareDir}/prometheus/agent.yml
            ${shareDir}/prometheus/central.yml
            ${shareDir}/grafana/talvex-routers.json)
    elseif(component STREQUAL "tools")
        list(APPEND files
            bin/talvex-sim
            bin/talvex-listen
            share/man/man1/talvex-sim.1.gz
            share/man/man1/talvex-listen.1.gz
            ${pluginDir}/talvex.lua)
    else()
        message(FATAL_ERROR "no package for the component '${component}'")
    endif()
    list(SORT files)
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# Fails unless FOUND, the files that COMPONENT's package really holds (relative to the
# prefix), are the ones listed above; HOW says how they got there ("installed", "packed").
function(talvex_require_package_files component appId pluginDir found how)
    talvex_package_files(${component} ${appId} "${pluginDir}" expected)
    set(missing ${expected})
    if(found)
        list(REMOVE_ITEM missing ${found})
    endif()
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    if(missing OR extra)
        message(FATAL_ERROR "${TALVEX_PACKAGE_${component}}: not ${how}: ${missing}; "
            "${how} but not its own: ${extra}")
    endif()
endfunction()
