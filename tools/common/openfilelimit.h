#pragma once

#include <QtGlobal>

#include <optional>

// How many descriptors this process may have open at once (the soft limit), where the
// system has such a limit.
std::optional<qint64> openFileLimit();
