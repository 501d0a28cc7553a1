#include "commandlinecheck.h"
#include "datagramfeed.h"
#include "listenoptions.h"
#include "routerstatus.h"
#include "simoptions.h"
#include "statusdatagram.h"
#include "statustexts.h"
#include "talvexversion.h"
#include "testports.h"
#include "toolprocess.h"
#include "windowtexts.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

#ifdef Q_OS_LINUX
#include <QFile>
#endif

namespace {

// Far from the status port, so that these tests can run next to the window's.
constexpr quint16 FirstTestPort = TestPorts::CompanionTools;
constexpr int ProcessTimeoutMs = ToolProcess::TimeoutMs;

using Tool = ToolProcess;

#ifdef Q_OS_LINUX
// The bytes waiting in the receive queue of the UDP socket bound to `port`, -1 when the
// system shows none.
qint64 receiveQueueBytes(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl, local_address, rem_address, st, tx_queue:rx_queue
        if (fields.size() > 4 && fields[1].endsWith(local))
            return fields[4].mid(fields[4].indexOf(':') + 1).toLongLong(nullptr, 16);
    }
    return -1;
}
#endif

QStringList portArgument(quint16 port)
{
    return { QStringLiteral("--port"), QString::number(port) };
}

std::unique_ptr<Tool> startListener(quint16 port, const QStringList &extra = {})
{
    auto listener = std::make_unique<Tool>(QStringLiteral(TALVEX_LISTEN_PATH),
                                           portArgument(port) + QStringList { "--verbose" } + extra);
    if (!QTest::qWaitFor([&] { return listener->err().contains("listening on"); }, ProcessTimeoutMs))
        qWarning("listener did not start: %s", listener->err().constData());
    return listener;
}

QStringList simArguments(quint16 port, const QString &scenario, int count, quint32 seed,
                         int intervalMs)
{
    return portArgument(port) + QStringList { "--scenario", scenario,
                                              "--count",    QString::number(count),
                                              "--seed",     QString::number(seed),
                                              "--interval", QString::number(intervalMs) };
}

// The datagrams that the simulator sends for these options, replayed from its model.
QList<QByteArray> sentDatagrams(const QString &scenario, int count, quint32 seed, int intervalMs)
{
    const auto parsed = scenarioFromName(scenario);
    DatagramFeed feed(parsed.value_or(Scenario::Normal), seed, intervalMs);
    QList<QByteArray> datagrams;
    for (int i = 0; i < count; ++i)
        datagrams.append(feed.next());
    return datagrams;
}

QList<RouterStatus> acceptedRecords(const QList<QByteArray> &datagrams)
{
    QList<RouterStatus> records;
    for (const QByteArray &datagram : datagrams) {
        if (!isStatusDatagram(datagram))
            continue;
        RouterStatus record;
        record.decode(datagram);
        records.append(record);
    }
    return records;
}

RouterStatus recordFromJson(const QJsonObject &json)
{
    auto number = [&json](const char *name) { return json.value(QLatin1String(name)).toInteger(); };
    auto text = [&json](const char *name) { return json.value(QLatin1String(name)).toString(); };
    RouterStatus r;
    r.buildNo = quint32(number("buildNo"));
    const QString hwRev = text("hwRev");
    r.hwRev = hwRev.size() == 1 ? char(hwRev.at(0).unicode()) : '\0';
    r.username = text("username");
    r.state = text("state");
    r.uptime = quint32(number("uptime"));
    r.totaltxbytes = quint64(number("totaltxbytes"));
    r.totalrxbytes = quint64(number("totalrxbytes"));
    r.unbilledtxbytes = quint64(number("unbilledtxbytes"));
    r.unbilledrxbytes = quint64(number("unbilledrxbytes"));
    r.opentxbytes = quint64(number("opentxbytes"));
    r.openrxbytes = quint64(number("openrxbytes"));
    r.currentTxRate = quint32(number("currentTxRate"));
    r.currentRxRate = quint32(number("currentRxRate"));
    r.ssid = text("ssid");
    r.bssid = text("bssid");
    r.channel = int(number("channel"));
    r.rssi = int(number("rssi"));
    r.noise = int(number("noise"));
    r.rate = int(number("rate"));
    r.publicIP = text("publicIP");
    return r;
}

QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            qWarning("not a JSON object: %s", line.constData());
        objects.append(document.object());
    }
    return objects;
}

} // namespace

