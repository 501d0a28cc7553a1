#include "axisscale.h"

AxisScale::AxisScale() = default;
