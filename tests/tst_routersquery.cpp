#include "routerregistry.h"
#include "routerspage.h"
#include "routersquery.h"
#include "routerstatus.h"
#include "statusencoder.h"
#include "statusreceiver.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

namespace {

constexpr qint64 NowMs = 1700000000000;

struct FleetRouter
{
    const char *address;
    const char *ssid;
    bool connected;
    int snrDb;
    quint32 downloadBytesPerSecond;
    qint64 ageMs;
};

// Five routers, one of each kind the filters and the sorts tell apart, given out of the
// order of any sort.
const FleetRouter Fleet[] = {
    { "10.0.0.3", "Gamma", true, 10, 300, 3000 },
    { "10.0.0.1", "Alpha", true, 30, 100, 1000 },
    { "10.0.0.5", "Epsilon", false, 5, 500, 9000 },
    { "10.0.0.2", "beta-office", false, 20, 200, 2000 },
    { "10.0.0.4", "Delta", true, 3, 400, 4000 },
};

RouterRegistry fleetRegistry()
{
    RouterRegistry registry(8, {}, 600000);
    for (const FleetRouter &router : Fleet) {
        RouterStatus s;
        s.state = router.connected ? QStringLiteral("verbunden") : QStringLiteral("getrennt");
        s.ssid = QString::fromLatin1(router.ssid);
        s.noise = -90;
        s.rssi = qint8(-90 + router.snrDb);
        s.currentRxRate = router.downloadBytesPerSecond;
        ReceivedDatagram datagram;
        datagram.bytes = encodeStatus(s);
        datagram.sender = QHostAddress(QLatin1String(router.address));
        datagram.receivedMs = NowMs - router.ageMs;
        datagram.verdict = judgeDatagram(datagram.bytes);
        registry.store(datagram, 0);
    }
    return registry;
}

QueryArguments arguments(const QByteArray &query)
{
    QueryArguments list;
    for (const auto &[name, value] :
         QUrlQuery(QString::fromLatin1(query)).queryItems(QUrl::FullyDecoded))
        list.append({ name.toUtf8(), value.toUtf8() });
    return list;
}

QStringList addressesOf(const QJsonObject &answer)
{
    QStringList addresses;
    for (const QJsonValue router : answer.value(QLatin1String("routers")).toArray())
        addresses << router[QLatin1String("address")].toString();
    return addresses;
}

} // namespace

class TestRoutersQuery : public QObject
{
    Q_OBJECT

private slots:
    void answersWhatIsAsked_data();
    void answersWhatIsAsked();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void graphsAndSummaryOnlyWhenAsked();
};

