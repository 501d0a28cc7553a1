# A checker that the tests run and this machine lacks. scripts/install-deps --test
# installs every one of them, so where CI=true a missing one fails (the configuration or
# the test); elsewhere its check is left out, and said so.
function(talvex_missing checker what)
    if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${checker} is missing (scripts/install-deps --test installs it): "
            "${what}")
    endif()
    message(STATUS "${checker} not found: ${what}")
endfunction()