class tst_CompanionTools : public QObject
{
    Q_OBJECT

private slots:
    void simRejectsBadArguments_data();
    void simRejectsBadArguments();
    void listenRejectsBadArguments_data();
    void listenRejectsBadArguments();
    void helpStatesEveryDefaultAndLimit();
    void helpEndsWithTheExitStatuses_data();
    void helpEndsWithTheExitStatuses();
    void helpAllPrintsTheHelpAndStops_data();
    void helpAllPrintsTheHelpAndStops();
    void versionNamesToolAndRelease_data();
    void versionNamesToolAndRelease();
    void listenPrintsExactlyWhatSimSent_data();
    void listenPrintsExactlyWhatSimSent();
    void flakyDatagramsAreCountedNotPrinted();
    void textOutputShowsTheWindowsTexts();
    void toolEndsCleanlyOnSignal_data();
    void toolEndsCleanlyOnSignal();
    void simSendsFromTheSourceAddress();
    void simCannotSendFromAForeignAddress();
    void listenCountsWhatTheSystemDropped();
};

void tst_CompanionTools::simRejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");

    QTest::newRow("port zero") << QStringList { "--port", "0" } << QByteArray("--port: '0'");
    QTest::newRow("port too large") << QStringList { "--port", "65536" } << QByteArray("--port");
    QTest::newRow("interval zero") << QStringList { "--interval", "0" } << QByteArray("--interval");
    QTest::newRow("interval not a number")
            << QStringList { "--interval", "fast" } << QByteArray("--interval: 'fast'");
    QTest::newRow("count zero") << QStringList { "--count", "0" } << QByteArray("--count");
    QTest::newRow("count negative") << QStringList { "--count", "-3" } << QByteArray("--count");
    QTest::newRow("unknown scenario")
            << QStringList { "--scenario", "storm" } << QByteArray("--scenario: 'storm'");
    QTest::newRow("seed beyond 32 bits")
            << QStringList { "--seed", "4294967296" } << QByteArray("--seed");
    QTest::newRow("host name") << QStringList { "--host", "router.example" }
                               << QByteArray("--host: 'router.example' is not an IP address");
    QTest::newRow("IPv6 host") << QStringList {
        "--host", "::1"
    } << QByteArray("--host: '::1' is an IPv6 address; the receivers listen on IPv4 only");
    QTest::newRow("IPv6 source") << QStringList { "--source", "fe80::1" }
                                 << QByteArray("--source: 'fe80::1' is an IPv6 address");
    QTest::newRow("source name") << QStringList { "--source", "me" }
                                 << QByteArray("--source: 'me' is not an IP address");
    QTest::newRow("unknown option") << QStringList { "--rate", "5" } << QByteArray("rate");
    QTest::newRow("missing value") << QStringList { "--count" } << QByteArray("count");
    QTest::newRow("stray argument") << QStringList { "now" } << QByteArray("'now'");
}

void tst_CompanionTools::simRejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);

    const quint16 port = FirstTestPort;
    QUdpSocket watcher;
    QVERIFY(watcher.bind(QHostAddress::LocalHost, port));

    // The port comes first so that a bad option after it is the one complained about.
    Tool sim(QStringLiteral(TALVEX_SIM_PATH),
             portArgument(port) + QStringList { "--interval", "1" } + arguments);
    QVERIFY(sim.finished());
    QCOMPARE(sim.process().exitCode(), 2);
    QVERIFY2(sim.err().contains(complaint), sim.err().constData());
    QVERIFY2(sim.err().contains("--help"), sim.err().constData());
    QVERIFY(sim.out().isEmpty());
    QTest::qWait(50);
    QVERIFY(!watcher.hasPendingDatagrams());
}

void tst_CompanionTools::listenRejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");

    QTest::newRow("port not a number")
            << QStringList { "--port", "x" } << QByteArray("--port: 'x'");
    QTest::newRow("count zero") << QStringList { "--count", "0" } << QByteArray("--count");
    QTest::newRow("unknown option") << QStringList { "--json" } << QByteArray("json");
}

void tst_CompanionTools::listenRejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);

    Tool listen(QStringLiteral(TALVEX_LISTEN_PATH), portArgument(FirstTestPort + 1) + arguments);
    QVERIFY(listen.finished());
    QCOMPARE(listen.process().exitCode(), 2);
    QVERIFY2(listen.err().contains(complaint), listen.err().constData());
    QVERIFY(listen.out().isEmpty());
}

