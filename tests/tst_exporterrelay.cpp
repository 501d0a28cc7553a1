#include "exporterprocess.h"
#include "simfeed.h"
#include "statusport.h"
#include "statustexts.h"
#include "talvexmainwin.h"
#include "testports.h"

#include <QLabel>
#include <QTest>

#include <memory>

// The exporter relays to a real window on this machine, which shows what it forwarded,
// and to another exporter, which does not send it back.
class tst_ExporterRelay : public QObject
{
    Q_OBJECT

private slots:
    void windowShowsTheForwardedValues();
    void exportersForwardingToEachOtherRelayOnce_data();
    void exportersForwardingToEachOtherRelayOnce();
};

void tst_ExporterRelay::windowShowsTheForwardedValues()
{
    // The window takes the status port, so the exporter receives on a port of its own and
    // forwards to the status port, its default.
    constexpr quint16 exporterPort = TestPorts::ExporterRelayUdp;
    TalvexMainWin window;
    window.show();
    ExporterProcess exporter(exporterPort, TestPorts::ExporterRelayHttp, { "--forward", "127.0.0.1" });

    constexpr int count = 25;
    constexpr quint32 seed = 77;
    QVERIFY(SimFeed::run(SimFeed::arguments(exporterPort, "127.0.0.2", "normal", count, seed)));
    const RouterStatus sent = SimFeed::lastRecord(SimFeed::datagrams(Scenario::Normal, count, seed));
    QStringList expected;
    for (const StatusTexts::ValueLabel &label : StatusTexts::valueLabels())
        expected.append(label.text(sent));

    auto labels = [&window] {
        QStringList shown;
        for (const StatusTexts::ValueLabel &label : StatusTexts::valueLabels())
            shown.append(window.findChild<QLabel *>(QLatin1String(label.objectName))->text());
        return shown;
    };
    QTRY_COMPARE(labels(), expected);
    const QByteArray forwarded = "talvex_exporter_forwarded_datagrams_total{target=\"127.0.0.1:"
            + QByteArray::number(StatusPort) + "\"}";
    QCOMPARE(exporter.value(forwarded), QByteArray::number(count));
}

void tst_ExporterRelay::exportersForwardingToEachOtherRelayOnce_data()
{
    // The addresses by which each reaches the other; every loopback address is this
    // machine, and a datagram to any of them comes from 127.0.0.1.
    QTest::addColumn<QString>("firstReachesSecond");
    QTest::addColumn<QString>("secondReachesFirst");
    QTest::newRow("both by 127.0.0.1") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("by other loopback addresses")
            << QStringLiteral("127.0.0.3") << QStringLiteral("127.0.0.5");
}

void tst_ExporterRelay::exportersForwardingToEachOtherRelayOnce()
{
    QFETCH(QString, firstReachesSecond);
    QFETCH(QString, secondReachesFirst);
    constexpr quint16 firstPort = TestPorts::ExporterPairUdp;
    constexpr quint16 secondPort = TestPorts::ExporterPairUdp + 1;
    auto forward = [](const QString &address, quint16 port) {
        return QStringList { "--forward", QStringLiteral("%1:%2").arg(address).arg(port) };
    };
    ExporterProcess first(firstPort, TestPorts::ExporterPairHttp,
                          forward(firstReachesSecond, secondPort));
    ExporterProcess second(secondPort, TestPorts::ExporterPairHttp + 1,
                           forward(secondReachesFirst, firstPort));

    constexpr int count = 20;
    QVERIFY(SimFeed::run(SimFeed::arguments(firstPort, "127.0.0.2", "normal", count, 3)));
    const QByteArray toSecond = "talvex_exporter_forwarded_datagrams_total{target=\""
            + firstReachesSecond.toLatin1() + ':' + QByteArray::number(secondPort) + "\"}";
    const QByteArray toFirst = "talvex_exporter_forwarded_datagrams_total{target=\""
            + secondReachesFirst.toLatin1() + ':' + QByteArray::number(firstPort) + "\"}";
    const QByteArray accepted = "talvex_exporter_datagrams_accepted_total";
    QTRY_COMPARE(second.value(accepted), QByteArray::number(count));
    // A datagram sent back would be back within milliseconds, and then go round for ever.
    QTest::qWait(300);
    QCOMPARE(first.value(toSecond), QByteArray::number(count));
    QCOMPARE(second.value(toFirst), QByteArray("0"));
    QCOMPARE(first.value(accepted), QByteArray::number(count));
    QCOMPARE(second.value(accepted), QByteArray::number(count));
    // Behind a relay, every router it forwards shows as one: the relay's address.
    QCOMPARE(second.value("talvex_exporter_routers"), QByteArray("1"));
    QVERIFY(second.page().contains("{router=\"127.0.0.1\""));
}

QTEST_MAIN(tst_ExporterRelay)
#include "tst_exporterrelay.moc"
