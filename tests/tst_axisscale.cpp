#include "axisscale.h"
#include "axistext.h"

#include <QFontMetrics>
#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

using IntList = QList<int>;

namespace {

struct Layout
{
    bool horizontal;
    double min;
    double max;
    AxisUnit unit;
    int majorTicks;
    int minorTicks;
    int length;
};

void apply(AxisScale &axis, const Layout &layout)
{
    axis.horizontal = layout.horizontal;
    axis.unit = layout.unit;
    axis.setTicks(layout.majorTicks, layout.minorTicks);
    axis.setRange(layout.min, layout.max);
    axis.setLength(layout.length);
}

IntList positionsOf(const AxisScale &axis)
{
    IntList positions;
    for (const AxisTick &tick : axis.ticks)
        positions.append(tick.position);
    return positions;
}

// Label texts with an empty entry for each tick that carries no label.
QStringList labelsOf(const AxisScale &axis)
{
    QStringList labels;
    for (const AxisTick &tick : axis.ticks)
        labels.append(tick.labelWidth >= 0 ? tick.label : QString());
    return labels;
}

// A font of the default family whose ascent is exactly the one asked for.
bool fontWithAscent(int ascent, QFont *font)
{
    for (int pixels = 4; pixels < 60; ++pixels) {
        QFont candidate;
        candidate.setPixelSize(pixels);
        if (QFontMetrics(candidate).ascent() == ascent) {
            *font = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(AxisUnit)

class TestAxisScale : public QObject
{
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void labelThinning_data();
    void labelThinning();
    void unitTexts_data();
    void unitTexts();
    void niceStepRounding_data();
    void niceStepRounding();
    void niceStepOfZeroLeavesDecimals();
    void emptyRangeKeepsPreviousLayout_data();
    void emptyRangeKeepsPreviousLayout();
    void axisWithoutTicks_data();
    void axisWithoutTicks();
    void upperEnd_data();
    void upperEnd();
    void shortAxis_data();
    void shortAxis();
    void extremeLength_data();
    void hostileRangeGivesNoTicks_data();
    void hostileRangeGivesNoTicks();
    void rangeFewDoublesWideHasDistinctTicks();
    void extremeLength();
    void toPixel_data();
    void toPixel();
    void formatValueIgnoresLocale();
    void valuesAsTheAxisWritesThem_data();
    void valuesAsTheAxisWritesThem();
};

void TestAxisScale::layout_data()
{
    QTest::addColumn<Layout>("input");
    QTest::addColumn<QString>("unitText");
    QTest::addColumn<double>("divisor");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<IntList>("positions");
    QTest::addColumn<IntList>("minorPositions");

    QTest::newRow("download chart x axis, 300 x 200")
            << Layout { true, -60.0, 0.0, UnitSecond, 6, 5, 270 } << "s" << 1.0 << 10.0 << 0
            << QStringList { "-60", "-50", "-40", "-30", "-20", "-10", "0" }
            << IntList { 0, 44, 89, 134, 179, 224, 269 }
            << IntList { 8,   17,  26,  35,  53,  62,  71,  80,  98,  107, 116, 125,
                         143, 152, 161, 170, 188, 197, 206, 215, 233, 242, 251, 260 };
    QTest::newRow("download chart y axis, 300 x 200")
            << Layout { false, 0.0, 409600.0, UnitBytePerSec, 13, 2, 175 } << "KiByte/s" << 1024.0
            << 50.0 << 0
            << QStringList { "0", "50", "100", "150", "200", "250", "300", "350", "400" }
            << IntList { 0, 21, 43, 65, 87, 108, 130, 152, 174 }
            << IntList { 10, 32, 54, 76, 97, 119, 141, 163 };
    QTest::newRow("step of 0.25 labelled with two decimals, minorTicks 1 adds no minors")
            << Layout { true, 0.0, 1.0, UnitNone, 4, 1, 300 } << "" << 1.0 << 0.25 << 2
            << QStringList { "0.00", "0.25", "0.50", "0.75", "1.00" }
            << IntList { 0, 74, 149, 224, 299 } << IntList {};
}

void TestAxisScale::layout()
{
    QFETCH(Layout, input);
    QFETCH(QString, unitText);
    QFETCH(double, divisor);
    QFETCH(double, step);
    QFETCH(int, decimals);
    QFETCH(QStringList, labels);
    QFETCH(IntList, positions);
    QFETCH(IntList, minorPositions);

    AxisScale axis;
    apply(axis, input);

    QCOMPARE(axis.unitText, unitText);
    QCOMPARE(axis.divisor, divisor);
    QCOMPARE(axis.step, step);
    QCOMPARE(axis.decimals, decimals);
    QCOMPARE(axis.stepCount, positions.size() - 1);
    QCOMPARE(labelsOf(axis), labels);
    QCOMPARE(positionsOf(axis), positions);
    QCOMPARE(axis.minorPositions, minorPositions);

    const QFontMetrics metrics(axis.font);
    for (const AxisTick &tick : std::as_const(axis.ticks)) {
        const int width = metrics.boundingRect(tick.label).width();
        QCOMPARE(tick.labelWidth, width);
        const int centring = input.horizontal ? width / 2 : metrics.ascent() / 2;
        QCOMPARE(tick.labelOffset, tick.position - centring);
    }
}

void TestAxisScale::labelThinning_data()
{
    QTest::addColumn<int>("ascent");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("ascent 7: every label fits")
            << 7 << QStringList { "0", "100", "200", "300", "400" };
    QTest::newRow("ascent 8: a label starting where the previous ends forces the next pass")
            << 8 << QStringList { "0", "", "200", "", "400" };
    QTest::newRow("ascent 13: labels on 0, 200 and 400 only")
            << 13 << QStringList { "0", "", "200", "", "400" };
    QTest::newRow("ascent 20: every third tick") << 20 << QStringList { "0", "", "", "300", "" };
    QTest::newRow("ascent 26: only the first label")
            << 26 << QStringList { "0", "", "", "", "400" };
}

void TestAxisScale::labelThinning()
{
    QFETCH(int, ascent);
    QFETCH(QStringList, labels);

    AxisScale axis;
    if (!fontWithAscent(ascent, &axis.font))
        QSKIP("no pixel size of the default font has this ascent");
    apply(axis, { false, 0.0, 409600.0, UnitBytePerSec, 4, 2, 35 });

    QCOMPARE(axis.unitText, QStringLiteral("KiByte/s"));
    QCOMPARE(axis.step, 100.0);
    QCOMPARE(positionsOf(axis), (IntList { 0, 8, 17, 25, 34 }));
    QCOMPARE(labelsOf(axis), labels);
}

void TestAxisScale::unitTexts_data()
{
    QTest::addColumn<AxisUnit>("unit");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("unitText");
    QTest::addColumn<double>("divisor");

    const double ki = 1024.0;
    QTest::newRow("none") << UnitNone << 0.0 << 1e12 << "" << 1.0;
    QTest::newRow("Hz, half 999") << UnitHz << 0.0 << 1998.0 << "Hz" << 1.0;
    QTest::newRow("Hz, half exactly 1000") << UnitHz << 0.0 << 2000.0 << "kHz" << 1e3;
    QTest::newRow("Hz, half just below 1e6") << UnitHz << 0.0 << 1999999.0 << "kHz" << 1e3;
    QTest::newRow("Hz, 0 to 3000000") << UnitHz << 0.0 << 3e6 << "MHz" << 1e6;
    QTest::newRow("Hz, half exactly 1e9") << UnitHz << 0.0 << 2e9 << "GHz" << 1e9;
    QTest::newRow("Hz, beyond GHz") << UnitHz << 0.0 << 1e15 << "GHz" << 1e9;
    QTest::newRow("dB") << UnitDB << 0.0 << 1e6 << "dB" << 1.0;
    QTest::newRow("dBm") << UnitDBm << -100.0 << 0.0 << "dBm" << 1.0;
    QTest::newRow("dBuV") << UnitDBuV << 0.0 << 1e6 << QString::fromUtf8("dB\u00b5V") << 1.0;
    QTest::newRow("Byte, 0 to 2000") << UnitByte << 0.0 << 2000.0 << "Byte" << 1.0;
    QTest::newRow("Byte, 0 to 2048") << UnitByte << 0.0 << 2048.0 << "KiByte" << ki;
    QTest::newRow("Byte, prefix from half the range, not from the largest value")
            << UnitByte << 1e9 << 1e9 + 2000.0 << "Byte" << 1.0;
    QTest::newRow("Byte, half 2^20") << UnitByte << 0.0 << 2 * ki * ki << "MiByte" << ki * ki;
    QTest::newRow("Byte, half 2^30")
            << UnitByte << 0.0 << 2 * ki * ki * ki << "GiByte" << ki * ki * ki;
    QTest::newRow("Byte, half 2^40")
            << UnitByte << 0.0 << 2 * ki * ki * ki * ki << "TiByte" << ki * ki * ki * ki;
    QTest::newRow("Byte, half 2^50")
            << UnitByte << 0.0 << 2 * ki * ki * ki * ki * ki << "PiByte" << ki * ki * ki * ki * ki;
    QTest::newRow("Byte, beyond PiByte")
            << UnitByte << 0.0 << 1e20 << "PiByte" << ki * ki * ki * ki * ki;
    QTest::newRow("Byte/s, half 1023") << UnitBytePerSec << 0.0 << 2046.0 << "Byte/s" << 1.0;
    QTest::newRow("Byte/s, 0 to 409600") << UnitBytePerSec << 0.0 << 409600.0 << "KiByte/s" << ki;
    QTest::newRow("Byte/s, 0 to 4294967295")
            << UnitBytePerSec << 0.0 << 4294967295.0 << "GiByte/s" << ki * ki * ki;
    QTest::newRow("Byte/s, PiByte/s")
            << UnitBytePerSec << 0.0 << 1e18 << "PiByte/s" << ki * ki * ki * ki * ki;
    QTest::newRow("degree") << UnitDegree << 0.0 << 360.0 << QString::fromUtf8("\u00b0") << 1.0;
    QTest::newRow("second") << UnitSecond << -120.0 << 0.0 << "s" << 1.0;
    QTest::newRow("unknown unit 9") << AxisUnit(9) << 0.0 << 1.0 << "?" << 1.0;
    QTest::newRow("unknown unit -1") << AxisUnit(-1) << 0.0 << 1.0 << "?" << 1.0;
}

void TestAxisScale::unitTexts()
{
    QFETCH(AxisUnit, unit);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QString, unitText);
    QFETCH(double, divisor);

    AxisScale axis;
    apply(axis, { false, min, max, unit, 4, 2, 100 });

    QCOMPARE(axis.unitText, unitText);
    QCOMPARE(axis.divisor, divisor);
    QCOMPARE(axis.scaledSpan, max / divisor - min / divisor);
}

void TestAxisScale::niceStepRounding_data()
{
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");

    QTest::newRow("0.22 to 0.25") << 0.22 << 0.25 << 2;
    QTest::newRow("2.2 to 2.5") << 2.2 << 2.5 << 1;
    QTest::newRow("22 to 25") << 22.0 << 25.0 << 0;
    QTest::newRow("250 keeps 0 decimals") << 250.0 << 250.0 << 0;
    QTest::newRow("0.0025 to 0.0025") << 0.0025 << 0.0025 << 4;
    QTest::newRow("10 stays") << 10.0 << 10.0 << 0;
    QTest::newRow("1.5 to 2") << 1.5 << 2.0 << 0;
    QTest::newRow("0.015 to 0.02") << 0.015 << 0.02 << 2;
    QTest::newRow("30 to 50") << 30.0 << 50.0 << 0;
    QTest::newRow("0.6 to 1.0 keeps the decade's decimals") << 0.6 << 1.0 << 1;
    QTest::newRow("60 to 100") << 60.0 << 100.0 << 0;
    QTest::newRow("-3 to -5") << -3.0 << -5.0 << 0;
    QTest::newRow("-0.22 to -0.25") << -0.22 << -0.25 << 2;

    // Round raw steps whose mantissa log10 and pow do not give exactly.
    const struct
    {
        double raw;
        int decimals;
    } roundSteps[] = {
        { 2.0, 0 }, { 5.0, 0 }, { 20.0, 0 }, { 25.0, 0 },  { 200.0, 0 },  { 0.2, 1 },
        { 0.5, 1 }, { 2.5, 1 }, { 50.0, 0 }, { 0.025, 3 }, { 2500.0, 0 }, { 5e-7, 7 }
    };
    for (const auto &row : roundSteps) {
        for (const double sign : { 1.0, -1.0 }) {
            const double raw = sign * row.raw;
            QTest::addRow("%g stays", raw) << raw << raw << row.decimals;
        }
    }
}

void TestAxisScale::niceStepRounding()
{
    QFETCH(double, raw);
    QFETCH(double, step);
    QFETCH(int, decimals);

    int written = -1;
    QCOMPARE(niceStep(raw, &written), step);
    QCOMPARE(written, decimals);
    QCOMPARE(niceStep(raw, nullptr), step);
}

void TestAxisScale::niceStepOfZeroLeavesDecimals()
{
    int decimals = 42;
    QCOMPARE(niceStep(0.0, &decimals), 0.0);
    QCOMPARE(decimals, 42);
    QCOMPARE(niceStep(-0.0, nullptr), 0.0);
}

void TestAxisScale::emptyRangeKeepsPreviousLayout_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("minAfter");

    QTest::newRow("equal ends") << 5.0 << 5.0 << 5.0;
    QTest::newRow("all-zero range") << 0.0 << 0.0 << 0.0;
    QTest::newRow("max below min collapses to max") << 7.0 << 3.0 << 3.0;
}

void TestAxisScale::emptyRangeKeepsPreviousLayout()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, minAfter);

