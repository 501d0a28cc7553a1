# Checks that every C++ source and header that git tracks is formatted as .clang-format
# says, with clang-format's own check; fails on any difference and names the files.
# cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P formatcheck.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format is not installed (scripts/install-deps --test installs it)")
endif()
execute_process(
    COMMAND git ls-files -- "*.cpp" "*.h"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE tracked
    RESULT_VARIABLE result)
if(result EQUAL 0)
    string(REPLACE "\n" ";" files "${tracked}")
    list(REMOVE_ITEM files "")
else()
    # Not a git checkout (a source archive, say): the sources below the folders of code.
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
        app/*.cpp app/*.h bench/*.cpp bench/*.h forms/*.cpp forms/*.h fuzz/*.cpp fuzz/*.h
        plot/*.cpp plot/*.h protocol/*.cpp protocol/*.h reception/*.cpp reception/*.h
        tests/*.cpp tests/*.h tools/*.cpp tools/*.h)
endif()
list(LENGTH files count)
if(count EQUAL 0)
    message(FATAL_ERROR "no C++ files found below ${SOURCE_DIR}")
endif()
execute_process(
    COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
    WORKING_DIRECTORY "${SOURCE_DIR}"
    ERROR_VARIABLE complaints
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    string(REGEX MATCHALL "[^\n:]+:[0-9]+:[0-9]+: error" lines "${complaints}")
    set(unformatted)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" file "${line}")
        list(APPEND unformatted "${file}")
    endforeach()
    list(REMOVE_DUPLICATES unformatted)
    list(JOIN unformatted "\n  " named)
    message(FATAL_ERROR "not formatted as .clang-format says (clang-format -i FILE mends it):\n  ${named}")
endif()
message(STATUS "${count} files formatted as .clang-format says")
