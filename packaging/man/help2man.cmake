# Makes a companion tool's manual page from its --help and --version with help2man, adds
# the sections of INCLUDE, and turns the "Exit status:" list at the end of --help into
# the page's EXIT STATUS section (help2man would make it a subsection of OPTIONS). With
# METRICS_DOC, the metrics table of that guide becomes the page's METRICS section, so
# that the list is written once.
# cmake -DHELP2MAN=... -DPROGRAM=... -DSUMMARY=... -DINCLUDE=... -DOUTPUT=...
#       [-DMETRICS_DOC=...] -P help2man.cmake
cmake_minimum_required(VERSION 3.25)

# Markdown text as roff: code in bold, hyphens as minus signs, backslashes escaped.
function(roff_text text out)
    string(STRIP "${text}" text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "<open>([^<]*)<close>\\([^)]*\\)" "\\1" text "${text}")
    string(REGEX REPLACE "`([^`]*)`" "\\\\fB\\1\\\\fR" text "${text}")
    string(REPLACE "×" "\\(mu" text "${text}")
    string(REPLACE "–" "\\(en" text "${text}")
    string(REPLACE "—" "\\(em" text "${text}")
    # A line that starts with a dot or an apostrophe would be read as a request.
    string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The section "## Metrics": its text before the table, then one tagged paragraph per row.
# The table's header names its columns: "metric", "type", "labels", optionally "shown",
# and the description as "meaning" or "HELP".
function(metrics_section doc out)
    file(READ "${doc}" page)
    string(FIND "${page}" "\n## Metrics\n" start)
    if(start LESS 0)
        message(FATAL_ERROR "${doc} has no section \"## Metrics\"")
    endif()
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${page}" ${start} -1 rest)
    string(FIND "${rest}" "\n## " next)
    if(next GREATER_EQUAL 0)
        string(SUBSTRING "${rest}" 0 ${next} rest)
    endif()
    # Cells hold semicolons and brackets, which CMake's lists would take for their own.
    string(REPLACE ";" "<semicolon>" rest "${rest}")
    string(REPLACE "[" "<open>" rest "${rest}")
    string(REPLACE "]" "<close>" rest "${rest}")
    string(REPLACE "\n" ";" lines "${rest}")
    set(section "[METRICS]\n")
    set(columns)
    set(rows 0)
    foreach(line IN LISTS lines)
        if(NOT columns)
            if(line MATCHES "^\\| *metric *\\|")
                string(REGEX REPLACE " *\\| *" ";" columns "${line}")
                list(TRANSFORM columns TOLOWER)
            elseif(line STREQUAL "")
                string(APPEND section ".PP\n")
            elseif(NOT line MATCHES "^#")
                roff_text("${line}" text)
                string(APPEND section "${text}\n")
            endif()
            continue()
        endif()
        if(NOT line MATCHES "^\\| `[a-z_]+` \\|")
            continue()
        endif()
        string(REGEX REPLACE " *\\| *" ";" cells "${line}")
        set(names metric type labels shown meaning help)
        foreach(column IN LISTS names)
            set(${column})
        endforeach()
        foreach(column IN LISTS names)
            list(FIND columns ${column} at)
            if(at GREATER_EQUAL 0)
                list(GET cells ${at} cell)
                roff_text("${cell}" ${column})
            endif()
        endforeach()
        string(APPEND meaning "${help}")
        # The tag is bold already.
        string(REGEX REPLACE "\\\\f[BR]" "" metric "${metric}")
        set(what "${type}")
        if(NOT "${labels}" STREQUAL "")
            string(APPEND what ", labels ${labels}")
        endif()
        if(NOT "${shown}" STREQUAL "")
            string(APPEND what " (shown: ${shown})")
        endif()
        string(APPEND section ".TP\n.B ${metric}\n${what}: ${meaning}\n")
        math(EXPR rows "${rows} + 1")
    endforeach()
    if(rows EQUAL 0)
        message(FATAL_ERROR "${doc}: no metrics table under \"## Metrics\"")
    endif()
    string(REPLACE "<semicolon>" ";" section "${section}")
    string(REPLACE "<open>" "[" section "${section}")
    string(REPLACE "<close>" "]" section "${section}")
    set(${out} "${section}" PARENT_SCOPE)
endfunction()

set(include "${INCLUDE}")
if(METRICS_DOC)
    metrics_section("${METRICS_DOC}" metrics)
    file(READ "${INCLUDE}" sections)
    set(include "${OUTPUT}.h2m")
    file(WRITE "${include}" "${sections}\n${metrics}")
endif()

execute_process(
    COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${SUMMARY}" "--include=${include}"
        "${PROGRAM}"
    OUTPUT_VARIABLE page
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man ${PROGRAM} failed: ${errors}")
endif()
# help2man bolds an option's name up to its first dot: "--web.listen-address" whole.
string(REGEX REPLACE "\\\\fB(\\\\-\\\\-[a-z]+)\\\\fR\\.((\\\\-|[a-z.])*[a-z])"
    "\\\\fB\\1.\\2\\\\fR" page "${page}")
set(heading ".SS \"Exit status:\"\n")
string(FIND "${page}" "${heading}" at)
if(at LESS 0)
    message(FATAL_ERROR "${PROGRAM} --help states no exit status")
endif()
string(REPLACE "${heading}" ".SH \"EXIT STATUS\"\n" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