    AxisScale axis;
    apply(axis, { false, 0.0, 409600.0, UnitBytePerSec, 8, 2, 105 });
    const AxisScale before = axis;

    axis.unit = UnitHz;
    axis.setRange(min, max);
    axis.setLength(105);

    QVERIFY(axis.ticks.isEmpty());
    QVERIFY(axis.minorPositions.isEmpty());
    QCOMPARE(axis.min, minAfter);
    QCOMPARE(axis.unitText, before.unitText);
    QCOMPARE(axis.divisor, before.divisor);
    QCOMPARE(axis.range, before.range);
    QCOMPARE(axis.scaledSpan, before.scaledSpan);
    QCOMPARE(axis.step, before.step);
    QCOMPARE(axis.decimals, before.decimals);
    QCOMPARE(axis.stepCount, before.stepCount);
    QCOMPARE(axis.firstTick, before.firstTick);
    // The current min with the range of the last full layout.
    QCOMPARE(axis.toPixel(minAfter + 409600.0), 104);
    QCOMPARE(axis.toPixel(minAfter + 204800.0), 52);
}

void TestAxisScale::axisWithoutTicks_data()
{
    QTest::addColumn<int>("majorTicks");
    QTest::addColumn<double>("step");

    QTest::newRow("majorTicks 0") << 0 << std::numeric_limits<double>::infinity();
    QTest::newRow("rounded step larger than the range") << 1 << 100.0;
}

