#pragma once

#include <QtGlobal>

#include <optional>

// What this process uses of the system's resources, where the system tells it; nullopt
// where it does not.

// Descriptors open now (Linux: the entries of /proc/self/fd).
std::optional<qint64> openFileDescriptors();

// The most descriptors it may open: the soft limit, which opening more runs into.
std::optional<qint64> maxFileDescriptors();

// User and system CPU time spent since the start, in milliseconds.
std::optional<qint64> cpuMilliseconds();
