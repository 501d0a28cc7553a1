#include "datagramrelay.h"
#include "exporterprocess.h"
#include "prerequisite.h"
#include "simfeed.h"
#include "statusport.h"
#include "statustexts.h"
#include "talvexmainwin.h"
#include "testdatagram.h"
#include "testports.h"

#include <QLabel>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

// An address of this machine's own that is not a loopback one: given to the loopback
// interface of a network namespace that the test makes, so that nothing leaves it.
constexpr char OwnAddress[] = "192.0.2.1";
// Set for this program run again inside that namespace.
constexpr char InNamespaceVariable[] = "TALVEX_TEST_IN_NAMESPACE";

QString namespaceSetup()
{
    // A user's PATH may lack the folders of the administrator's commands.
    return QStringLiteral("PATH=\"$PATH:/usr/sbin:/sbin\" && ip link set lo up && "
                          "ip addr add %1/32 dev lo")
            .arg(QLatin1String(OwnAddress));
}

// How unshare makes that namespace here: as root, or as a user who may map themselves to
// root in a user namespace; empty where neither can.
QStringList namespaceCommand()
{
    for (const QStringList &unshare :
         { QStringList { "--net" }, QStringList { "--map-root-user", "--net" } }) {
        QProcess probe;
        probe.start(QStringLiteral("unshare"),
                    unshare + QStringList { "sh", "-c", namespaceSetup() });
        if (probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0)
            return unshare;
    }
    return {};
}

// Runs the current row again in this program, in a namespace that `unshare` makes; what
// went wrong there, or nothing.
QByteArray runRowInNamespace(const QStringList &unshare)
{
    QProcess row;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(InNamespaceVariable), QStringLiteral("1"));
    row.setProcessEnvironment(environment);
    row.setProcessChannelMode(QProcess::MergedChannels);
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray tag = QTest::currentDataTag();
    row.start(QStringLiteral("unshare"),
              unshare
                      + QStringList { "sh", "-c", namespaceSetup() + " && exec \"$0\" \"$@\"",
                                      QCoreApplication::applicationFilePath(),
                                      QString::fromLatin1(function + ':' + tag) });
    if (!row.waitForFinished(2 * ToolProcess::TimeoutMs))
        return "did not end in time: " + row.readAll();
    const QByteArray output = row.readAll();
    if (row.exitStatus() != QProcess::NormalExit || row.exitCode() != 0)
        return "in the namespace:\n" + output;
    // QtTest ends with 0 for a row that it skipped, too.
    if (!output.contains("PASS   : tst_ExporterRelay::" + function + '(' + tag + ")\n"))
        return "in the namespace, not passed:\n" + output;
    return {};
}

} // namespace

// The exporter relays to a real window on this machine, which shows what it forwarded,
// and to another exporter, which does not send it back.
class tst_ExporterRelay : public QObject
{
    Q_OBJECT

private slots:
    void windowShowsTheForwardedValues();
    void exportersForwardingToEachOtherRelayOnce_data();
    void exportersForwardingToEachOtherRelayOnce();
    void asksAboutASenderOnlyWhereItsPortMatters();
};

void tst_ExporterRelay::windowShowsTheForwardedValues()
{
    // The window takes the status port, so the exporter receives on a port of its own and
    // forwards to the status port, its default.
    constexpr quint16 exporterPort = TestPorts::ExporterRelayUdp;
    TalvexMainWin window;
    window.show();
    ExporterProcess exporter(exporterPort, TestPorts::ExporterRelayHttp,
                             { "--forward", "127.0.0.1" });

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
    // The addresses by which each reaches the other, and the one that the second hears
    // the first's datagrams from: a datagram to any loopback address comes from
    // 127.0.0.1, one to an address of this machine's own from that address.
    QTest::addColumn<QString>("firstReachesSecond");
    QTest::addColumn<QString>("secondReachesFirst");
    QTest::addColumn<QString>("secondHearsFirstAs");
    // Whether the row needs OwnAddress on this machine, in a namespace of its own.
    QTest::addColumn<bool>("ownAddress");
    const QString loopback = QStringLiteral("127.0.0.1");
    const QString own = QLatin1String(OwnAddress);
    QTest::newRow("both by 127.0.0.1") << loopback << loopback << loopback << false;
    QTest::newRow("by other loopback addresses")
            << QStringLiteral("127.0.0.3") << QStringLiteral("127.0.0.4") << loopback << false;
    QTest::newRow("by an own address and by loopback") << own << loopback << own << true;
    QTest::newRow("by loopback and by an own address") << loopback << own << loopback << true;
    QTest::newRow("both by an own address") << own << own << own << true;
}