void TestAxisScale::axisWithoutTicks()
{
    QFETCH(int, majorTicks);
    QFETCH(double, step);

    AxisScale axis;
    apply(axis, { true, 0.0, 0.25, UnitNone, 4, 5, 200 });
    QCOMPARE(axis.decimals, 2);

    apply(axis, { true, -60.0, 0.0, UnitSecond, majorTicks, 5, 200 });

    QVERIFY(axis.ticks.isEmpty());
    QVERIFY(axis.minorPositions.isEmpty());
    QCOMPARE(axis.unitText, QStringLiteral("s"));
    QCOMPARE(axis.range, 60.0);
    QCOMPARE(axis.step, step);
    QCOMPARE(axis.decimals, 0);
}

void TestAxisScale::upperEnd_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("majorTicks");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<IntList>("positions");

    QTest::newRow("tick exactly at the upper end belongs to the axis")
            << 10.0 << 5 << QStringList { "0", "2", "4", "6", "8", "10" }
            << IntList { 0, 19, 39, 59, 79, 99 };
    // 3 * 0.1 is 0.30000000000000004, just above the range.
    QTest::newRow("tick a rounding error above the upper end is left out")
            << 0.3 << 3 << QStringList { "0.0", "0.1", "0.2" } << IntList { 0, 33, 66 };
}

