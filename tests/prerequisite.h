#pragma once

#include <QTest>
#include <QtGlobal>

// A tool, library or system facility that a test needs and this machine lacks.
// scripts/install-deps --test installs every one of them, so where CI=true a missing one
// fails the test rather than letting CTest report a pass; a developer's machine skips the
// test, with the reason printed.
#define MISSING_PREREQUISITE(reason) \
    do { \
        if (qEnvironmentVariable("CI") == QLatin1String("true")) \
            QFAIL(reason); \
        QSKIP(reason); \
    } while (false)
