// Sequences of layouts of one AxisScale with ranges, units, tick counts and lengths from
// the input: every layout ends, its lists stay bounded and consistent, and a flat range
// keeps what the previous layout computed.
#include "axisscale.h"
#include "fuzzcheck.h"
#include "offscreenapp.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int MaxLayouts = 4;
// The most that one layout takes from the input.
constexpr size_t LayoutBytes = 2 + 4 + 8 + 8 + 2 + 4 + 4;
// The layout's work grows with the square of the major ticks (every label pass starts
// again from the first tick, minor ticks included) and its minor list with major times
// minor ticks, without a bound of its own: 30000 major ticks take seconds, a few million
// never end, and ten million minor ticks fill gigabytes. A plot asks for one major tick per
// 15 pixels (about 290 on an 8K screen) and at most 10 minor parts; above these bounds
// one input would take a large part of a second here.
constexpr int MaxMajorTicks = 300;
constexpr int MaxMinorTicks = 20;

double consumeDouble(FuzzedDataProvider &input)
{
    const auto bits = input.ConsumeIntegral<uint64_t>();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// What a flat range must leave untouched.
struct Computed
{
    double range;
    QString unitText;
    double divisor;
    double step;
    int decimals;

    explicit Computed(const AxisScale &s)
        : range(s.range), unitText(s.unitText), divisor(s.divisor), step(s.step),
          decimals(s.decimals)
    {}

    bool operator==(const Computed &o) const
    {
        // Bitwise for the doubles: a NaN left over from an earlier layout must stay too.
        return std::memcmp(&range, &o.range, sizeof range) == 0
               && std::memcmp(&divisor, &o.divisor, sizeof divisor) == 0
               && std::memcmp(&step, &o.step, sizeof step) == 0 && unitText == o.unitText
               && decimals == o.decimals;
    }
};

bool isKnownUnit(int unit)
{
    return unit >= UnitNone && unit <= UnitSecond;
}

// A label carries exactly `decimals` digits after its point, and none without decimals.
bool hasDecimals(const QString &label, int decimals)
{
    const qsizetype point = label.indexOf(QLatin1Char('.'));
    if (decimals == 0)
        return point < 0;
    return point >= 0 && label.size() - point - 1 == decimals;
}

// A reversed range is laid out as the flat range that it collapses to.
void checkLayout(const AxisScale &s, const Computed &before, bool flatOrReversed)
{
    if (flatOrReversed) {
        FUZZ_CHECK(s.ticks.isEmpty() && s.minorPositions.isEmpty());
        FUZZ_CHECK(Computed(s) == before);
        return;
    }
    if (s.majorTicks == 0) {
        FUZZ_CHECK(s.ticks.isEmpty() && s.minorPositions.isEmpty());
        FUZZ_CHECK(s.decimals == 0);
    }
    if (s.ticks.isEmpty() && s.minorPositions.isEmpty())
        return;

    FUZZ_CHECK(!isKnownUnit(s.unit) == (s.unitText == QLatin1String("?")));
    FUZZ_CHECK(s.decimals >= 0);
    FUZZ_CHECK(s.stepCount > 0);
    // Ticks at both ends of the range may come on top of the whole steps inside it.
    FUZZ_CHECK(s.ticks.size() <= qsizetype(s.stepCount) + 2);
    const qsizetype minorPerStep = qMax<qsizetype>(qsizetype(s.minorTicks) - 1, 0);
    FUZZ_CHECK(s.minorPositions.size() <= (s.ticks.size() + 2) * minorPerStep);
    for (int p : s.minorPositions)
        FUZZ_CHECK(p >= 0 && p < s.length);

    const int ascent = QFontMetrics(s.font).ascent();
    const AxisTick *previousLabel = nullptr;
    for (qsizetype i = 0; i < s.ticks.size(); ++i) {
        const AxisTick &tick = s.ticks.at(i);
        // Ascending values: pixels grow along a proper axis, and fall on one of no length.
        if (i > 0 && s.length >= 1)
            FUZZ_CHECK(tick.position >= s.ticks.at(i - 1).position);
        if (i > 0 && s.length < 1)
            FUZZ_CHECK(tick.position <= s.ticks.at(i - 1).position);
        if (tick.labelWidth == -1) {
            FUZZ_CHECK(i > 0);
            continue;
        }
        FUZZ_CHECK(tick.labelWidth >= 0);
        FUZZ_CHECK(hasDecimals(tick.label, s.decimals));
        const int along = s.horizontal ? tick.labelWidth : ascent;
        FUZZ_CHECK(tick.labelOffset == tick.position - along / 2);
        if (previousLabel) {
            const int previousEnd = previousLabel->labelOffset
                                    + (s.horizontal ? previousLabel->labelWidth : ascent);
            FUZZ_CHECK(previousEnd < tick.labelOffset);
        }
        previousLabel = &tick;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Label widths need the platform's fonts.
    startOffscreenApplication<QGuiApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // A new scale per input, so that a finding reproduces from its input alone.
    auto scale = std::make_unique<AxisScale>();
    // A layout only from bytes of the input: an exhausted input would give every later
    // number its lowest value.
    for (int layout = 0; layout < MaxLayouts && input.remaining_bytes() >= LayoutBytes; ++layout) {
        const bool flatRange = input.ConsumeBool();
        scale->horizontal = input.ConsumeBool();
        scale->unit = AxisUnit(input.ConsumeIntegral<int>());
        const double min = consumeDouble(input);
        const double max = flatRange ? min : consumeDouble(input);
        // Only finite ranges and a majorTicks of 0 or more belong to the interface.
        if (!std::isfinite(min) || !std::isfinite(max))
            return 0;
        const int majorTicks = input.ConsumeIntegralInRange<int>(0, MaxMajorTicks);
        const int minorTicks = input.ConsumeIntegralInRange<int>(INT_MIN, MaxMinorTicks);
        const int length = input.ConsumeIntegral<int>();

        const Computed before(*scale);
        scale->setRange(min, max);
        scale->setTicks(majorTicks, minorTicks);
        scale->setLength(length);
        checkLayout(*scale, before, max <= min);
    }
    return 0;
}