void TestAxisScale::upperEnd()
{
    QFETCH(double, max);
    QFETCH(int, majorTicks);
    QFETCH(QStringList, labels);
    QFETCH(IntList, positions);

    AxisScale axis;
    apply(axis, { true, 0.0, max, UnitNone, majorTicks, 1, 100 });

    QCOMPARE(labelsOf(axis), labels);
    QCOMPARE(positionsOf(axis), positions);
}

void TestAxisScale::shortAxis_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<int>("length");
    QTest::addColumn<IntList>("positions");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("length 0") << 0.0 << 0 << IntList { 0, 0, -1 } << QStringList { "0", "", "" };
    QTest::newRow("length -1") << 0.0 << -1 << IntList { 0, -1, -2 } << QStringList { "0", "", "" };
    // The first label lies far below -1000 pixels; it still counts as fitting.
    QTest::newRow("hugely negative length")
            << 1.0 << -3000 << IntList { -1350, -2850 } << QStringList { "10", "" };
}

void TestAxisScale::shortAxis()
{
    QFETCH(double, min);
    QFETCH(int, length);
    QFETCH(IntList, positions);
    QFETCH(QStringList, labels);

    AxisScale axis;
    apply(axis, { false, min, min + 20.0, UnitNone, 2, 10, length });

    QVERIFY(axis.minorPositions.isEmpty());
    QCOMPARE(positionsOf(axis), positions);
    QCOMPARE(labelsOf(axis), labels);
}

