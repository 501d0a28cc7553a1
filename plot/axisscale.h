#pragma once

#include <QFont>
#include <QList>
#include <QString>

// Unit of the values along an axis; held as an int so that any value can be stored.
enum AxisUnit : int {
    UnitNone = 0,
    UnitHz = 1,
    UnitDB = 2,
    UnitDBm = 3,
    UnitDBuV = 4,
    UnitByte = 5,
    UnitBytePerSec = 6,
    UnitDegree = 7,
    UnitSecond = 8,
};

// One major tick. labelWidth is -1 for a tick without a label.
struct AxisTick
{
    int position = 0;
    int labelOffset = 0;
    int labelWidth = -1;
    QString label;
};

// Rounds a raw tick step to 1, 2, 2.5 or 5 times a power of ten and reports how many
// decimals its labels need.
double niceStep(double raw, int *decimals);

// One axis of a chart: turns a value range, a unit and a pixel length into a prefixed
// unit text, a rounded step, tick positions and labels that do not overlap.
class AxisScale
{
public:
    AxisScale();

    void setRange(double min, double max);
    void setTicks(int majorTicks, int minorTicks);
    void setLength(int length);

    void layoutTicks();
    void updateUnit();
    QString formatValue(double value) const;
    int toPixel(double value) const;

    QFont font;
    bool horizontal = false;
    AxisUnit unit = UnitNone;
    double min = -60.0;
    double max = 0.0;
    double range = 0.0;
    double scaledSpan = 0.0;
    QString unitText;
    double divisor = 1.0;
    int length = 0;
    int majorTicks = 20;
    int stepCount = 0;
    int minorTicks = 10;
    double step = 0.0;
    double firstTick = 0.0;
    int decimals = 0;
    QList<AxisTick> ticks;
    QList<int> minorPositions;
};
