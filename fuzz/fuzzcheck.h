#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer on a broken property, naming the property: a finding must say what
// went wrong, not only where the process died.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)