void TestAxisScale::extremeLength_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("labels");

    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    const QStringList all { "0", "10", "20" };
    const QStringList first { "0", "", "" };
    QTest::newRow("horizontal, largest length") << true << most << all;
    QTest::newRow("vertical, largest length") << false << most << all;
    QTest::newRow("horizontal, smallest length") << true << least << first;
    QTest::newRow("vertical, smallest length") << false << least << first;
}

// Ticks at the int limits: a label's offset and end must not overflow.
void TestAxisScale::extremeLength()
{
    QFETCH(bool, horizontal);
    QFETCH(int, length);
    QFETCH(QStringList, labels);

    AxisScale axis;
    apply(axis, { horizontal, 0.0, 20.0, UnitNone, 2, 10, length });

    QCOMPARE(labelsOf(axis), labels);
    const int ascent = QFontMetrics(axis.font).ascent();
    for (const AxisTick &tick : std::as_const(axis.ticks)) {
        if (tick.labelWidth < 0)
            continue;
        const qint64 extent = horizontal ? tick.labelWidth : ascent;
        const qint64 offset = qBound(qint64(std::numeric_limits<int>::min()),
                                     qint64(tick.position) - extent / 2,
                                     qint64(std::numeric_limits<int>::max()));
        QCOMPARE(tick.labelOffset, int(offset));
    }
}

void TestAxisScale::hostileRangeGivesNoTicks_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    constexpr double largest = std::numeric_limits<double>::max();
    QTest::newRow("first tick rounds beyond the largest double") << -largest << -largest / 2;
    QTest::newRow("range overflows") << -largest << largest;
    QTest::newRow("NaN end") << 0.0 << std::numeric_limits<double>::quiet_NaN();
}

void TestAxisScale::hostileRangeGivesNoTicks()
{
    QFETCH(double, min);
    QFETCH(double, max);

    AxisScale axis;
    apply(axis, { false, min, max, UnitNone, 2, 10, 100 });
    QVERIFY(axis.ticks.isEmpty());
    QVERIFY(axis.minorPositions.isEmpty());
    QCOMPARE(axis.stepCount, 0);
}

