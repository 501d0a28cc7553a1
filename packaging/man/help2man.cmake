# Makes a companion tool's manual page from its --help and --version with help2man, adds
# the sections of INCLUDE, and turns the "Exit status:" list at the end of --help into
# the page's EXIT STATUS section (help2man would make it a subsection of OPTIONS).
# cmake -DHELP2MAN=... -DPROGRAM=... -DSUMMARY=... -DINCLUDE=... -DOUTPUT=... -P help2man.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
    COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${SUMMARY}" "--include=${INCLUDE}"
        "${PROGRAM}"
    OUTPUT_VARIABLE page
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man ${PROGRAM} failed: ${errors}")
endif()
set(heading ".SS \"Exit status:\"\n")
string(FIND "${page}" "${heading}" at)
if(at LESS 0)
    message(FATAL_ERROR "${PROGRAM} --help states no exit status")
endif()
string(REPLACE "${heading}" ".SH \"EXIT STATUS\"\n" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