void TestRoutersQuery::answersWhatIsAsked_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("matched");

    const QStringList worst = { "10.0.0.5", "10.0.0.2", "10.0.0.4", "10.0.0.3", "10.0.0.1" };
    QTest::newRow("nothing asked: worst first") << QByteArray() << worst << 5;
    QTest::newRow("worst, reversed") << QByteArray("sort=worst&order=desc")
                                     << QStringList { worst.rbegin(), worst.rend() } << 5;
    QTest::newRow("by address") << QByteArray("sort=address")
                                << QStringList { "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
                                                 "10.0.0.5" }
                                << 5;
    QTest::newRow("by SSID, in any case")
            << QByteArray("sort=ssid")
            << QStringList { "10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5", "10.0.0.3" } << 5;
    QTest::newRow("by SNR, highest first")
            << QByteArray("sort=snr&order=desc")
            << QStringList { "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.5", "10.0.0.4" } << 5;
    QTest::newRow("by download") << QByteArray("sort=download")
                                 << QStringList { "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
                                                  "10.0.0.5" }
                                 << 5;
    QTest::newRow("by last seen: longest ago first")
            << QByteArray("sort=last_seen")
            << QStringList { "10.0.0.5", "10.0.0.4", "10.0.0.3", "10.0.0.2", "10.0.0.1" } << 5;
    QTest::newRow("not connected")
            << QByteArray("state=not_connected") << QStringList { "10.0.0.5", "10.0.0.2" } << 2;
    QTest::newRow("connected, by address")
            << QByteArray("state=connected&sort=address")
            << QStringList { "10.0.0.1", "10.0.0.3", "10.0.0.4" } << 3;
    QTest::newRow("one grade") << QByteArray("grade=fair") << QStringList { "10.0.0.3" } << 1;
    QTest::newRow("two grades") << QByteArray("grade=poor,good&sort=address")
                                << QStringList { "10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5" }
                                << 4;
    QTest::newRow("grade and state")
            << QByteArray("grade=good&state=connected") << QStringList { "10.0.0.1" } << 1;
    QTest::newRow("search an SSID, in any case")
            << QByteArray("search=OFFICE") << QStringList { "10.0.0.2" } << 1;
    QTest::newRow("search an address")
            << QByteArray("search=0.0.4") << QStringList { "10.0.0.4" } << 1;
    QTest::newRow("search finds nothing") << QByteArray("search=zeta") << QStringList() << 0;
    QTest::newRow("addresses") << QByteArray("address=10.0.0.4,10.0.0.1&sort=address")
                               << QStringList { "10.0.0.1", "10.0.0.4" } << 2;
    QTest::newRow("a router not held") << QByteArray("address=10.9.9.9") << QStringList() << 0;
    QTest::newRow("a page") << QByteArray("sort=address&offset=1&limit=2")
                            << QStringList { "10.0.0.2", "10.0.0.3" } << 5;
    QTest::newRow("the last page")
            << QByteArray("sort=address&offset=4&limit=2") << QStringList { "10.0.0.5" } << 5;
    QTest::newRow("past the end") << QByteArray("offset=5") << QStringList() << 5;
    QTest::newRow("the largest page") << QByteArray("limit=200") << worst << 5;
}

void TestRoutersQuery::answersWhatIsAsked()
{
    QFETCH(QByteArray, query);
    QFETCH(QStringList, addresses);
    QFETCH(int, matched);

    const auto parsed = parseRoutersQuery(arguments(query));
    QVERIFY2(std::holds_alternative<RoutersQuery>(parsed),
             std::get_if<QByteArray>(&parsed) ? std::get<QByteArray>(parsed).constData() : "");
    const RouterRegistry registry = fleetRegistry();
    QJsonParseError error;
    const QJsonObject answer
            = QJsonDocument::fromJson(renderRoutersAnswer(registry, { QStringLiteral("1"), NowMs },
                                                          std::get<RoutersQuery>(parsed)),
                                      &error)
                      .object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(addressesOf(answer), addresses);
    QCOMPARE(answer.value(QLatin1String("matched")).toInt(), matched);
    // The summary counts the whole fleet, whatever the filters.
    const QJsonObject summary = answer.value(QLatin1String("summary")).toObject();
    QCOMPARE(summary.value(QLatin1String("routers")).toInt(), 5);
    QCOMPARE(summary.value(QLatin1String("connected")).toInt(), 3);
    QCOMPARE(summary.value(QLatin1String("not_connected")).toInt(), 2);
    const QJsonObject grades = summary.value(QLatin1String("grades")).toObject();
    QCOMPARE(grades.value(QLatin1String("good")).toInt(), 2);
    QCOMPARE(grades.value(QLatin1String("fair")).toInt(), 1);
    QCOMPARE(grades.value(QLatin1String("poor")).toInt(), 2);
    QCOMPARE(summary.value(QLatin1String("oldest_last_seen_ms")).toInteger(), NowMs - 9000);
}