void TestAxisScale::rangeFewDoublesWideHasDistinctTicks()
{
    AxisScale axis;
    apply(axis, { false, 1.0, std::nextafter(1.0, 2.0), UnitNone, 300, 2, 300 });

    QVERIFY(!axis.ticks.isEmpty());
    QVERIFY(axis.ticks.size() <= 2);
    for (qsizetype i = 1; i < axis.ticks.size(); ++i)
        QVERIFY(axis.ticks[i].position > axis.ticks[i - 1].position);
}

void TestAxisScale::toPixel_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("pixel");

    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();
    QTest::newRow("min") << 0.0 << 0;
    QTest::newRow("max") << 409600.0 << 104;
    QTest::newRow("inside, truncated") << 100000.0 << 25;
    QTest::newRow("below, truncated toward zero") << -3000.0 << 0;
    QTest::newRow("below, negative") << -409600.0 << -104;
    QTest::newRow("largest 32-bit rate, not clamped") << 4294967295.0 << 1090519;
    QTest::newRow("beyond int, saturated") << 1e300 << intMax;
    QTest::newRow("below int, saturated") << -1e300 << intMin;
    QTest::newRow("infinity, saturated") << std::numeric_limits<double>::infinity() << intMax;
    QTest::newRow("NaN gives the origin") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestAxisScale::toPixel()
{
    QFETCH(double, value);
    QFETCH(int, pixel);

    AxisScale axis;
    apply(axis, { false, 0.0, 409600.0, UnitBytePerSec, 8, 2, 105 });
    QCOMPARE(axis.toPixel(value), pixel);
}

void TestAxisScale::formatValueIgnoresLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    AxisScale axis;
    axis.decimals = 2;
    const QString quarter = axis.formatValue(0.25);
    const QString one = axis.formatValue(1.0);
    axis.decimals = 0;
    const QString large = axis.formatValue(409600.0);
    const QString negative = axis.formatValue(-60.0);
    QLocale::setDefault(previous);

    QCOMPARE(quarter, QStringLiteral("0.25"));
    QCOMPARE(one, QStringLiteral("1.00"));
    QCOMPARE(large, QStringLiteral("409600"));
    QCOMPARE(negative, QStringLiteral("-60"));
}

void TestAxisScale::valuesAsTheAxisWritesThem_data()
{
    QTest::addColumn<Layout>("input");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("quantity");

    const Layout rates { false, 0.0, 409600.0, UnitBytePerSec, 13, 2, 175 };
    QTest::newRow("rate in KiByte/s") << rates << 184320.0 << "180"
                                      << "180 KiByte/s";
    QTest::newRow("rate rounded to the axis's whole numbers") << rates << 1000.0 << "1"
                                                              << "1 KiByte/s";
    QTest::newRow("upper end") << rates << 409600.0 << "400"
                               << "400 KiByte/s";
    QTest::newRow("automatic range below a KiByte/s keeps bytes")
            << Layout { false, 0.0, 1000.0, UnitBytePerSec, 13, 2, 175 } << 700.0 << "700"
            << "700 Byte/s";
    QTest::newRow("snr on an axis with a step of 2.5 gets its decimal")
            << Layout { false, 0.0, 30.0, UnitDBm, 12, 2, 175 } << 27.0 << "27.0"
            << "27.0 dBm";
    QTest::newRow("time span in seconds")
            << Layout { true, -120.0, 0.0, UnitSecond, 6, 5, 270 } << 120.0 << "120"
            << "120 s";
    QTest::newRow("no unit, no unit text")
            << Layout { true, 0.0, 10.0, UnitNone, 5, 2, 300 } << 4.0 << "4"
            << "4";
}

void TestAxisScale::valuesAsTheAxisWritesThem()
{
    QFETCH(Layout, input);
    QFETCH(double, value);
    QFETCH(QString, number);
    QFETCH(QString, quantity);

    AxisScale axis;
    apply(axis, input);
    QCOMPARE(axisNumber(axis, value), number);
    QCOMPARE(axisQuantity(axis, value), quantity);
}

QTEST_MAIN(TestAxisScale)
#include "tst_axisscale.moc"
