#pragma once

#include <QString>

#include <optional>

// A duration written as Go writes one, as the Prometheus exporters' configuration files
// take them: "1s", "100ms", "1m30s", "1.5h", "0"; units ns, us (or µs), ms, s, m and h,
// and a sign. Its nanoseconds, or nothing for text of another form or beyond what 64 bits
// of nanoseconds hold.
std::optional<qint64> goDurationNs(const QString &text);
