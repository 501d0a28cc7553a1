#pragma once

#include <QtGlobal>

// What the exporter's guide promises of every dynamic page, as the numbers it gives: a
// quarter of one core for writing it, a quarter of a second in reserve, and the page
// written again a second after it was, changes or not.
namespace FreshnessRule {
inline constexpr double ShareOfTime = 0.25;
inline constexpr qint64 ReserveMs = 250;
inline constexpr qint64 ClockMs = 1000;
} // namespace FreshnessRule