void tst_CompanionTools::helpStatesEveryDefaultAndLimit()
{
    verifyHelpStatesDefaultsAndLimits(simCommandLineOptions(), [](const QStringList &options) {
        return std::holds_alternative<SimOptions>(
                parseSimOptions(QStringList { QStringLiteral("talvex-sim") } + options));
    });
    if (QTest::currentTestFailed())
        return;
    verifyHelpStatesDefaultsAndLimits(listenCommandLineOptions(), [](const QStringList &options) {
        return std::holds_alternative<ListenOptions>(
                parseListenOptions(QStringList { QStringLiteral("talvex-listen") } + options));
    });
}

void tst_CompanionTools::helpEndsWithTheExitStatuses_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("talvex-sim") << QStringLiteral(TALVEX_SIM_PATH);
    QTest::newRow("talvex-listen") << QStringLiteral(TALVEX_LISTEN_PATH);
}

// In the layout that the manual pages' EXIT STATUS is made from.
void tst_CompanionTools::helpEndsWithTheExitStatuses()
{
    QFETCH(QString, program);

    Tool tool(program, { QStringLiteral("--help") });
    QVERIFY(tool.finished());
    QCOMPARE(tool.process().exitCode(), 0);
    static const QRegularExpression statuses(QStringLiteral(
            "\\n\\nExit status:\\n  0  [^\\n]+\\n  1  [^\\n]+\\n  2  a bad option\\n$"));
    QVERIFY2(statuses.match(QString::fromUtf8(tool.out())).hasMatch(), tool.out().constData());
}

void tst_CompanionTools::helpAllPrintsTheHelpAndStops_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("talvex-sim") << QStringLiteral(TALVEX_SIM_PATH);
    QTest::newRow("talvex-listen") << QStringLiteral(TALVEX_LISTEN_PATH);
    QTest::newRow("talvex-exporter") << QStringLiteral(TALVEX_EXPORTER_PATH);
}

void tst_CompanionTools::helpAllPrintsTheHelpAndStops()
{
    QFETCH(QString, program);

    Tool help(program, { QStringLiteral("--help") });
    QVERIFY(help.finished());
    // Were it to run, each tool would bind or send to this port and not end by itself.
    Tool helpAll(program, QStringList { "--help-all" } + portArgument(FirstTestPort + 9));
    QVERIFY(helpAll.finished());
    QCOMPARE(helpAll.process().exitCode(), 0);
    QCOMPARE(helpAll.out(), help.out());
    QVERIFY(helpAll.err().isEmpty());
}

void tst_CompanionTools::versionNamesToolAndRelease_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("talvex-sim") << QStringLiteral(TALVEX_SIM_PATH)
                                << QByteArray("talvex-sim " TALVEX_VERSION "\n");
    QTest::newRow("talvex-listen") << QStringLiteral(TALVEX_LISTEN_PATH)
                                   << QByteArray("talvex-listen " TALVEX_VERSION "\n");
}

void tst_CompanionTools::versionNamesToolAndRelease()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, expected);

    // Nothing runs after --version: the simulator would otherwise start sending.
    Tool tool(program, { QStringLiteral("--version"), QStringLiteral("--port"),
                         QString::number(FirstTestPort + 9) });
    QVERIFY(tool.finished());
    QCOMPARE(tool.process().exitCode(), 0);
    QCOMPARE(tool.out(), expected);
    QVERIFY(tool.err().isEmpty());
}

void tst_CompanionTools::listenPrintsExactlyWhatSimSent_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("intervalMs");

    QTest::newRow("normal") << QStringLiteral("normal") << 40 << 5;
    QTest::newRow("weak") << QStringLiteral("weak") << 40 << 5;
    QTest::newRow("flood") << QStringLiteral("flood") << 150 << 1000;
}

void tst_CompanionTools::listenPrintsExactlyWhatSimSent()
{
    QFETCH(QString, scenario);
    QFETCH(int, count);
    QFETCH(int, intervalMs);
    constexpr quint32 seed = 2024;
    const quint16 port = FirstTestPort + 2;

    const QList<RouterStatus> expected = acceptedRecords(
            sentDatagrams(scenario, count, seed, intervalMs));
    QCOMPARE(expected.size(), count);

    auto listener = startListener(port, { "--count", QString::number(count) });
    Tool sim(QStringLiteral(TALVEX_SIM_PATH), simArguments(port, scenario, count, seed, intervalMs));
    QVERIFY2(sim.finished(), sim.err().constData());
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY2(listener->finished(), listener->err().constData());
    QCOMPARE(listener->process().exitCode(), 0);

    const QList<QJsonObject> lines = jsonLines(listener->out());
    QCOMPARE(lines.size(), count);
    QDateTime previous;
    for (int i = 0; i < count; ++i) {
        QCOMPARE(recordFromJson(lines[i]), expected[i]);
        QCOMPARE(lines[i].value("sender").toString(), QStringLiteral("127.0.0.1"));
        const QString stamp = lines[i].value("received").toString();
        const QDateTime received = QDateTime::fromString(stamp, Qt::ISODateWithMs);
        QVERIFY2(received.isValid() && stamp.endsWith(QLatin1Char('Z')), qPrintable(stamp));
        QVERIFY(!previous.isValid() || received >= previous);
        previous = received;
    }
}

