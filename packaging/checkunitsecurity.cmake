# The exporter's unit, as installed, rated by systemd's own assessment of a service's
# exposure, from 0 (least) to 10 (most). The rating must not exceed MAX_EXPOSURE_TENTHS / 10.
#   cmake -DSYSTEMD_ANALYZE=... -DUNIT_IN=... -DOUT=... -DMAX_EXPOSURE_TENTHS=15 -P ...
set(BINDIR /usr/bin)
set(unit ${OUT}/talvex-exporter.service)
configure_file(${UNIT_IN} ${unit} @ONLY)

execute_process(
    COMMAND ${SYSTEMD_ANALYZE} security --offline=true --threshold=${MAX_EXPOSURE_TENTHS} ${unit}
    OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE result)
string(REGEX MATCH "Overall exposure level for [^:]+: ([0-9.]+)" overall "${report}")
if(NOT overall)
    message(FATAL_ERROR "systemd-analyze gave no rating:\n${errors}${report}")
endif()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${overall}, above ${MAX_EXPOSURE_TENTHS} tenths:\n${report}")
endif()
message(STATUS "${overall}")
