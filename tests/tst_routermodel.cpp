#include "datagramfeed.h"
#include "prometheusfiles.h"
#include "routermodel.h"
#include "routerstatus.h"
#include "statusdatagram.h"
#include "statusencoder.h"
#include "statuslayout.h"

#include <QTest>

#include <set>

Q_DECLARE_METATYPE(Scenario)

namespace {

constexpr int Steps = 600;
constexpr int SecondMs = 1000;

int snrOf(const RouterStatus &status)
{
    return status.rssi - status.noise;
}

struct Outage
{
    int startSeconds;
    int seconds;
};

// The flaky router's outages in its first `seconds`, seen once a second as a receiver sees
// them; one still going on at the end counts with its length so far.
QList<Outage> outagesOf(RouterModel &model, int seconds)
{
    QList<Outage> outages;
    bool wasConnected = true;
    for (int second = 1; second <= seconds; ++second) {
        model.advance(SecondMs);
        const bool connected = model.status().state == QLatin1String("verbunden");
        if (!connected && wasConnected)
            outages.append({ second, 0 });
        if (!connected)
            ++outages.last().seconds;
        wasConnected = connected;
    }
    return outages;
}

} // namespace

class tst_RouterModel : public QObject
{
    Q_OBJECT

private slots:
    void countersGrowByWhatTheRatesCarry_data() { addScenarioRows(); }
    void countersGrowByWhatTheRatesCarry();
    void fieldsStayWithinWhatADatagramHolds_data() { addScenarioRows(); }
    void fieldsStayWithinWhatADatagramHolds();
    void ratesWander_data() { addScenarioRows(); }
    void ratesWander();
    void sameSeedGivesSameCourse();
    void normalSignalCrossesBothMarks();
    void weakSignalStaysMostlyBelowEight();
    void flakyFeedGarblesSomeDatagramsInEveryWay();
    void otherFeedsSendOnlyGoodDatagrams_data();
    void otherFeedsSendOnlyGoodDatagrams();
    void onlyTheFlakyRouterLosesItsConnection_data() { addScenarioRows(); }
    void onlyTheFlakyRouterLosesItsConnection();
    void flakyOutagesOutlastTheAlertNowAndThen();

private:
    static void addScenarioRows(bool withFlaky = true);
};

void tst_RouterModel::addScenarioRows(bool withFlaky)
{
    QTest::addColumn<Scenario>("scenario");
    QTest::newRow("normal") << Scenario::Normal;
    QTest::newRow("weak") << Scenario::Weak;
    if (withFlaky)
        QTest::newRow("flaky") << Scenario::Flaky;
    QTest::newRow("flood") << Scenario::Flood;
}

void tst_RouterModel::countersGrowByWhatTheRatesCarry()
{
    QFETCH(Scenario, scenario);
    // An interval that does not divide into whole seconds, so that rounding shows.
    constexpr int intervalMs = 1250;
    RouterModel model(scenario, 99);
    const RouterStatus start = model.status();
    quint64 rxByteMs = 0;
    quint64 txByteMs = 0;
    for (int i = 1; i <= Steps; ++i) {
        const RouterStatus before = model.status();
        model.advance(intervalMs);
        const RouterStatus &now = model.status();
        rxByteMs += quint64(now.currentRxRate) * intervalMs;
        txByteMs += quint64(now.currentTxRate) * intervalMs;

        QCOMPARE(now.totalrxbytes - start.totalrxbytes, rxByteMs / 1000);
        QCOMPARE(now.totaltxbytes - start.totaltxbytes, txByteMs / 1000);
        QCOMPARE(now.unbilledrxbytes - before.unbilledrxbytes,
                 now.totalrxbytes - before.totalrxbytes);
        QCOMPARE(now.openrxbytes - before.openrxbytes, now.totalrxbytes - before.totalrxbytes);
        QCOMPARE(now.unbilledtxbytes - before.unbilledtxbytes,
                 now.totaltxbytes - before.totaltxbytes);
        QCOMPARE(now.opentxbytes - before.opentxbytes, now.totaltxbytes - before.totaltxbytes);
        QVERIFY(now.totalrxbytes >= now.unbilledrxbytes);
        QVERIFY(now.unbilledrxbytes >= now.openrxbytes);
        QVERIFY(now.totaltxbytes >= now.unbilledtxbytes);
        QVERIFY(now.unbilledtxbytes >= now.opentxbytes);
        QCOMPARE(now.uptime, start.uptime + quint32(i * intervalMs / 1000));
    }
}