void tst_CompanionTools::flakyDatagramsAreCountedNotPrinted()
{
    constexpr int count = 80;
    constexpr quint32 seed = 31;
    constexpr int intervalMs = 2;
    const quint16 port = FirstTestPort + 3;
    const QList<QByteArray> sent = sentDatagrams(QStringLiteral("flaky"), count, seed, intervalMs);
    const QList<RouterStatus> expected = acceptedRecords(sent);
    const qsizetype malformed = sent.size() - expected.size();
    QVERIFY(malformed > 0);

    auto listener = startListener(port);
    Tool sim(QStringLiteral(TALVEX_SIM_PATH),
             simArguments(port, QStringLiteral("flaky"), count, seed, intervalMs));
    QVERIFY(sim.finished());
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY2(sim.err().contains(QStringLiteral("sent %1 datagrams, %2 of them malformed")
                                        .arg(count)
                                        .arg(malformed)
                                        .toUtf8()),
             sim.err().constData());

    QTRY_COMPARE(listener->err().count("malformed datagram from 127.0.0.1"), malformed);
    QTRY_COMPARE(jsonLines(listener->out()).size(), expected.size());
    listener->process().terminate();
    QVERIFY(listener->finished());
    QCOMPARE(listener->process().exitCode(), 0);
    QVERIFY2(listener->err().contains(QStringLiteral("%1 accepted, %2 malformed datagrams")
                                              .arg(expected.size())
                                              .arg(malformed)
                                              .toUtf8()),
             listener->err().constData());

    const QList<QJsonObject> lines = jsonLines(listener->out());
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(recordFromJson(lines[i]), expected[i]);
}

void tst_CompanionTools::textOutputShowsTheWindowsTexts()
{
    constexpr int count = 3;
    constexpr quint32 seed = 5;
    const quint16 port = FirstTestPort + 4;
    const QList<RouterStatus> records = acceptedRecords(
            sentDatagrams(QStringLiteral("normal"), count, seed, 10));

    auto listener = startListener(port, { "--text", "--count", QString::number(count) });
    Tool sim(QStringLiteral(TALVEX_SIM_PATH),
             simArguments(port, QStringLiteral("normal"), count, seed, 10));
    QVERIFY(sim.finished());
    QVERIFY2(listener->finished(), listener->err().constData());
    QCOMPARE(listener->process().exitCode(), 0);

    const QStringList blocks = QString::fromUtf8(listener->out())
                                       .split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    QCOMPARE(blocks.size(), count);
    WindowTexts window;
    for (int i = 0; i < count; ++i) {
        window.show(records[i]);
        const QStringList lines = blocks[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + StatusTexts::Count);
        static const QRegularExpression header(
                QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+$)"));
        QVERIFY2(header.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        for (int label = 0; label < StatusTexts::Count; ++label)
            QCOMPARE(lines[1 + label],
                     QStringLiteral("%1: %2")
                             .arg(QLatin1String(StatusTexts::valueLabels()[label].objectName),
                                  window.texts()[label]));
    }
}

void tst_CompanionTools::toolEndsCleanlyOnSignal_data()
{
    QTest::addColumn<bool>("stopSim");
    QTest::addColumn<int>("signalNumber");
#ifdef Q_OS_UNIX
    QTest::newRow("talvex-listen, SIGINT") << false << int(SIGINT);
    QTest::newRow("talvex-listen, SIGTERM") << false << int(SIGTERM);
    QTest::newRow("talvex-sim, SIGINT") << true << int(SIGINT);
    QTest::newRow("talvex-sim, SIGTERM") << true << int(SIGTERM);
#endif
}

// Stopped by a signal, either tool ends with status 0 and its closing report, whose count
// is what went across: the listener's after the simulator has sent two, the simulator's
// while it runs without --count.
void tst_CompanionTools::toolEndsCleanlyOnSignal()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, stopSim);
    QFETCH(int, signalNumber);
    const quint16 port = FirstTestPort + 5;

    auto listener = startListener(port);
    QVERIFY(listener->err().contains("listening on"));
    Tool sim(QStringLiteral(TALVEX_SIM_PATH),
             stopSim ? portArgument(port) + QStringList { "--interval", "20", "--seed", "5" }
                     : simArguments(port, QStringLiteral("normal"), 2, 1, 1));
    if (!stopSim)
        QVERIFY(sim.finished());
    QTRY_VERIFY_WITH_TIMEOUT(jsonLines(listener->out()).size() >= 2, ProcessTimeoutMs);

    Tool &stopped = stopSim ? sim : *listener;
    ::kill(pid_t(stopped.process().processId()), signalNumber);
    QVERIFY(stopped.finished());
    QCOMPARE(stopped.process().exitCode(), 0);
    const QRegularExpression reportLine(
            stopSim ? QStringLiteral("sent (\\d+) datagrams, 0 of them malformed\n$")
                    : QStringLiteral("(\\d+) accepted, 0 malformed datagrams\n"));
    const auto report = reportLine.match(QString::fromUtf8(stopped.err()));
    QVERIFY2(report.hasMatch(), stopped.err().constData());
    QTRY_COMPARE(jsonLines(listener->out()).size(), report.captured(1).toInt());
