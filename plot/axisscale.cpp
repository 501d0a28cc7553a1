#include "axisscale.h"

#include <QFontMetrics>

#include <cmath>
#include <limits>
#include <optional>

namespace {

struct Prefix
{
    const char *text;
    double divisor;
};

constexpr Prefix hzPrefixes[] = {
    { "Hz", 1.0 },
    { "kHz", 1e3 },
    { "MHz", 1e6 },
    { "GHz", 1e9 },
};

constexpr double Ki = 1024.0;
constexpr Prefix bytePrefixes[] = {
    { "Byte", 1.0 },
    { "KiByte", Ki },
    { "MiByte", Ki *Ki },
    { "GiByte", Ki *Ki *Ki },
    { "TiByte", Ki *Ki *Ki *Ki },
    { "PiByte", Ki *Ki *Ki *Ki *Ki },
};

// The largest prefix whose divisor lies at or below the value; a value below the next
// divisor keeps the smaller prefix, so "below" is strict. NaN keeps the largest.
template<size_t N>
const Prefix &prefixFor(double half, const Prefix (&prefixes)[N], double factor)
{
    size_t i = 0;
    while (i + 1 < N && !(half < prefixes[i].divisor * factor))
        ++i;
    return prefixes[i];
}

// The text of a unit that takes no prefix.
QString fixedUnitText(AxisUnit unit)
{
    switch (unit) {
    case UnitNone:
        return QString();
    case UnitDB:
        return QStringLiteral("dB");
    case UnitDBm:
        return QStringLiteral("dBm");
    case UnitDBuV:
        return QStringLiteral("dB\u00b5V");
    case UnitDegree:
        return QStringLiteral("\u00b0");
    case UnitSecond:
        return QStringLiteral("s");
    default:
        return QStringLiteral("?");
    }
}

// Truncates toward zero like a plain conversion, but saturates where a plain conversion
// would be undefined: far-off values end at the int limits and NaN gives 0.
int truncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

constexpr double MantissaTolerance = 1e-9;

int saturateToInt(qint64 value)
{
    return int(qBound(qint64(std::numeric_limits<int>::min()), value,
                      qint64(std::numeric_limits<int>::max())));
}

} // namespace

double niceStep(double raw, int *decimals)
{
    if (raw == 0.0)
        return 0.0;
    if (!std::isfinite(raw))
        return raw;

    const double sign = raw > 0.0 ? 1.0 : -1.0;
    const double magnitude = std::log10(std::fabs(raw));
    const double exponent = std::floor(magnitude);
    const double mantissa = std::pow(10.0, magnitude - exponent);
    int digits = -int(exponent);

    // log10 and pow are not exact: a raw step of 5 gives the mantissa 5.000000000000001.
    // A mantissa within rounding noise of a boundary counts as that boundary, so that a
    // round raw step keeps its own multiplier.
    const auto reaches = [mantissa](double boundary) {
        return mantissa <= boundary * (1.0 + MantissaTolerance);
    };
    double multiplier = 10.0;
    if (reaches(1.0)) {
        multiplier = 1.0;
    } else if (reaches(2.0)) {
        multiplier = 2.0;
    } else if (reaches(2.5)) {
        multiplier = 2.5;
        if (digits >= 0)
            ++digits;
    } else if (reaches(5.0)) {
        multiplier = 5.0;
    }

    if (decimals)
        *decimals = digits < 0 ? 0 : digits;
    return sign * multiplier * std::pow(10.0, exponent);
}

AxisScale::AxisScale() = default;

void AxisScale::setRange(double newMin, double newMax)
{
    min = newMin;
    max = newMax;
}

void AxisScale::setTicks(int newMajorTicks, int newMinorTicks)
{
    majorTicks = newMajorTicks;
    minorTicks = newMinorTicks;
}

void AxisScale::setLength(int newLength)
{
    length = newLength;
    layoutTicks();
}

void AxisScale::updateUnit()
{
    divisor = 1.0;
    const double half = (max - min) * 0.5;
    const Prefix *prefix = nullptr;
    if (unit == UnitHz)
        prefix = &prefixFor(half, hzPrefixes, 1000.0);
    else if (unit == UnitByte || unit == UnitBytePerSec)
        prefix = &prefixFor(half, bytePrefixes, Ki);

    if (!prefix) {
        unitText = fixedUnitText(unit);
        return;
    }
    unitText = QString::fromLatin1(prefix->text);
    if (unit == UnitBytePerSec)
        unitText += QLatin1String("/s");
    divisor = prefix->divisor;
}

void AxisScale::layoutTicks()
{
    ticks.clear();
    minorPositions.clear();
    if (max == min)
        return;
    if (max < min) {
        // A reversed range is laid out as the empty range it collapses to.
        min = max;
        return;
    }

    range = max - min;
    updateUnit();
    const double lo = min / divisor;
    const double hi = max / divisor;
    scaledSpan = hi - lo;

    step = niceStep(scaledSpan / majorTicks, &decimals);
    if (majorTicks == 0) {
        decimals = 0;
        return;
    }
    const double steps = scaledSpan / step;
    firstTick = std::floor(lo / step) * step;
    // Overflowing or NaN ranges give no finite step, and a range that starts next to the
    // largest double can round its first tick beyond it: such axes get no ticks instead
    // of a conversion without a defined result or a tick loop that never advances.
    stepCount = std::isfinite(steps) && std::isfinite(firstTick) ? truncateToInt(steps) : 0;
    if (stepCount == 0)
        return;

    const auto pixelOf = [this](double value) {
        return truncateToInt((value * divisor - min) / range * (length - 1.0));
    };
    const QFontMetrics metrics(font);
    const int ascent = metrics.ascent();

    // One pass labels every skip-th tick; it fails as soon as a label would touch the one
    // before it. The first label always fits: a fixed start such as -1000 would never
    // let a first label far below it fit (a hugely negative length).
    const auto labelPass = [&](int skip) {
        ticks.clear();
        minorPositions.clear();
        // Wider than int: a tick near the int limits (a huge length) plus its label's
        // extent would not fit.
        std::optional<qint64> lastEnd;
        int labelCount = 0;
        std::optional<double> previous;
        for (int k = 0;; ++k) {
            const double value = k * step + firstTick;
            // In a range only a few doubles wide the step lies below their spacing, and
            // several steps round to the same value: one tick stands for all of them.
            if (previous && value <= *previous)
                continue;
            previous = value;
            for (int j = 1; j < minorTicks; ++j) {
                const double minor = value + j * step / minorTicks;
                if (minor < lo)
                    continue;
                if (minor > hi)
                    break;
                const int p = pixelOf(minor);
                if (p >= 0 && p < length)
                    minorPositions.append(p);
            }
            if (value < lo)
                continue;
            if (value > hi)
                return true;

            AxisTick tick;
            tick.position = pixelOf(value);
            if (labelCount++ % skip == 0) {
                tick.label = formatValue(value);
                tick.labelWidth = metrics.boundingRect(tick.label).width();
                const int extent = horizontal ? tick.labelWidth : ascent;
                const qint64 offset = qint64(tick.position) - extent / 2;
                tick.labelOffset = saturateToInt(offset);
                if (lastEnd && *lastEnd >= offset)
                    return false;
                lastEnd = offset + extent;
            }
            ticks.append(std::move(tick));
        }
    };
    int skip = 1;
    while (!labelPass(skip))
        ++skip;
}

QString AxisScale::formatValue(double value) const
{
    return QStringLiteral("%1").arg(value, 0, 'f', decimals);
}

int AxisScale::toPixel(double value) const
{
    return truncateToInt((value - min) / range * (length - 1.0));
}
