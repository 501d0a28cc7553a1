# Builds the Debian package of a build into OUT and lets lintian check it where it is
# installed: any error fails, and so does any warning that is not explained in
# lintian-overrides next to this script.
# cmake -DBUILD_DIR=... -DOUT=... -DOVERRIDES=... -P checkdeb.cmake
cmake_minimum_required(VERSION 3.25)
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
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${OUT}, found: ${packages}")
endif()
message(STATUS "built ${packages}")

find_program(LINTIAN lintian)
if(NOT LINTIAN)
    message(STATUS "lintian not found: the package is not checked")
    return()
endif()
file(STRINGS "${OVERRIDES}" overrides REGEX "^[a-z]")
list(JOIN overrides "," suppressed)
set(suppress)
if(suppressed)
    set(suppress --suppress-tags "${suppressed}")
endif()
execute_process(
    COMMAND "${LINTIAN}" --fail-on error,warning --tag-display-limit 0 ${suppress} ${packages}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lintian found errors or unexplained warnings")
endif()
message(STATUS "lintian: no errors, every warning explained")
