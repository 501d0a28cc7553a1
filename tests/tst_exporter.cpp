#include "expectedseries.h"
#include "exporterprocess.h"
#include "prerequisite.h"
#include "residentmemory.h"
#include "simfeed.h"
#include "statusdatagram.h"
#include "testports.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace {

// Loopback ports of these tests' own, away from the status port and the other tools' tests.
constexpr quint16 FirstUdpPort = TestPorts::ExporterUdp;
constexpr quint16 FirstHttpPort = TestPorts::ExporterHttp;

using Samples = QHash<QByteArray, QByteArray>;

using Exporter = ExporterProcess;

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray statusDatagram()
{
    return SimFeed::datagrams(Scenario::Normal, 1, 1).constFirst();
}

// 127.16.0.1 and on: distinct loopback senders.
QHostAddress loopbackSender(int index)
{
    return QHostAddress(QHostAddress(QStringLiteral("127.16.0.1")).toIPv4Address() + quint32(index));
}

void sendFrom(const QHostAddress &source, quint16 port, const QByteArray &datagram)
{
    QUdpSocket socket;
    // Without a proxy lookup a bind takes a tenth of the time.
    socket.setProxy(QNetworkProxy::NoProxy);
    if (!socket.bind(source, 0)
        || socket.writeDatagram(datagram, QHostAddress::LocalHost, port) != datagram.size())
        qWarning("cannot send from %s: %s", qPrintable(source.toString()),
                 qPrintable(socket.errorString()));
}

} // namespace

class tst_Exporter : public QObject
{
    Q_OBJECT

private slots:
    void optionsEndItWithTheirExitStatus_data();
    void optionsEndItWithTheirExitStatus();
    void portsItCannotBindEndItWithStatus1_data();
    void portsItCannotBindEndItWithStatus1();
    void takesTheOptionsByEitherName_data();
    void takesTheOptionsByEitherName();
    void saysWhenTheSystemGrantsASmallerQueue_data();
    void saysWhenTheSystemGrantsASmallerQueue();
    void servesWhatTheSimulatorsSent();
    void everyScrapeHoldsTheDatagramsBeforeIt();
    void silentRoutersDisappear();
    void forwardsAcceptedDatagramsUnchanged();
    void floodOfSendersStaysAtTheCap();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();
    void processFiguresAreTheSystemsOwn();
};

// The options themselves are checked in the parser's own test; these rows hold the
// program to its exit statuses and to where it writes.
void tst_Exporter::optionsEndItWithTheirExitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray hint = "\nTry 'talvex-exporter --help' for more information.\n";
    QTest::newRow("help") << QStringList { "--help" } << 0
                          << QByteArray("Usage: talvex-exporter [options]\n") << QByteArray();
    QTest::newRow("unknown option") << QStringList { "--password", "x" } << 2 << QByteArray()
                                    << "talvex-exporter: Unknown option 'password'." + hint;
    QTest::newRow("value out of range")
            << QStringList { "--stale-after", "0" } << 2 << QByteArray()
            << "talvex-exporter: --stale-after: '0' is not a whole number from 1 to 604800" + hint;
}

void tst_Exporter::optionsEndItWithTheirExitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    ToolProcess exporter(QStringLiteral(TALVEX_EXPORTER_PATH), arguments);
    QVERIFY(exporter.finished());
    QCOMPARE(exporter.process().exitCode(), status);
    QVERIFY2(out.isEmpty() ? exporter.out().isEmpty() : exporter.out().startsWith(out),
             exporter.out().constData());
    QCOMPARE(exporter.err(), err);
}

void tst_Exporter::portsItCannotBindEndItWithStatus1_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("UDP port taken") << true;
    QTest::newRow("HTTP port taken") << false;
}