void tst_RouterModel::fieldsStayWithinWhatADatagramHolds()
{
    QFETCH(Scenario, scenario);
    RouterModel model(scenario, 5);
    for (int i = 0; i < Steps; ++i) {
        model.advance(SecondMs);
        RouterStatus decoded;
        decoded.decode(encodeStatus(model.status()));
        QCOMPARE(decoded, model.status());
        QVERIFY(snrOf(model.status()) >= 0);
        QVERIFY(snrOf(model.status()) <= 40);
    }
}

void tst_RouterModel::ratesWander()
{
    QFETCH(Scenario, scenario);
    RouterModel model(scenario, 1234);
    std::set<quint32> rxRates;
    std::set<quint32> txRates;
    std::set<int> linkRates;
    for (int i = 0; i < Steps; ++i) {
        model.advance(SecondMs);
        rxRates.insert(model.status().currentRxRate);
        txRates.insert(model.status().currentTxRate);
        linkRates.insert(model.status().rate);
    }
    QVERIFY(rxRates.size() > Steps / 2);
    QVERIFY(txRates.size() > Steps / 2);
    QVERIFY(*rxRates.rbegin() > 4 * *rxRates.begin());
    QVERIFY(linkRates.size() >= 2);
}

void tst_RouterModel::sameSeedGivesSameCourse()
{
    RouterModel first(Scenario::Normal, 42);
    RouterModel second(Scenario::Normal, 42);
    RouterModel other(Scenario::Normal, 43);
    QCOMPARE(first.status(), second.status());
    QVERIFY(first.status() != other.status());
    for (int i = 0; i < Steps; ++i) {
        first.advance(SecondMs);
        second.advance(SecondMs);
        QCOMPARE(first.status(), second.status());
    }
}

void tst_RouterModel::normalSignalCrossesBothMarks()
{
    // A minute of demo shows good, middling and poor signal for most seeds.
    int seedsShowingAllThree = 0;
    for (quint32 seed = 0; seed < 20; ++seed) {
        RouterModel model(Scenario::Normal, seed);
        bool above15 = false;
        bool between = false;
        bool below8 = false;
        for (int i = 0; i < 90; ++i) {
            model.advance(SecondMs);
            const int snr = snrOf(model.status());
            above15 |= snr >= 15;
            between |= snr >= 8 && snr < 15;
            below8 |= snr < 8;
        }
        if (above15 && between && below8)
            ++seedsShowingAllThree;
    }
    QVERIFY2(seedsShowingAllThree >= 16, qPrintable(QString::number(seedsShowingAllThree)));
}

void tst_RouterModel::weakSignalStaysMostlyBelowEight()
{
    RouterModel model(Scenario::Weak, 8);
    int below8 = 0;
    int above15 = 0;
    for (int i = 0; i < Steps; ++i) {
        model.advance(SecondMs);
        const int snr = snrOf(model.status());
        below8 += snr < 8 ? 1 : 0;
        above15 += snr >= 15 ? 1 : 0;
    }
    QVERIFY2(below8 > Steps * 8 / 10, qPrintable(QString::number(below8)));
    QCOMPARE(above15, 0);
}

void tst_RouterModel::flakyFeedGarblesSomeDatagramsInEveryWay()
{
    DatagramFeed flaky(Scenario::Flaky, 3, SecondMs);
    RouterModel reference(Scenario::Flaky, 3);
    int tooShort = 0;
    int tooLong = 0;
    int wrongMagic = 0;
    for (int i = 0; i < Steps; ++i) {
        const QByteArray datagram = flaky.next();
        reference.advance(SecondMs);
        QCOMPARE(flaky.model().status(), reference.status());
        if (isStatusDatagram(datagram)) {
            QCOMPARE(datagram, encodeStatus(reference.status()));
            continue;
        }
        QVERIFY(!datagram.isEmpty());
        if (datagram.size() < StatusLayout::DatagramSize)
            ++tooShort;
        else if (datagram.size() > StatusLayout::DatagramSize)
            ++tooLong;
        else
            ++wrongMagic;
    }
    const int garbled = tooShort + tooLong + wrongMagic;
    QVERIFY2(garbled > Steps / 8 && garbled < Steps / 2, qPrintable(QString::number(garbled)));
    QVERIFY(tooShort > 0);
    QVERIFY(tooLong > 0);
    QVERIFY(wrongMagic > 0);
}