void tst_ExporterRelay::exportersForwardingToEachOtherRelayOnce()
{
    QFETCH(QString, firstReachesSecond);
    QFETCH(QString, secondReachesFirst);
    QFETCH(QString, secondHearsFirstAs);
    QFETCH(bool, ownAddress);
    if (ownAddress && !qEnvironmentVariableIsSet(InNamespaceVariable)) {
        const QStringList unshare = namespaceCommand();
        if (unshare.isEmpty())
            MISSING_PREREQUISITE("No network namespace with an address of its own can be made here "
                                 "(needs unshare and ip, and root or user namespaces)");
        const QByteArray problem = runRowInNamespace(unshare);
        QVERIFY2(problem.isEmpty(), problem.constData());
        return;
    }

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
    const QString router = QStringLiteral("127.0.0.5");
    QVERIFY(SimFeed::run(SimFeed::arguments(firstPort, router, "normal", count, 3)));
    const QByteArray accepted = "talvex_exporter_datagrams_accepted_total";
    // The second has passed on all it is going to of these, each before it counted the
    // next; whatever it sent back is queued at the first from now on.
    QTRY_COMPARE(second.value(accepted), QByteArray::number(count));

    // One more from the router, which the first takes after all that came back to it.
    // Once it has reached the second, both have done with everything before it.
    constexpr quint32 markerUptime = 4000000000u;
    QUdpSocket marker;
    QVERIFY(marker.bind(QHostAddress(router), 0));
    TestDatagram last;
    last.uptime = markerUptime;
    QCOMPARE(marker.writeDatagram(last.bytes(), QHostAddress::LocalHost, firstPort),
             qint64(last.bytes().size()));
    const QByteArray relayed = "{router=\"" + secondHearsFirstAs.toLatin1() + "\"}";
    QTRY_COMPARE(second.value("talvex_router_uptime_seconds" + relayed),
                 QByteArray::number(markerUptime));

    const QByteArray toSecond = "talvex_exporter_forwarded_datagrams_total{target=\""
                                + firstReachesSecond.toLatin1() + ':'
                                + QByteArray::number(secondPort) + "\"}";
    const QByteArray toFirst = "talvex_exporter_forwarded_datagrams_total{target=\""
                               + secondReachesFirst.toLatin1() + ':' + QByteArray::number(firstPort)
                               + "\"}";
    QCOMPARE(second.value(toFirst), QByteArray("0"));
    QCOMPARE(first.value(toSecond), QByteArray::number(count + 1));
    QCOMPARE(first.value(accepted), QByteArray::number(count + 1));
    QCOMPARE(second.value(accepted), QByteArray::number(count + 1));
    // The first holds the router alone; behind a relay, every router it forwards shows
    // as one: the relay's address.
    QCOMPARE(first.value("talvex_exporter_routers"), QByteArray("1"));
    QCOMPARE(first.value("talvex_router_uptime_seconds{router=\"" + router.toLatin1() + "\"}"),
             QByteArray::number(markerUptime));
    QCOMPARE(second.value("talvex_exporter_routers"), QByteArray("1"));
}

// Nearly every datagram comes from a port where no copy of ours can come from: it costs
// the relay no question to the system, and a sender that counts costs one per while.
void tst_ExporterRelay::asksAboutASenderOnlyWhereItsPortMatters()
{
    constexpr quint16 ownPort = TestPorts::RelayUdp;
    constexpr quint16 targetPort = TestPorts::RelayUdp + 1;
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, targetPort));
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, ownPort));
    DatagramRelay relay(socket, ownPort, { { QHostAddress(QHostAddress::LocalHost), targetPort } });
    const QByteArray datagram = TestDatagram().bytes();
    // Not this machine's, nor on any network of it that the test could know.
    const QHostAddress elsewhere(QStringLiteral("198.51.100.77"));

    relay.send(datagram, elsewhere, 40000);
    QCOMPARE(relay.sendersAsked(), 0);
    for (const quint16 port : { ownPort, targetPort, ownPort })
        relay.send(datagram, elsewhere, port);
    QCOMPARE(relay.sendersAsked(), 1);
    // The target itself, and loopback, which is this machine without asking: these came
    // back.
    relay.send(datagram, QHostAddress(QHostAddress::LocalHost), targetPort);
    relay.send(datagram, QHostAddress(QStringLiteral("127.0.0.9")), targetPort);
    relay.send(datagram, QHostAddress(QStringLiteral("127.0.0.9")), ownPort);
    QCOMPARE(relay.sendersAsked(), 1);
    QCOMPARE(relay.counts().at(0).sent, 4);
    QCOMPARE(relay.counts().at(0).failed, 0);
    QList<QByteArray> received;
    auto receive = [&] {
        while (target.hasPendingDatagrams())
            received.append(target.receiveDatagram().data());
        return received.size();
    };
    QTRY_COMPARE(receive(), 4);
    QCOMPARE(received, QList<QByteArray>(4, datagram));
}

QTEST_MAIN(tst_ExporterRelay)
#include "tst_exporterrelay.moc"
