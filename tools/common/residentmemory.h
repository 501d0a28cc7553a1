#pragma once

#include <QtGlobal>

#include <optional>

// The resident memory of a process (this one by default) where the system tells it
// (Linux: /proc/<pid>/statm).
std::optional<qint64> residentMemoryBytes(qint64 pid = 0);