void tst_RouterModel::otherFeedsSendOnlyGoodDatagrams_data()
{
    addScenarioRows(false);
}

void tst_RouterModel::otherFeedsSendOnlyGoodDatagrams()
{
    QFETCH(Scenario, scenario);
    constexpr int intervalMs = 200;
    DatagramFeed feed(scenario, 11, intervalMs);
    RouterModel reference(scenario, 11);
    for (int i = 0; i < Steps; ++i) {
        reference.advance(intervalMs);
        QCOMPARE(feed.next(), encodeStatus(reference.status()));
    }
}

void tst_RouterModel::onlyTheFlakyRouterLosesItsConnection()
{
    QFETCH(Scenario, scenario);
    RouterModel model(scenario, 17);
    RouterModel normal(Scenario::Normal, 17);
    std::set<QString> states;
    for (int step = 0; step < Steps; ++step) {
        model.advance(SecondMs);
        normal.advance(SecondMs);
        states.insert(model.status().state);
        if (scenario == Scenario::Flaky) {
            // Everything else takes the normal router's course.
            RouterStatus other = model.status();
            other.state = normal.status().state;
            QCOMPARE(other, normal.status());
        }
    }
    if (scenario != Scenario::Flaky) {
        QCOMPARE(states, std::set<QString> { QStringLiteral("verbunden") });
        return;
    }
    QCOMPARE(states,
             (std::set<QString> { QStringLiteral("getrennt"), QStringLiteral("verbunden") }));
}

// `talvex-sim --scenario flaky` is the way to see TalvexRouterNotConnected: some outages
// must outlast the rule's wait plus a scrape and an evaluation at the example
// configuration's intervals, the first within minutes, while most last only seconds.
void tst_RouterModel::flakyOutagesOutlastTheAlertNowAndThen()
{
    using namespace PrometheusFiles;
    const QString rule = alertRule(read(QStringLiteral(ALERT_RULES_PATH)),
                                   QStringLiteral("TalvexRouterNotConnected"));
    const QString config = read(QStringLiteral(PROMETHEUS_CONFIG_PATH));
    const int waitSeconds = durationSeconds(field(rule, QStringLiteral("for")));
    const int scrapeSeconds = durationSeconds(field(config, QStringLiteral("scrape_interval")));
    const int evaluationSeconds = durationSeconds(
            field(config, QStringLiteral("evaluation_interval")));
    QVERIFY2(waitSeconds > 0 && scrapeSeconds > 0 && evaluationSeconds > 0, qPrintable(rule));
    const int alertingSeconds = waitSeconds + scrapeSeconds + evaluationSeconds;

    constexpr int runSeconds = 30 * 60;
    constexpr int firstAlertBySeconds = 5 * 60;
    int disconnectedSeconds = 0;
    for (quint32 seed = 0; seed < 20; ++seed) {
        RouterModel model(Scenario::Flaky, seed);
        const QList<Outage> outages = outagesOf(model, runSeconds);
        QList<Outage> alerting;
        int brief = 0;
        for (const Outage &outage : outages) {
            disconnectedSeconds += outage.seconds;
            if (outage.seconds >= alertingSeconds)
                alerting.append(outage);
            brief += outage.seconds < waitSeconds ? 1 : 0;
        }
        QVERIFY2(!alerting.isEmpty(), qPrintable(QString::number(seed)));
        QVERIFY2(alerting.first().startSeconds + alertingSeconds <= firstAlertBySeconds,
                 qPrintable(QString::number(alerting.first().startSeconds)));
        QVERIFY2(alerting.size() >= 3, qPrintable(QString::number(alerting.size())));
        QVERIFY2(brief > alerting.size(), qPrintable(QString::number(brief)));
    }
    // Connected most of the time.
    QVERIFY2(disconnectedSeconds < 20 * runSeconds * 2 / 5,
             qPrintable(QString::number(disconnectedSeconds)));
}

QTEST_APPLESS_MAIN(tst_RouterModel)
#include "tst_routermodel.moc"
