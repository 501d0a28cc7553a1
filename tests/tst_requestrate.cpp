#include "requestrate.h"

#include <QTest>

#include <limits>
#include <optional>

// The token bucket of the web configuration's rate_limit on a clock of the test's own:
// the burst from a full bucket, the refilling, its cap, the rate changed on a reload, and
// intervals as long as a clock counts.
Q_DECLARE_METATYPE(RequestRate::Limit)

namespace {

using Limit = RequestRate::Limit;

constexpr qint64 Second = 1000 * 1000 * 1000;

// At `atNs`: either a request, and whether it is taken, or a new limit.
struct Step
{
    qint64 atNs;
    bool taken;
    std::optional<Limit> limit;
};

Step take(qint64 atNs, bool taken)
{
    return { atNs, taken, std::nullopt };
}

Step setLimit(qint64 atNs, Limit limit)
{
    return { atNs, false, limit };
}

// `count` requests at `atNs`, the first `taken` of them taken.
QList<Step> burst(qint64 atNs, int count, int taken)
{
    QList<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.append(take(atNs, i < taken));
    return steps;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class tst_RequestRate : public QObject
{
    Q_OBJECT

private slots:
    void takesAsTheBucketHolds_data();
    void takesAsTheBucketHolds();
};

void tst_RequestRate::takesAsTheBucketHolds_data()
{
    QTest::addColumn<Limit>("start");
    QTest::addColumn<QList<Step>>("steps");

    const Limit tenSecondsBy3 { 10 * Second, 3 };
    QTest::newRow("a full bucket at start") << tenSecondsBy3 << burst(0, 4, 3);
    QTest::newRow("no limit") << Limit {} << burst(0, 1000, 1000);
    QTest::newRow("one token an interval")
            << tenSecondsBy3
            << burst(0, 3, 3) + QList<Step> { take(10 * Second - 1, false) }
                       + burst(10 * Second, 2, 1) + burst(20 * Second, 2, 1);
    QTest::newRow("parts of intervals add up")
            << tenSecondsBy3
            << burst(0, 3, 3) + QList<Step> { take(4 * Second, false), take(8 * Second, false) }
                       + burst(10 * Second, 2, 1);
    QTest::newRow("never more than the burst")
            << tenSecondsBy3 << burst(0, 3, 3) + burst(1000 * Second, 4, 3);
    QTest::newRow("a reload keeps the tokens left")
            << tenSecondsBy3
            << burst(0, 2, 2) + QList<Step> { setLimit(Second, tenSecondsBy3) }
                       + burst(Second, 2, 1);
    QTest::newRow("a lower burst holds at once")
            << Limit { 10 * Second, 5 }
            << QList<Step> { setLimit(0, { 10 * Second, 2 }) } + burst(0, 3, 2);
    QTest::newRow("a higher burst fills with time")
            << Limit { 10 * Second, 2 }
            << burst(0, 2, 2) + QList<Step> { setLimit(0, { 10 * Second, 6 }) } + burst(0, 1, 0)
                       + burst(10 * Second, 2, 1) + burst(1000 * Second, 7, 6);
    // Half a token of ten seconds is half a token of two.
    QTest::newRow("a part of a token kept at another rate")
            << Limit { 10 * Second, 1 }
            << burst(0, 1, 1)
                       + QList<Step> { setLimit(5 * Second, { 2 * Second, 1 }),
                                       take(6 * Second - 1, false), take(6 * Second, true) };
    QTest::newRow("a limit switched on starts full")
            << Limit {}
            << burst(0, 5, 5) + QList<Step> { setLimit(Second, tenSecondsBy3) }
                       + burst(Second, 4, 3);
    QTest::newRow("a limit switched off takes every request")
            << tenSecondsBy3
            << burst(0, 4, 3) + QList<Step> { setLimit(Second, {}) } + burst(Second, 100, 100);
    const qint64 longest = std::numeric_limits<qint64>::max();
    // It holds what fills in 2^63 ns, some 292 years: two tokens, not four.
    QTest::newRow("an interval of half of what a clock counts")
            << Limit { longest / 2, 4 }
            << burst(0, 3, 2) + burst(longest / 2, 2, 1) + burst(longest, 2, 1);
    QTest::newRow("the largest burst")
            << Limit { Second, std::numeric_limits<int>::max() } << burst(0, 1000, 1000);
}

void tst_RequestRate::takesAsTheBucketHolds()
{
    QFETCH(Limit, start);
    QFETCH(QList<Step>, steps);

    RequestRate rate(start, 0);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        if (step.limit) {
            rate.setLimit(*step.limit, step.atNs);
            continue;
        }
        QVERIFY2(rate.take(step.atNs) == step.taken,
                 qPrintable(QStringLiteral("step %1, at %2 ns: %3 expected")
                                    .arg(i)
                                    .arg(step.atNs)
                                    .arg(step.taken ? "taken" : "refused")));
    }
}

QTEST_GUILESS_MAIN(tst_RequestRate)
#include "tst_requestrate.moc"