void TestRoutersQuery::refusesBadArguments_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("unknown parameter")
            << QByteArray("colour=red") << QByteArray("unknown parameter 'colour'");
    QTest::newRow("given twice") << QByteArray("sort=snr&sort=ssid")
                                 << QByteArray("parameter 'sort' given twice");
    QTest::newRow("state") << QByteArray("state=up")
                           << QByteArray("state must be connected or not_connected, not 'up'");
    QTest::newRow("grade") << QByteArray("grade=good,bad")
                           << QByteArray("grade must list good, fair or poor, not 'bad'");
    QTest::newRow("empty grade") << QByteArray("grade=")
                                 << QByteArray("grade must list good, fair or poor, not ''");
    QTest::newRow("sort") << QByteArray("sort=colour") << QByteArray("sort must be worst, address");
    QTest::newRow("order") << QByteArray("order=up")
                           << QByteArray("order must be asc or desc, not 'up'");
    QTest::newRow("limit 0") << QByteArray("limit=0")
                             << QByteArray("limit must be a whole number from 1 to 200, not '0'");
    QTest::newRow("limit past the bound")
            << QByteArray("limit=201")
            << QByteArray("limit must be a whole number from 1 to 200, not '201'");
    QTest::newRow("limit with a sign")
            << QByteArray("limit=+5")
            << QByteArray("limit must be a whole number from 1 to 200, not '+5'");
    QTest::newRow("negative offset")
            << QByteArray("offset=-1")
            << QByteArray("offset must be a whole number from 0 to 2147483647, not '-1'");
    QTest::newRow("offset beyond int")
            << QByteArray("offset=2147483648") << QByteArray("offset must be a whole number");
    QTest::newRow("offset not a number")
            << QByteArray("offset=ten") << QByteArray("offset must be a whole number");
    QTest::newRow("graphs") << QByteArray("graphs=yes")
                            << QByteArray("graphs must be 0 or 1, not 'yes'");
    QTest::newRow("only") << QByteArray("only=routers")
                          << QByteArray("only must be summary, not 'routers'");
    QTest::newRow("address not IPv4")
            << QByteArray("address=::1")
            << QByteArray("address must list IPv4 addresses such as 127.0.0.2, not '::1'");
    QTest::newRow("address not dotted")
            << QByteArray("address=167772161") << QByteArray("address must list IPv4 addresses");
    QTest::newRow("too many addresses")
            << "address=" + QByteArray("10.0.0.1,").repeated(24) + "10.0.0.2"
            << QByteArray("address lists at most 24 routers");
    QTest::newRow("search too long")
            << "search=" + QByteArray(65, 'x') << QByteArray("search takes at most 64 characters");
    QTest::newRow("control characters shown safely")
            << QByteArray("state=a%0Ab") << QByteArray("not 'a?b'");
}

void TestRoutersQuery::refusesBadArguments()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reason);

    const auto parsed = parseRoutersQuery(arguments(query));
    QVERIFY(std::holds_alternative<QByteArray>(parsed));
    const QByteArray refusal = std::get<QByteArray>(parsed);
    QVERIFY2(refusal.contains(reason), refusal.constData());
    QVERIFY(!refusal.contains('\n'));
}

void TestRoutersQuery::graphsAndSummaryOnlyWhenAsked()
{
    const RouterRegistry registry = fleetRegistry();
    const auto answer = [&registry](const QByteArray &query) {
        const RoutersQuery parsed = std::get<RoutersQuery>(parseRoutersQuery(arguments(query)));
        return QJsonDocument::fromJson(
                       renderRoutersAnswer(registry, { QStringLiteral("1"), NowMs }, parsed))
                .object();
    };
    const QJsonObject plain = answer("limit=1");
    const QJsonObject router = plain[QLatin1String("routers")][0].toObject();
    QVERIFY(!router.contains(QLatin1String("history")));
    QVERIFY(!router[QLatin1String("shown")].toObject().contains(QLatin1String("graphs")));
    QCOMPARE(router[QLatin1String("shown")][QLatin1String("texts")][QLatin1String("snr")].toString(),
             QStringLiteral("5 dB"));
    const QJsonObject withGraphs = answer("limit=1&graphs=1")[QLatin1String("routers")][0].toObject();
    QVERIFY(withGraphs.contains(QLatin1String("history")));
    QVERIFY(withGraphs[QLatin1String("shown")][QLatin1String("graphs")][QLatin1String("snr")]
                    .toObject()
                    .contains(QLatin1String("points")));
    const QJsonObject summary = answer("only=summary&state=connected");
    QVERIFY(!summary.contains(QLatin1String("routers")));
    QCOMPARE(summary[QLatin1String("matched")].toInt(), 3);
    QCOMPARE(summary[QLatin1String("summary")][QLatin1String("texts")]
                    [QLatin1String("fleet_oldest")]
                            .toString(),
             QStringLiteral("9 s ago"));
}

QTEST_GUILESS_MAIN(TestRoutersQuery)
#include "tst_routersquery.moc"