void tst_Exporter::portsItCannotBindEndItWithStatus1()
{
    QFETCH(bool, udp);
    const quint16 udpPort = FirstUdpPort;
    const quint16 httpPort = FirstHttpPort;
    QUdpSocket udpHolder;
    QTcpServer httpHolder;
    QVERIFY(udp ? udpHolder.bind(QHostAddress::AnyIPv4, udpPort)
                : httpHolder.listen(QHostAddress::LocalHost, httpPort));

    ToolProcess exporter(QStringLiteral(TALVEX_EXPORTER_PATH),
                         { "--port", QString::number(udpPort), "--web.listen-address",
                           QStringLiteral("127.0.0.1:%1").arg(httpPort) });
    QVERIFY(exporter.finished());
    QCOMPARE(exporter.process().exitCode(), 1);
    const QByteArray expected = udp ? "talvex-exporter: cannot receive on UDP port "
                                                + number(udpPort) + ": "
                                    : "talvex-exporter: cannot serve HTTP on 127.0.0.1, TCP port "
                                                + number(httpPort) + ": ";
    QVERIFY2(exporter.err().startsWith(expected), exporter.err().constData());
    QCOMPARE(exporter.err().count('\n'), 1);
}

void tst_Exporter::saysWhenTheSystemGrantsASmallerQueue_data()
{
    QTest::addColumn<qint64>("asked");
    QTest::newRow("the most the option takes") << qint64(256 * 1024 * 1024);
    QTest::newRow("a small queue") << qint64(65536);
}

// Linux grants a UDP receive queue of at most net.core.rmem_max: the exporter says so at
// start when it got less than it asked for, and says nothing when it got all of it.
void tst_Exporter::saysWhenTheSystemGrantsASmallerQueue()
{
    QFETCH(qint64, asked);
#ifdef Q_OS_LINUX
    QFile limitFile(QStringLiteral("/proc/sys/net/core/rmem_max"));
    QVERIFY(limitFile.open(QIODevice::ReadOnly));
    const qint64 limit = limitFile.readAll().trimmed().toLongLong();
    QVERIFY(limit > 0);
    if (limit >= asked && asked > 65536)
        QSKIP("This system grants queues of that size");
    Exporter exporter(FirstUdpPort, FirstHttpPort,
                      { "--udp-receive-queue", QString::number(asked) });
    const QByteArray told
            = "talvex-exporter: the system grants a UDP receive queue of "
              + number(qMin(asked, limit)) + " bytes, not the " + number(asked)
              + " asked for by --udp-receive-queue: raise net.core.rmem_max to have it\n";
    QCOMPARE(exporter.tool().err().contains(told), asked > limit);
    QVERIFY(!exporter.tool().err().contains("the system grants") || asked > limit);
#else
    QSKIP("Only Linux grants a queue of less than asked for and tells so");
#endif
}

void tst_Exporter::takesTheOptionsByEitherName_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("webConfig");
    // What a scrape without a password gets.
    QTest::addColumn<QByteArray>("status");

    // The older names, which options files written before still use; every other test
    // gives the options by the names that the Prometheus exporters share.
    QTest::newRow("--listen") << "--listen" << QString() << QByteArray("200");
    QTest::newRow("--web-config") << "--web.listen-address"
                                  << "--web-config" << QByteArray("401");
}

void tst_Exporter::takesTheOptionsByEitherName()
{
    QFETCH(QString, listen);
    QFETCH(QString, webConfig);
    QFETCH(QByteArray, status);

    const quint16 httpPort = FirstHttpPort + 9;
    QStringList arguments { "--port", QString::number(FirstUdpPort + 5), listen,
                            QStringLiteral("127.0.0.1:%1").arg(httpPort) };
    QTemporaryDir folder;
    if (!webConfig.isEmpty()) {
        // A password asked for shows the file in force; which one it is does not matter.
        const QString file = folder.filePath(QStringLiteral("web.yml"));
        QFile yaml(file);
        QVERIFY(yaml.open(QIODevice::WriteOnly));
        yaml.write("basic_auth_users:\n  prometheus: "
                   "$2y$10$2b2cU8CPhOTaGrs1HRQuAueS7JTT5ZHsHSzYiFPm1leZck7Mc8T4W\n");
        yaml.close();
        arguments << webConfig << file;
    }
    ToolProcess exporter(QStringLiteral(TALVEX_EXPORTER_PATH), arguments);
    if (!exporter.waitForErr("serving /metrics") && exporter.err().contains("it has no libcrypt"))
        MISSING_PREREQUISITE("This build cannot check passwords");
    QVERIFY2(exporter.err().contains(" on 127.0.0.1, TCP port " + number(httpPort)),
             exporter.err().constData());
    const QByteArray response = httpGet(httpPort, "/metrics");
    QVERIFY2(response.startsWith("HTTP/1.1 " + status + ' '), response.left(200).constData());
}