#else
    QSKIP("Sends POSIX signals");
#endif
}

void tst_CompanionTools::simSendsFromTheSourceAddress()
{
    const quint16 port = FirstTestPort + 6;
    auto listener = startListener(port, { "--count", "2" });
    Tool sim(QStringLiteral(TALVEX_SIM_PATH), simArguments(port, QStringLiteral("normal"), 2, 3, 1)
                                                      + QStringList { "--source", "127.0.0.2" });
    QVERIFY(sim.finished());
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY2(sim.err().contains("sending from 127.0.0.2 to 127.0.0.1"), sim.err().constData());
    QVERIFY2(listener->finished(), listener->err().constData());
    const QList<QJsonObject> lines = jsonLines(listener->out());
    QCOMPARE(lines.size(), 2);
    for (const QJsonObject &line : lines)
        QCOMPARE(line.value("sender").toString(), QStringLiteral("127.0.0.2"));
}

void tst_CompanionTools::simCannotSendFromAForeignAddress()
{
    // A documentation address: never one of this machine's.
    Tool sim(QStringLiteral(TALVEX_SIM_PATH),
             simArguments(FirstTestPort + 7, QStringLiteral("normal"), 1, 3, 1)
                     + QStringList { "--source", "192.0.2.1" });
    QVERIFY(sim.finished());
    QCOMPARE(sim.process().exitCode(), 1);
    QVERIFY2(sim.err().startsWith("talvex-sim: cannot send from 192.0.2.1: "),
             sim.err().constData());
    QCOMPARE(sim.err().count('\n'), 1);
}

void tst_CompanionTools::listenCountsWhatTheSystemDropped()
{
#ifdef Q_OS_LINUX
    // A stopped listener reads nothing, so its receive queue overflows and the system
    // drops the rest; every datagram sent is then either printed or counted as dropped.
    // The queue the receivers ask for holds about 5,000 datagrams at most.
    constexpr int sent = 20000;
    const quint16 port = FirstTestPort + 8;
    auto listener = startListener(port);
    const auto pid = pid_t(listener->process().processId());
    ::kill(pid, SIGSTOP);
    QUdpSocket sender;
    const QByteArray datagram = sentDatagrams(QStringLiteral("normal"), 1, 9, 1).constFirst();
    for (int i = 0; i < sent; ++i)
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
    ::kill(pid, SIGCONT);
    // Once its queue is empty, the listener has read all that the system kept.
    QTRY_COMPARE_WITH_TIMEOUT(receiveQueueBytes(port), 0, ProcessTimeoutMs);
    listener->process().terminate();
    QVERIFY(listener->finished());
    QCOMPARE(listener->process().exitCode(), 0);

    const qsizetype printed = jsonLines(listener->out()).size();
    static const QRegularExpression dropLine(
            QStringLiteral("talvex-listen: (\\d+) datagrams dropped by the system"));
    const QRegularExpressionMatch match = dropLine.match(QString::fromUtf8(listener->err()));
    QVERIFY2(match.hasMatch(), listener->err().constData());
    const qint64 dropped = match.captured(1).toLongLong();
    QVERIFY2(dropped > 0, listener->err().constData());
    QCOMPARE(printed + dropped, qint64(sent));
    QVERIFY(listener->err().contains(
            QStringLiteral("%1 accepted, 0 malformed").arg(printed).toUtf8()));
#else
    QSKIP("Only Linux tells a socket's drop count");
#endif
}

QTEST_GUILESS_MAIN(tst_CompanionTools)
#include "tst_companiontools.moc"
