#pragma once

#include <QString>

class AxisScale;

// A value in the axis's base unit written as the axis labels it: divided by the prefix
// the axis chose and with the decimals of its ticks. 184320 on a 0 to 409600 byte-per-second
// axis gives "180".
QString axisNumber(const AxisScale &axis, double value);

// The same followed by the axis's unit text, "180 KiByte/s"; without one where the axis
// has no unit.
QString axisQuantity(const AxisScale &axis, double value);