void tst_Exporter::servesWhatTheSimulatorsSent()
{
    const quint16 udpPort = FirstUdpPort + 1;
    Exporter exporter(udpPort, FirstHttpPort + 1);
    constexpr int count = 30;
    QVERIFY(SimFeed::run(SimFeed::arguments(udpPort, "127.0.0.2", "normal", count, 11)));
    QVERIFY(SimFeed::run(SimFeed::arguments(udpPort, "127.0.0.3", "flaky", count, 12)));

    const QList<QByteArray> flaky = SimFeed::datagrams(Scenario::Flaky, count, 12);
    const qsizetype flakyAccepted = std::count_if(flaky.begin(), flaky.end(), isStatusDatagram);
    QTRY_COMPARE(exporter.value("talvex_exporter_datagrams_accepted_total"),
                 number(count + flakyAccepted));
    const QByteArray page = exporter.page();
    const Samples found = metricSamples(page);

    const std::pair<QByteArray, RouterStatus> routers[] = {
        { "127.0.0.2", SimFeed::lastRecord(SimFeed::datagrams(Scenario::Normal, count, 11)) },
        { "127.0.0.3", SimFeed::lastRecord(flaky) },
    };
    for (const auto &[address, s] : routers) {
        const QByteArray r = "router=\"" + address + "\"";
        auto value = [&](const QByteArray &name, const QByteArray &labels = {}) {
            return found.value(name + '{' + r + labels + '}', "missing");
        };
        for (const ExpectedSeries &series : expectedRouterSeries(s))
            QCOMPARE(value(series.name, series.labels), series.value);
        const double lastSeen = value("talvex_router_last_seen_timestamp_seconds").toDouble();
        QVERIFY(qAbs(lastSeen - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 60);
    }
    QCOMPARE(found.value("talvex_exporter_routers"), QByteArray("2"));
    QCOMPARE(found.value("talvex_exporter_datagrams_rejected_total{reason=\"length\"}").toLongLong()
                     + found.value("talvex_exporter_datagrams_rejected_total{reason=\"magic\"}")
                               .toLongLong(),
             count - flakyAccepted);

    const std::optional<PromtoolVerdict> verdict = promtoolCheckMetrics(page);
    if (!verdict)
        MISSING_PREREQUISITE("promtool is not installed");
    QVERIFY2(verdict->said.isEmpty(), (verdict->said + '\n' + page).constData());
    QCOMPARE(verdict->exitCode, 0);
}

// As a script would: a datagram, then at once a scrape, which holds it, with the routers
// of a LAN held beside.
void tst_Exporter::everyScrapeHoldsTheDatagramsBeforeIt()
{
    const quint16 udpPort = FirstUdpPort + 6;
    Exporter exporter(udpPort, FirstHttpPort + 4);
    constexpr int routers = 64;
    for (int i = 0; i < routers; ++i)
        sendFrom(loopbackSender(i), udpPort, statusDatagram());
    QTRY_COMPARE(exporter.value("talvex_exporter_routers"), number(routers));

    const QList<QByteArray> datagrams = SimFeed::datagrams(Scenario::Normal, 20, 5);
    const QByteArray uptime = "talvex_router_uptime_seconds{router=\"127.16.0.1\"}";
    for (const QByteArray &datagram : datagrams) {
        sendFrom(loopbackSender(0), udpPort, datagram);
        // Time for the reception to read it, far less than a page was once reused for.
        QTest::qWait(20);
        QCOMPARE(exporter.value(uptime), number(SimFeed::lastRecord({ datagram }).uptime));
    }
}

void tst_Exporter::silentRoutersDisappear()
{
    const quint16 udpPort = FirstUdpPort + 2;
    Exporter exporter(udpPort, FirstHttpPort + 2, { "--stale-after", "1" });
    QVERIFY(SimFeed::run(SimFeed::arguments(udpPort, "127.0.0.2", "normal", 2, 1)));
    const QByteArray uptime = "talvex_router_uptime_seconds{router=\"127.0.0.2\"}";
    QTRY_VERIFY(exporter.samples().contains(uptime));
    QTRY_VERIFY_WITH_TIMEOUT(!exporter.samples().contains(uptime), 5000);
    QCOMPARE(exporter.value("talvex_exporter_routers_stale_total"), QByteArray("1"));
    QCOMPARE(exporter.value("talvex_exporter_routers"), QByteArray("0"));
    QVERIFY(!exporter.page().contains("127.0.0.2"));
}

void tst_Exporter::forwardsAcceptedDatagramsUnchanged()
{
    const quint16 udpPort = FirstUdpPort + 3;
    const quint16 relayPort = FirstUdpPort + 4;
    QUdpSocket desk;
    QVERIFY(desk.bind(QHostAddress::LocalHost, relayPort));
    Exporter exporter(udpPort, FirstHttpPort + 3,
                      { "--forward", QStringLiteral("127.0.0.1:%1").arg(relayPort) });
    constexpr int count = 40;
    QVERIFY(SimFeed::run(SimFeed::arguments(udpPort, "127.0.0.2", "flaky", count, 5)));

    QList<QByteArray> expected = SimFeed::datagrams(Scenario::Flaky, count, 5);
    expected.removeIf([](const QByteArray &datagram) { return !isStatusDatagram(datagram); });
    QList<QByteArray> relayed;
    auto received = [&] {
        while (desk.hasPendingDatagrams())
            relayed.append(desk.receiveDatagram().data());
        return relayed.size();
    };
    QTRY_COMPARE(received(), expected.size());
    QCOMPARE(relayed, expected);
    const QByteArray target = "{target=\"127.0.0.1:" + number(relayPort) + "\"}";
    QCOMPARE(exporter.value("talvex_exporter_forwarded_datagrams_total" + target),
             number(expected.size()));
    QCOMPARE(exporter.value("talvex_exporter_forward_failures_total" + target), QByteArray("0"));
}

void tst_Exporter::floodOfSendersStaysAtTheCap()
{
    constexpr int malformedSenders = 1000;
    constexpr int senders = 100000;
    constexpr int warmUp = 20000;
    const quint16 udpPort = FirstUdpPort + 7;
    Exporter exporter(udpPort, FirstHttpPort + 6);
    const QByteArray good = statusDatagram();

    for (int i = 0; i < malformedSenders; ++i)
        sendFrom(loopbackSender(i), udpPort, i % 2 ? good.left(100) : good + "x");
    QTRY_COMPARE(exporter.value("talvex_exporter_datagrams_rejected_total{reason=\"length\"}"),
                 number(malformedSenders));
    QCOMPARE(exporter.value("talvex_exporter_routers"), QByteArray("0"));

    auto sendRange = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            sendFrom(loopbackSender(i), udpPort, good);
    };
    // Everything sent is taken, turned away at the cap or dropped by a full queue.
    auto accountedFor = [&] {
        const Samples s = exporter.samples();
        return s.value("talvex_exporter_datagrams_accepted_total").toLongLong()
               + s.value("talvex_exporter_datagrams_ignored_total{reason=\"router_limit\"}")
                         .toLongLong()
               + s.value("talvex_exporter_datagrams_dropped_total").toLongLong();
    };
    const qint64 pid = exporter.tool().process().processId();
    sendRange(0, warmUp);
    QTRY_COMPARE(accountedFor(), qint64(warmUp));
    const std::optional<qint64> residentAfterWarmUp = residentMemoryBytes(pid);
    sendRange(warmUp, senders);
    QTRY_COMPARE_WITH_TIMEOUT(accountedFor(), qint64(senders), 20000);

    const Samples after = exporter.samples();
    QCOMPARE(after.value("talvex_exporter_routers"), QByteArray("64"));
    QVERIFY(after.value("talvex_exporter_datagrams_ignored_total{reason=\"router_limit\"}")
                    .toLongLong()
            > 0);
    int routerSeries = 0;
    for (auto it = after.begin(); it != after.end(); ++it)
        routerSeries += it.key().startsWith("talvex_router_uptime_seconds{");
    QCOMPARE(routerSeries, 64);
    if (!residentAfterWarmUp)
        QSKIP("The system does not tell the exporter's memory");
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed memory in quarantine: the resident size tells nothing");
#elif defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer keeps its own record of memory beside it: the resident size tells "
          "nothing");
