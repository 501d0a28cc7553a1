# Builds the Debian packages of a build into OUT with one CPack run and checks them as
# they are packed: each holds the files contents.cmake lists for it, no more and no fewer;
# the dependencies that dpkg-shlibdeps computed keep the exporter and the tools free of
# the desktop stack; lintian reports no error and no warning on any of them; and the
# dissector, unpacked from talvex-tools, is where the installed Wireshark loads it from.
# cmake -DBUILD_DIR=... -DOUT=... -DAPP_ID=... -DWIRESHARK_PLUGIN_DIR=... -P checkdeb.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/contents.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/missing.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/wiresharkfolder.cmake)
file(REMOVE_RECURSE "${OUT}")
execute_process(
    COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
    OUTPUT_VARIABLE log
    ERROR_VARIABLE log
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${log}")
endif()
file(GLOB packages "${OUT}/*.deb")
list(LENGTH packages count)
list(LENGTH TALVEX_COMPONENTS expectedCount)
if(NOT count EQUAL expectedCount)
    message(FATAL_ERROR "expected ${expectedCount} packages in ${OUT}, found: ${packages}")
endif()

function(deb_field deb field out)
    execute_process(COMMAND dpkg-deb --field "${deb}" ${field}
        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --field ${deb} ${field} failed")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The package names in a relationship field, without versions and architectures, the
# alternatives of "a | b" each on their own.
function(relation_names deb field out)
    deb_field("${deb}" ${field} value)
    string(REGEX REPLACE "\\([^)]*\\)|:[a-z0-9]+" "" value "${value}")
    string(REGEX REPLACE "[ \t\n]*[,|][ \t\n]*" ";" value "${value}")
    string(STRIP "${value}" value)
    set(${out} ${value} PARENT_SCOPE)
endfunction()

function(require_names package field names)
    foreach(name IN LISTS ARGN)
        if(NOT name IN_LIST names)
            message(FATAL_ERROR "${package}: ${field} lacks ${name}: ${names}")
        endif()
    endforeach()
endfunction()

# What a headless server does not want: Qt's graphical modules and the libraries of X11,
# Wayland and OpenGL below them.
set(desktopStack "^libqt6(gui|widgets|opengl|wayland|xcb)|wayland|^libx11|^libxcb|^lib(e?gl|opengl)[0-9]")

foreach(component IN LISTS TALVEX_COMPONENTS)
    set(package ${TALVEX_PACKAGE_${component}})
    file(GLOB deb "${OUT}/${package}_*.deb")
    if(NOT deb)
        message(FATAL_ERROR "no package ${package} in ${OUT}: ${packages}")
    endif()
    set(deb_${component} "${deb}")
    deb_field("${deb}" Package name)
    if(NOT name STREQUAL package)
        message(FATAL_ERROR "${deb} is the package '${name}', not ${package}")
    endif()

    # Its files, as dpkg-deb lists them ("./usr/bin/..."), without its folders.
    execute_process(COMMAND dpkg-deb --contents "${deb}"
        OUTPUT_VARIABLE listing RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --contents ${deb} failed")
    endif()
    string(REGEX MATCHALL "\\./usr/[^\n]*[^/\n]\n" packed "${listing}")
    list(TRANSFORM packed REPLACE "^\\./usr/([^\n]*)\n$" "\\1")
    talvex_require_package_files(${component} ${APP_ID} "${WIRESHARK_PLUGIN_DIR}"
        "${packed}" packed)
    set(packed_${component} ${packed})

    relation_names("${deb}" Depends depends_${component})
    relation_names("${deb}" Recommends recommends_${component})
    relation_names("${deb}" Suggests suggests_${component})
    deb_field("${deb}" Depends depends)
    message(STATUS "${package}: Depends: ${depends}")
endforeach()

# dpkg-shlibdeps ran for every package: each one's programs link Qt Core and Network.
foreach(component IN LISTS TALVEX_COMPONENTS)
    require_names(${TALVEX_PACKAGE_${component}} Depends "${depends_${component}}"
        libqt6core6 libqt6network6 libc6)
endforeach()
require_names(talvex-monitor Depends "${depends_monitor}" libqt6gui6 libqt6widgets6)
require_names(talvex-monitor Recommends "${recommends_monitor}" qt6-wayland)
require_names(talvex-tools Suggests "${suggests_tools}" wireshark tshark)
foreach(component exporter tools)
    foreach(field depends recommends)
        foreach(name IN LISTS ${field}_${component})
            if(name MATCHES "${desktopStack}")
                message(FATAL_ERROR "${TALVEX_PACKAGE_${component}} pulls in the desktop: "
                    "${field} ${name}")
            endif()
        endforeach()
    endforeach()
endforeach()

# All three in one run, which is quicker than one each. Errors and warnings fail, and
# nothing is suppressed; informational tags are shown but do not fail.
find_program(LINTIAN lintian)
if(LINTIAN)
    execute_process(
        COMMAND "${LINTIAN}" --fail-on error,warning --display-info --tag-display-limit 0
            ${deb_monitor} ${deb_exporter} ${deb_tools}
        OUTPUT_VARIABLE report ERROR_VARIABLE lintianErrors RESULT_VARIABLE result)
    message("${report}")
    foreach(component IN LISTS TALVEX_COMPONENTS)
        set(package ${TALVEX_PACKAGE_${component}})
        string(REGEX MATCHALL "(^|\n)E: ${package}[ :]" errors "${report}")
        string(REGEX MATCHALL "(^|\n)W: ${package}[ :]" warnings "${report}")
        list(LENGTH errors errorCount)
        list(LENGTH warnings warningCount)
        message(STATUS "${package}: lintian: ${errorCount} errors, ${warningCount} warnings")
    endforeach()
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lintian found errors or warnings (exit ${result}) ${lintianErrors}")
    endif()
    # Its informational tags too: the programs are hardened and stripped as Debian's own.
    string(REGEX MATCHALL "(^|\n)I: [^\n]*(hardening-[a-z-]+|binary-has-unneeded-section)[^\n]*"
        unhardened "${report}")
    if(unhardened)
        message(FATAL_ERROR "lintian finds programs built or stripped unlike Debian's: ${unhardened}")
    endif()
else()
    talvex_missing(lintian "the packages are not checked by it")
endif()

# Every program the packages install passes hardening-check, with two exceptions that
# this system, not the build, decides. No program here can be marked for control-flow
# protection: Debian 12's own startup files (Scrt1.o, crti.o, crtn.o) lack the IBT and
# SHSTK properties, so the linker drops the mark that -fcf-protection earns. And the
# window makes no libc call that fortify can check (its memcpy and memmove are Qt's
# containers' copies into buffers of a size known only when it runs), so hardening-check
# finds "only unprotected functions" although it is built with _FORTIFY_SOURCE=2 as the
# others are. Beside each package lies its -dbgsym package with the debug symbols of
# each of its programs, found by their build IDs.
find_program(HARDENING_CHECK hardening-check)
if(NOT HARDENING_CHECK)
    talvex_missing("hardening-check (devscripts)" "the programs' hardening is not checked")
endif()
foreach(component IN LISTS TALVEX_COMPONENTS)
    set(package ${TALVEX_PACKAGE_${component}})
    # Unpacked here; the dissector's check below reads talvex-tools from there too.
    set(root "${OUT}/programs-${component}")
    execute_process(COMMAND dpkg-deb --extract "${deb_${component}}" "${root}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --extract ${deb_${component}} failed")
    endif()
    file(GLOB ddeb "${OUT}/${package}-dbgsym_*.ddeb")
    if(NOT ddeb)
        message(FATAL_ERROR "no ${package}-dbgsym package beside ${package}")
    endif()
    deb_field("${ddeb}" Build-Ids debugBuildIds)
    file(GLOB programs "${root}/usr/bin/*")
    foreach(program IN LISTS programs)
        get_filename_component(name "${program}" NAME)
        execute_process(COMMAND readelf --notes --sections "${program}"
            OUTPUT_VARIABLE elf RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "readelf ${program} failed")
        endif()
        if(NOT elf MATCHES "Build ID: ([0-9a-f]+)")
            message(FATAL_ERROR "${package}: ${name} has no build ID")
        endif()
        if(NOT debugBuildIds MATCHES "(^| )${CMAKE_MATCH_1}( |$)")
            message(FATAL_ERROR "${package}-dbgsym lacks the symbols of ${name}: ${debugBuildIds}")
        endif()
        if(elf MATCHES "\\.debug_info|\\.symtab|\\.comment")
            message(FATAL_ERROR "${package}: ${name} is not stripped as Debian strips")
        endif()
        if(NOT HARDENING_CHECK)
            continue()
        endif()
        set(exceptions --nocfprotection)
        if(name STREQUAL "talvex-monitor")
            list(APPEND exceptions --nofortify)
        endif()
        execute_process(COMMAND "${HARDENING_CHECK}" ${exceptions} "${program}"
            OUTPUT_VARIABLE verdict ERROR_VARIABLE verdict RESULT_VARIABLE result)
        message(STATUS "${verdict}")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${package}: ${name} is not hardened: ${verdict}")
        endif()
    endforeach()
endforeach()

# The dissector is packed at the folder that the installed Wireshark reads, and from
# there an unchanged tshark loads it as a plugin and decodes a status datagram with it.
# The unpacked folder is mounted over the real one in a mount namespace of this process
# alone, which also hides a dissector installed on this machine.
talvex_wireshark_lua_folder(luaFolder)
find_program(TEXT2PCAP text2pcap)
if(NOT luaFolder OR NOT TEXT2PCAP)
    talvex_missing("tshark or text2pcap" "the packed dissector is not tried")
    return()
endif()
set(plugin "${luaFolder}/talvex.lua")
string(REGEX REPLACE "^/usr/" "" packedPlugin "${plugin}")
if(NOT packedPlugin IN_LIST packed_tools)
    message(FATAL_ERROR "Wireshark reads ${plugin}, which talvex-tools does not hold")
endif()
# Unpacked above, for its programs.
set(root "${OUT}/programs-tools")

# A status datagram: the magic, the SSID "Talvex" at offset 102, zeros elsewhere, as
# text2pcap's hex dump of lines of sixteen bytes.
string(REPEAT "00" 100 zeros)
string(REPEAT "00" 41 tail)
set(payload "0201${zeros}54616c766578${tail}")
string(LENGTH "${payload}" hexLength)
if(NOT hexLength EQUAL 298)
    message(FATAL_ERROR "the test datagram has ${hexLength} hex digits, not 2 * 149")
endif()
set(dump "")
foreach(at RANGE 0 148 16)
    math(EXPR from "2 * ${at}")
    string(SUBSTRING "${payload}" ${from} 32 line)
    string(REGEX REPLACE "(..)" "\\1 " line "${line}")
    math(EXPR offset "${at}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" offset "${offset}")
    string(PREPEND offset "000000")
    string(REGEX MATCH "......$" offset "${offset}")
    string(APPEND dump "${offset} ${line}\n")
endforeach()
file(WRITE "${OUT}/status.txt" "${dump}")
execute_process(
    COMMAND "${TEXT2PCAP}" -q -4 127.0.0.1,127.0.0.1 -u 40000,26585 "${OUT}/status.txt"
        "${OUT}/status.pcapng"
    OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "text2pcap failed: ${errors}")
endif()

# A home of its own keeps a personal copy of the dissector out. Root may mount as it is;
# anyone else becomes root of a user namespace of its own for that.
file(MAKE_DIRECTORY "${OUT}/home")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(unshare unshare --mount)
if(NOT uid STREQUAL "0")
    list(APPEND unshare --map-root-user)
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "HOME=${OUT}/home" ${unshare} sh -c [=[
mount --bind "$1" "$2" || exit 1
tshark -G plugins || exit 1
tshark -n -r "$3" -T fields -e talvex.ssid]=]
        talvex-check "${root}${luaFolder}" "${luaFolder}" "${OUT}/status.pcapng"
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "tshark with the packed dissector failed (${result}): ${errors}")
endif()
if(NOT output MATCHES "(^|\n)talvex\\.lua[ \t]+[^\n]*lua script[ \t]+${plugin}\n")
    message(FATAL_ERROR "tshark did not load ${plugin}:\n${output}${errors}")
endif()
if(NOT output MATCHES "\nTalvex\n$")
    message(FATAL_ERROR "tshark did not decode the datagram with ${plugin}:\n${output}${errors}")
endif()
message(STATUS "tshark loads ${plugin} from talvex-tools and decodes with it")
