#include "axistext.h"

#include "axisscale.h"

QString axisNumber(const AxisScale &axis, double value)
{
    return axis.formatValue(value / axis.divisor);
}

QString axisQuantity(const AxisScale &axis, double value)
{
    const QString number = axisNumber(axis, value);
    if (axis.unitText.isEmpty())
        return number;
    return number + QLatin1Char(' ') + axis.unitText;
}