#endif
    // 80 000 more senders: a few bytes each would show as hundreds of kilobytes.
    const qint64 residentAfter = residentMemoryBytes(pid).value_or(0);
    QVERIFY2(residentAfter - *residentAfterWarmUp < 256 * 1024,
             qPrintable(QStringLiteral("resident %1 bytes after the warm-up, %2 at the end")
                                .arg(*residentAfterWarmUp)
                                .arg(residentAfter)));
}

void tst_Exporter::endsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
#ifdef Q_OS_UNIX
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
#endif
}

void tst_Exporter::endsCleanlyOnSignal()
{
#ifdef Q_OS_UNIX
    QFETCH(int, signalNumber);
    Exporter exporter(FirstUdpPort + 8, FirstHttpPort + 7);
    QVERIFY(exporter.page().contains("talvex_exporter_routers 0"));
    ::kill(pid_t(exporter.tool().process().processId()), signalNumber);
    QVERIFY(exporter.tool().finished());
    QCOMPARE(exporter.tool().process().exitCode(), 0);
#else
    QSKIP("Sends POSIX signals");
#endif
}

void tst_Exporter::processFiguresAreTheSystemsOwn()
{
#ifdef Q_OS_LINUX
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        MISSING_PREREQUISITE("prlimit (util-linux) is not installed");
    const quint16 httpPort = FirstHttpPort + 8;
    ToolProcess exporter(prlimit,
                         { "--nofile=200:300", QStringLiteral(TALVEX_EXPORTER_PATH), "--port",
                           QString::number(FirstUdpPort + 9), "--web.listen-address",
                           QStringLiteral("127.0.0.1:%1").arg(httpPort) });
    QVERIFY2(exporter.waitForErr("serving /metrics"), exporter.err().constData());
    const QString process = QStringLiteral("/proc/%1/").arg(exporter.process().processId());

    // One connection kept open, so that the exporter's descriptors stay as they were
    // while the page was written.
    QTcpSocket scraper;
    scraper.setProxy(QNetworkProxy::NoProxy);
    scraper.connectToHost(QHostAddress::LocalHost, httpPort);
    QVERIFY(scraper.waitForConnected());
    auto scrape = [&scraper] {
        scraper.write(httpRequest("GET", "/metrics"));
        QByteArray response;
        while (!httpResponseComplete(response, true) && scraper.waitForReadyRead(10000))
            response += scraper.readAll();
        return metricSamples(httpBody(response));
    };
    auto openNow = [&process] {
        return QDir(process + "fd")
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .size();
    };
    QHash<QByteArray, QByteArray> samples = scrape();
    QCOMPARE(samples.value("process_max_fds"), QByteArray("200"));
    QTRY_COMPARE((samples = scrape()).value("process_open_fds").toLongLong(), openNow());

    QFile stat(process + "stat");
    QVERIFY(stat.open(QIODevice::ReadOnly));
    // utime and stime, in clock ticks, are the 14th and 15th fields; the name before them
    // is in parentheses.
    const QList<QByteArray> fields = stat.readAll().split(')').constLast().split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    const double statSeconds = (fields.value(12).toLongLong() + fields.value(13).toLongLong())
                               / ticks;
    const double pageSeconds = samples.value("process_cpu_seconds_total").toDouble();
    QVERIFY2(pageSeconds > 0 && qAbs(pageSeconds - statSeconds) <= 2 / ticks,
             qPrintable(QStringLiteral("%1 s on the page, %2 s in stat")
                                .arg(pageSeconds)
                                .arg(statSeconds)));
#else
    QSKIP("Only Linux tells a process's descriptors by /proc");
#endif
}

QTEST_GUILESS_MAIN(tst_Exporter)
#include "tst_exporter.moc"
