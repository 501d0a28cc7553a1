#include "benchtable.h"
#include "exportermetrics.h"
#include "exporteroptions.h"
#include "exporterpages.h"
#include "freshpage.h"
#include "loadphase.h"
#include "pagebytes.h"
#include "reception.h"
#include "residentmemory.h"
#include "routerhistory.h"
#include "routerregistry.h"
#include "routerspage.h"
#include "routerstatus.h"
#include "statusencoder.h"
#include "statusreceiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#endif

// Measures talvex-exporter: in this process the cost of one datagram over the bare socket
// read and the memory per router held; against the real program /metrics latency by
// routers held, the routers page's and its document's latency, memory during a flood of
// new senders and /metrics latency during a UDP flood.

namespace {

constexpr quint16 UdpPort = 26680;
constexpr quint16 HttpPort = 26681;

QByteArray statusDatagram(quint32 uptime)
{
    RouterStatus status;
    status.uptime = uptime;
    status.ssid = QStringLiteral("Talvex-Bench");
    status.state = QStringLiteral("verbunden");
    status.rssi = -60;
    status.noise = -90;
    return encodeStatus(status);
}

QHostAddress loopbackSender(int index)
{
    return QHostAddress(QHostAddress(QStringLiteral("127.20.0.1")).toIPv4Address() + quint32(index));
}

// Sockets bound to distinct loopback addresses, so that every datagram names a router.
class Senders
{
public:
    explicit Senders(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QUdpSocket>();
            socket->setProxy(QNetworkProxy::NoProxy);
            socket->bind(loopbackSender(i), 0);
            m_sockets.push_back(std::move(socket));
        }
    }

    void send(int index, const QByteArray &datagram)
    {
        m_sockets[size_t(index) % m_sockets.size()]->writeDatagram(datagram,
                                                                   QHostAddress::LocalHost,
                                                                   UdpPort);
    }

private:
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
};

void sendOnceFrom(int index, const QByteArray &datagram)
{
    QUdpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.bind(loopbackSender(index), 0);
    socket.writeDatagram(datagram, QHostAddress::LocalHost, UdpPort);
}

// Microseconds per datagram for batches queued before the event loop runs, until
// `handled` has counted all of them.
template<typename Handled>
double microsPerDatagram(Handled handled)
{
    constexpr int routers = 64;
    constexpr int batch = 256;
    constexpr int rounds = 100;
    Senders senders(routers);
    const QByteArray datagram = statusDatagram(1);
    qint64 nanos = 0;
    qint64 expected = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < batch; ++i)
            senders.send(i, datagram);
        expected += batch;
        QElapsedTimer timer;
        timer.start();
        while (handled() < expected)
            QCoreApplication::processEvents();
        nanos += timer.nsecsElapsed();
    }
    return double(nanos) / (rounds * batch) / 1000.0;
}

double qtReadMicros()
{
    QUdpSocket receiver;
    receiver.bind(QHostAddress::AnyIPv4, UdpPort);
    qint64 reads = 0;
    QByteArray buffer;
    QHostAddress sender;
    quint16 senderPort = 0;
    QObject::connect(&receiver, &QUdpSocket::readyRead, [&] {
        while (receiver.hasPendingDatagrams()) {
            buffer.resize(receiver.pendingDatagramSize());
            receiver.readDatagram(buffer.data(), buffer.size(), &sender, &senderPort);
            ++reads;
        }
    });
    return microsPerDatagram([&] { return reads; });
}

// The datagrams read as the tools read them (on Linux a batch a system call), counted and
// nothing else: what the exporter's reception adds to reading is over this.
double bareReadMicros()
{
    StatusReceiver receiver;
    receiver.listen(UdpPort);
    qint64 reads = 0;
    QObject::connect(&receiver, &StatusReceiver::received, [&] { ++reads; });
    return microsPerDatagram([&] { return reads; });
}

// The reception as the exporter runs it, but on this thread: reading, judging, storing
// under its lock and relaying (to no target).
double exporterMicros()
{
    Reception reception(RouterRegistry(64, {}, 300000), UdpPort, {});
    reception.listen(StatusReceiver::DefaultReceiveQueueBytes);
    return microsPerDatagram([&] { return reception.snapshot()->registry.counts().accepted; });
}

// The exporter's own work on a datagram already read: the checks and the registry, over
// 64 routers, without the system calls that dominate the socket figures.
double ownWorkMicros()
{
    constexpr int routers = 64;
    RouterRegistry registry(routers, {}, 300000);
    ReceivedDatagram datagram;
    datagram.bytes = statusDatagram(1);
    QList<QHostAddress> senders;
    for (int i = 0; i < routers; ++i)
        senders.append(loopbackSender(i));
    return medianNanos(5, 1000000,
                       [&](qint64 i) {
                           datagram.sender = senders[i % routers];
                           datagram.verdict = judgeDatagram(datagram.bytes);
                           registry.store(datagram, i);
                       })
           / 1000.0;
}

// What the relay's guard costs for a sender whose port could make the datagram one of
// this machine's own: the question whether the sender is this machine, answered from
// memory for the routers it has seen, or asked of the routing table for a new one. Asking
// sends nothing.
std::pair<double, double> ownAddressNanos()
{
    constexpr int routers = 64;
    QList<QHostAddress> seen;
    for (int i = 0; i < routers; ++i)
        seen.append(QHostAddress(QHostAddress(QStringLiteral("198.51.100.1")).toIPv4Address()
                                 + quint32(i)));
    OwnAddresses remembered;
    const double fromMemory = medianNanos(5, 1000000, [&](qint64 i) {
        remembered.contains(seen[i % routers]);
    });
    OwnAddresses fresh;
    quint32 next = QHostAddress(QStringLiteral("10.0.0.1")).toIPv4Address();
    const double asked = medianNanos(5, 20000,
                                     [&](qint64) { fresh.contains(QHostAddress(next++)); });
    return { fromMemory, asked };
}

// A keep-alive HTTP client, as Prometheus scrapes.
class Scraper
{
public:
    Scraper()
    {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        m_socket.connectToHost(QHostAddress::LocalHost, HttpPort);
        m_socket.waitForConnected();
    }

    // The page at `path`, and in `nanos` how long it took; `fields` are further request
    // header lines. wireBytes() tells how many bytes the answer took.
    QByteArray get(qint64 *nanos = nullptr, const QByteArray &path = "/metrics",
                   const QByteArray &fields = {})
    {
        QElapsedTimer timer;
        timer.start();
        m_socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n");
        QByteArray response;
        qsizetype headerEnd = -1;
        qint64 length = -1;
        while (m_socket.waitForReadyRead(10000)) {
            response += m_socket.readAll();
            if (headerEnd < 0 && (headerEnd = response.indexOf("\r\n\r\n")) >= 0) {
                const qsizetype field = response.toLower().indexOf("content-length:");
                length = response.mid(field + 15, response.indexOf('\r', field) - field - 15)
                                 .trimmed()
                                 .toLongLong();
            }
            if (headerEnd >= 0 && response.size() - headerEnd - 4 >= length)
                break;
        }
        if (nanos)
            *nanos = timer.nsecsElapsed();
        m_wireBytes = response.size();
        return response.mid(headerEnd + 4);
    }

    qint64 wireBytes() const { return m_wireBytes; }

    qint64 sample(const QByteArray &series)
    {
        const QByteArray page = get();
        const qsizetype at = page.indexOf('\n' + series + ' ');
        return at < 0 ? -1 : page.mid(at + series.size() + 2, 20).split('\n').first().toLongLong();
    }

private:
    QTcpSocket m_socket;
    qint64 m_wireBytes = 0;
};

class ExporterRun
{
public:
    explicit ExporterRun(int maxRouters, const QStringList &extra = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.start(QStringLiteral(TALVEX_EXPORTER_PATH),
                        QStringList { "--port", QString::number(UdpPort), "--web.listen-address",
                                      QStringLiteral("127.0.0.1:%1").arg(HttpPort), "--max-routers",
                                      QString::number(maxRouters) }
                                + extra);
        m_process.setReadChannel(QProcess::StandardError);
        QByteArray said;
        while (!said.contains("serving /metrics") && m_process.waitForReadyRead(10000))
            said += m_process.readAll();
    }

    ~ExporterRun()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// Sends once from each of `count` new senders from `first` on, then waits until the
// exporter has taken, turned away or lost all of them.
void floodSenders(Scraper &scraper, int first, int count)
{
    const QByteArray datagram = statusDatagram(1);
    const qint64 before
            = scraper.sample("talvex_exporter_datagrams_accepted_total")
              + scraper.sample("talvex_exporter_datagrams_ignored_total{reason=\"router_limit\"}")
              + scraper.sample("talvex_exporter_datagrams_dropped_total");
    for (int i = first; i < first + count; ++i)
        sendOnceFrom(i, datagram);
    for (int wait = 0; wait < 200; ++wait) {
        const qint64 now
                = scraper.sample("talvex_exporter_datagrams_accepted_total")
                  + scraper.sample(
                          "talvex_exporter_datagrams_ignored_total{reason=\"router_limit\"}")
                  + scraper.sample("talvex_exporter_datagrams_dropped_total");
        if (now - before >= count)
            return;
        QThread::msleep(20);
    }
}

struct Latency
{
    double p50;
    double p99;
    double max;
};

Latency latencyMillis(std::vector<double> nanos)
{
    std::sort(nanos.begin(), nanos.end());
    return { nanos[nanos.size() / 2] / 1e6, nanos[size_t(double(nanos.size()) * 0.99)] / 1e6,
             nanos.back() / 1e6 };
}

Latency latencyOf(Scraper &scraper, const QByteArray &path, int scrapes = 500)
{
    std::vector<double> nanos;
    for (int i = 0; i < scrapes; ++i) {
        qint64 elapsed = 0;
        scraper.get(&elapsed, path);
        nanos.push_back(double(elapsed));
    }
    return latencyMillis(nanos);
}

Latency metricsLatency(int routers)
{
    ExporterRun exporter(routers);
    Scraper scraper;
    // A flood from thousands of new senders overflows the receive queue; those lost send
    // again, as a router would a second later.
    for (int round = 0; round < 10 && scraper.sample("talvex_exporter_routers") < routers; ++round)
        floodSenders(scraper, 0, routers);
    // Fewer scrapes of large pages, which take longer each.
    return latencyOf(scraper, "/metrics", routers > 1024 ? 100 : 500);
}

// The routers page and its document as large as they get: every router's histories full,
// with rates and SNRs that differ from datagram to datagram.
constexpr int LongestHistory = 121;

QByteArray changingDatagram(int round)
{
    RouterStatus status;
    status.ssid = QStringLiteral("Talvex-Bench");
    status.state = QStringLiteral("verbunden");
    status.rssi = -50 - round % 30;
    status.noise = -92;
    status.currentRxRate = quint32(150000 + 997 * round);
    status.currentTxRate = quint32(30000 + 31 * round);
    return encodeStatus(status);
}

// The writers alone, in this process, so that neither HTTP nor the machine's other load
// on the sockets is in the figures.
std::pair<double, double> routersPageRenderMillis(int routers, int repetitions = 20)
{
    RouterRegistry registry(routers, {}, 300000);
    ReceivedDatagram datagram;
    for (int round = 0; round < LongestHistory; ++round) {
        datagram.bytes = changingDatagram(round);
        datagram.verdict = judgeDatagram(datagram.bytes);
        for (int i = 0; i < routers; ++i) {
            datagram.sender = loopbackSender(i);
            registry.store(datagram, 0);
        }
    }
    const PageStamp stamp { QStringLiteral("bench"), 0 };
    return { medianNanos(5, repetitions, [&](qint64) { renderRoutersPage(registry, stamp); }) / 1e6,
             medianNanos(5, repetitions, [&](qint64) { renderRoutersJson(registry, stamp); })
                     / 1e6 };
}

std::pair<Latency, Latency> routersPageLatency(int routers)
{
    ExporterRun exporter(routers);
    Scraper scraper;
    Senders senders(routers);
    for (int round = 0; round < LongestHistory; ++round) {
        const QByteArray datagram = changingDatagram(round);
        for (int i = 0; i < routers; ++i)
            senders.send(i, datagram);
        // Round by round, so that the socket's queue never overflows.
        for (int wait = 0; wait < 200; ++wait) {
            if (scraper.sample("talvex_exporter_datagrams_accepted_total")
                >= qint64(routers) * (round + 1))
                break;
            QThread::msleep(5);
        }
    }
    return { latencyOf(scraper, "/"), latencyOf(scraper, "/api/routers") };
}

// Idle connections from one loopback address: as many as it asks for, as long as the
// exporter lets it keep them.
class IdlePeer
{
public:
    IdlePeer(const QHostAddress &address, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setProxy(QNetworkProxy::NoProxy);
            socket->bind(address, 0);
            socket->connectToHost(QHostAddress::LocalHost, HttpPort);
            // Past the system's first resend of a connection request that a full listen
            // queue dropped, which comes after a second.
            socket->waitForConnected(5000);
            m_sockets.push_back(std::move(socket));
        }
        QCoreApplication::processEvents();
    }

    int open() const
    {
        return int(std::count_if(m_sockets.begin(), m_sockets.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        }));
    }

    // The system completes connections before the exporter accepts them; those beyond its
    // caps it closes as it gets to them. Waits until it has, so that what follows meets a
    // peer that holds its connections, not one still being turned away.
    int settle()
    {
        int before = -1;
        for (int poll = 0; poll < 250 && open() != before; ++poll) {
            before = open();
            QThread::msleep(20);
            QCoreApplication::processEvents();
        }
        return open();
    }

private:
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
};

struct IdlePeerScrape
{
    std::vector<double> alone;
    std::vector<double> beside;
    int held = 0;
};

// The peer that holds connections, in a process of its own, as another machine would be:
// with its thousand sockets, most of them turned away, in the scraper's process, the
// scraper's p99 rose by more than it did beside this process. Its first line of output is
// how many connections it holds; it lets them go when its input closes.
class IdlePeerProcess
{
public:
    IdlePeerProcess(const QString &address, int count)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        { QStringLiteral("hold-idle"), address, QString::number(count) });
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
        }
        m_held = m_process.readLine().trimmed().toInt();
    }

    ~IdlePeerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished())
            m_process.kill();
    }

    int held() const { return m_held; }

private:
    QProcess m_process;
    int m_held = 0;
};

// The child's side of IdlePeerProcess.
int holdIdle(const QStringList &arguments)
{
    IdlePeer peer(QHostAddress(arguments.value(2)), arguments.value(3).toInt());
    std::printf("%d\n", peer.settle());
    std::fflush(stdout);
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readAll();
    return 0;
}

// /metrics from a scraper of its own, alone and while another peer holds all the
// connections it can get at the default caps: p99s of sub-millisecond answers move with
// the machine's moment, so the two alternate round by round, each from a fresh connection.
// A p99 of 200 scrapes, their second slowest, moved by half between runs.
IdlePeerScrape metricsBesideAnIdlePeer()
{
    constexpr int Rounds = 21;
    constexpr int ScrapesPerRound = 1000;
    ExporterRun exporter(64);
    Scraper warmUp;
    floodSenders(warmUp, 0, 64);
    IdlePeerScrape result;
    const auto alone = [&] {
        Scraper lone;
        result.alone.push_back(latencyOf(lone, "/metrics", ScrapesPerRound).p99);
    };
    const auto beside = [&] {
        IdlePeerProcess greedy(QStringLiteral("127.0.0.50"), 1000);
        result.held = greedy.held();
        Scraper scraper;
        result.beside.push_back(latencyOf(scraper, "/metrics", ScrapesPerRound).p99);
    };
    for (int round = 0; round < Rounds; ++round) {
        if (round % 2 == 0) {
            alone();
            beside();
        } else {
            beside();
            alone();
        }
    }
    return result;
}

#ifdef Q_OS_LINUX
// The processor time of the process's threads (the one named `named`, or all), from the scheduler's nanosecond counts: the clock ticks in /proc/PID/stat are 10 ms,
// longer than most scrapes.
double cpuSeconds(qint64 pid, const QByteArray &named = {})
{
    double nanos = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!named.isEmpty()
            && (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != named))
            continue;
        QFile schedstat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            nanos += schedstat.readAll().split(' ').value(0).toDouble();
    }
    return nanos / 1e9;
}

// The exporter's CPU time per second of 64 datagrams a second from 64 routers, in percent
// of a core.
double cpuPercentAt64PerSecond(qint64 pid)
{
    constexpr int seconds = 5;
    Senders senders(64);
    const QByteArray datagram = statusDatagram(3);
    const double before = cpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 64 * seconds; ++i) {
        senders.send(i, datagram);
        const qint64 due = qint64(i + 1) * 1000 / 64;
        if (due > clock.elapsed())
            QThread::msleep(ulong(due - clock.elapsed()));
    }
    return (cpuSeconds(pid) - before) / (clock.elapsed() / 1000.0) * 100.0;
}

std::pair<double, double> cpuWithIdleConnections()
{
    // Room for a thousand connections on both sides.
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ExporterRun exporter(64, { "--http-max-connections", "2000", "--http-max-per-peer", "2000",
                               "--http-header-timeout", "3600", "--http-idle-timeout", "3600" });
    Scraper scraper;
    floodSenders(scraper, 0, 64);
    const double without = cpuPercentAt64PerSecond(exporter.pid());
    IdlePeer idle(QHostAddress(QStringLiteral("127.0.0.60")), 1000);
    const double with = cpuPercentAt64PerSecond(exporter.pid());
    if (idle.open() != 1000)
        std::fprintf(stderr, "only %d idle connections held\n", idle.open());
    return { without, with };
}
#endif

// A router's datagram with values of its own, as a fleet's differ: counters, rates,
// uptime, signal and channel, drawn from `index`. A page of routers that all send the
// same would compress better than any real one.
QByteArray variedDatagram(int index)
{
    QRandomGenerator random(quint32(index) + 1);
    RouterStatus status;
    status.ssid = QStringLiteral("Talvex-%1").arg(index % 97);
    status.bssid = QStringLiteral("02:00:00:%1:%2:%3")
                           .arg(index >> 16 & 0xff, 2, 16, QLatin1Char('0'))
                           .arg(index >> 8 & 0xff, 2, 16, QLatin1Char('0'))
                           .arg(index & 0xff, 2, 16, QLatin1Char('0'));
    status.state = QStringLiteral("verbunden");
    status.publicIP = QStringLiteral("198.51.%1.%2").arg(index / 250 % 250).arg(index % 250 + 1);
    status.uptime = random.bounded(10000000u);
    status.totalrxbytes = random.generate64() >> 24;
    status.totaltxbytes = random.generate64() >> 26;
    status.unbilledrxbytes = status.totalrxbytes / 3;
    status.unbilledtxbytes = status.totaltxbytes / 3;
    status.openrxbytes = random.generate() >> 4;
    status.opentxbytes = random.generate() >> 6;
    status.currentRxRate = random.bounded(400000u);
    status.currentTxRate = random.bounded(60000u);
    status.channel = int(random.bounded(1u, 14u));
    status.rssi = -40 - int(random.bounded(50u));
    status.noise = -85 - int(random.bounded(15u));
    status.rate = int(random.bounded(1000u, 300000u));
    return encodeStatus(status);
}

// `routers` that each sent a datagram of their own.
ReceptionSnapshot variedRouters(int routers)
{
    RouterRegistry registry(routers, {}, 300000);
    ReceivedDatagram datagram;
    for (int i = 0; i < routers; ++i) {
        datagram.bytes = variedDatagram(i);
        datagram.verdict = judgeDatagram(datagram.bytes);
        datagram.sender = loopbackSender(i);
        registry.store(datagram, 0);
    }
    return { registry, {}, {} };
}

// The processor time this thread spends in `body`, in nanoseconds; the wall time where
// the system has no clock for a thread's time.
template<typename Body>
double cpuNanosOf(Body body)
{
#ifdef Q_OS_LINUX
    timespec start {};
    timespec end {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    body();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) * 1e9 + double(end.tv_nsec - start.tv_nsec);
#else
    QElapsedTimer timer;
    timer.start();
    body();
    return double(timer.nsecsElapsed());
#endif
}

// What compressing a written metrics page costs and saves, in this process, at the level
// the exporter uses and at zlib's default.
void printCompressionRows(int routers)
{
    const ReceptionSnapshot snapshot = variedRouters(routers);
    // Writing, compressing at level 1 and at level 6 in turns, the ratios from each round's.
    constexpr int Rounds = 15;
    QByteArray page;
    QByteArray compressed;
    QByteArray atDefault;
    std::vector<double> writeMs;
    std::vector<double> level1Ms;
    std::vector<double> level6Ms;
    for (int round = 0; round < Rounds; ++round) {
        writeMs.push_back(cpuNanosOf([&] { page = renderMetricsPage(snapshot, {}); }) / 1e6);
        level1Ms.push_back(cpuNanosOf([&] { compressed = gzipCompressed(page); }) / 1e6);
        level6Ms.push_back(cpuNanosOf([&] { atDefault = gzipCompressed(page, 6); }) / 1e6);
    }
    const QString row = QStringLiteral("gzip, %1 routers: ").arg(routers);
    printRow(row + QStringLiteral("page plain"), page.size() / 1024.0, QStringLiteral("KiB"));
    printRow(row + QStringLiteral("page compressed (level %1)").arg(GzipLevel),
             compressed.size() / 1024.0, QStringLiteral("KiB"), page.size() / 1024.0);
    printRow(row + QStringLiteral("writing the page, CPU (in process)"), median(writeMs),
             QStringLiteral("ms"));
    printRow(row + QStringLiteral("compressing it once, CPU (in process)"), median(level1Ms),
             QStringLiteral("ms"), pairedRatio(level1Ms, writeMs));
    printRow(row + QStringLiteral("at zlib's default level 6: compressed"),
             atDefault.size() / 1024.0, QStringLiteral("KiB"), compressed.size() / 1024.0);
    printRow(row + QStringLiteral("at zlib's default level 6: CPU"), median(level6Ms),
             QStringLiteral("ms"), pairedRatio(level6Ms, level1Ms));
}

// /metrics scraped plain and gzip-compressed, one kind after the other, against the real
// program holding `routers` that each send a datagram of their own.
void printScrapeRows(int routers)
{
    ExporterRun exporter(routers);
    Scraper plain;
    Scraper gzip;
    const QByteArray acceptGzip = "Accept-Encoding: gzip\r\n";
    Senders senders(routers);
    for (int round = 0; round < 10 && plain.sample("talvex_exporter_routers") < routers; ++round) {
        for (int i = 0; i < routers; ++i)
            senders.send(i, variedDatagram(i));
        QThread::msleep(200);
    }
    const QString row = QStringLiteral("GET /metrics, %1 routers, ").arg(routers);

    // Page by page as Prometheus asks, once a scrape interval: each scrape finds the page
    // written a second before or longer ago, so it is written (and compressed) for it.
    constexpr int pairs = 12;
    std::vector<double> plainMs;
    std::vector<double> gzipMs;
    std::vector<double> plainCpu;
    std::vector<double> gzipCpu;
    qint64 plainWire = 0;
    qint64 gzipWire = 0;
    for (int i = 0; i < 2 * pairs; ++i) {
        QThread::msleep(Freshness::ClockMs + 50);
        const bool compressed = i % 2 == 1;
        Scraper &scraper = compressed ? gzip : plain;
#ifdef Q_OS_LINUX
        const double cpuBefore = cpuSeconds(exporter.pid());
#endif
        qint64 nanos = 0;
        scraper.get(&nanos, "/metrics", compressed ? acceptGzip : QByteArray());
        (compressed ? gzipMs : plainMs).push_back(nanos / 1e6);
        (compressed ? gzipWire : plainWire) = scraper.wireBytes();
#ifdef Q_OS_LINUX
        (compressed ? gzipCpu : plainCpu).push_back((cpuSeconds(exporter.pid()) - cpuBefore) * 1e3);
#endif
    }
    printRow(row + QStringLiteral("bytes on the wire, plain"), plainWire / 1024.0,
             QStringLiteral("KiB"));
    printRow(row + QStringLiteral("bytes on the wire, gzip"), gzipWire / 1024.0,
             QStringLiteral("KiB"), plainWire / 1024.0);
    printRow(row + QStringLiteral("fresh page, plain: median"), median(plainMs),
             QStringLiteral("ms"));
    printRow(row + QStringLiteral("fresh page, gzip: median"), median(gzipMs), QStringLiteral("ms"),
             pairedRatio(gzipMs, plainMs));
#ifdef Q_OS_LINUX
    printRow(row + QStringLiteral("fresh page, plain: exporter CPU"), median(plainCpu),
             QStringLiteral("ms"));
    printRow(row + QStringLiteral("fresh page, gzip: exporter CPU"), median(gzipCpu),
             QStringLiteral("ms"), pairedRatio(gzipCpu, plainCpu));
#endif

    // Within a second, as many clients asking at once would: the page is written and
    // compressed once, and sent as it is to every one.
    std::vector<double> plainReused;
    std::vector<double> gzipReused;
    for (int i = 0; i < (routers > 1024 ? 100 : 500); ++i) {
        qint64 nanos = 0;
        plain.get(&nanos);
        plainReused.push_back(nanos / 1e6);
        gzip.get(&nanos, "/metrics", acceptGzip);
        gzipReused.push_back(nanos / 1e6);
    }
    printRow(row + QStringLiteral("page reused, plain: median"), median(plainReused),
             QStringLiteral("ms"));
    printRow(row + QStringLiteral("page reused, gzip: median"), median(gzipReused),
             QStringLiteral("ms"), pairedRatio(gzipReused, plainReused));
}

void printGzipRows()
{
    for (const int routers : { 64, 1000, int(MaxRoutersBound) })
        printCompressionRows(routers);
    for (const int routers : { 64, 1000, int(MaxRoutersBound) })
        printScrapeRows(routers);
}

struct Page
{
    double mebibytes;
    double millis;
};

// The page for `routers` held, written in this process: the time the event loop is busy
// with it, in which the exporter reads no datagram.
Page pageWithRouters(int routers)
{
    RouterRegistry registry(routers, {}, 300000);
    ReceivedDatagram datagram;
    datagram.bytes = statusDatagram(1);
    datagram.verdict = judgeDatagram(datagram.bytes);
    for (int i = 0; i < routers; ++i) {
        datagram.sender = loopbackSender(i);
        registry.store(datagram, 0);
    }
    const ReceptionSnapshot snapshot { registry, {}, {} };
    qsizetype bytes = 0;
    const double nanos = medianNanos(5, 1, [&](qint64) {
        bytes = renderMetricsPage(snapshot, {}).size();
    });
    return { double(bytes) / 1048576.0, nanos / 1e6 };
}

// In this process, so that no page written for a scrape lingers in the figure.
double bytesPerRouter()
{
    constexpr int routers = 100000;
    RouterRegistry registry(routers, {}, 300000);
    ReceivedDatagram datagram;
    datagram.bytes = statusDatagram(1);
    datagram.verdict = judgeDatagram(datagram.bytes);
    const qint64 before = residentMemoryBytes().value_or(0);
    for (int i = 0; i < routers; ++i) {
        datagram.sender = loopbackSender(i);
        registry.store(datagram, 0);
    }
    return double(residentMemoryBytes().value_or(0) - before) / routers;
}

std::pair<double, double> floodMemoryMiB()
{
    ExporterRun exporter(64);
    Scraper scraper;
    floodSenders(scraper, 0, 10000);
    const qint64 warm = scraper.sample("process_resident_memory_bytes");
    floodSenders(scraper, 10000, 90000);
    const qint64 after = scraper.sample("process_resident_memory_bytes");
    return { warm / 1048576.0, after / 1048576.0 };
}

struct FloodScrape
{
    Latency latency;
    double sentPerSecond;
    double takenPerSecond;
};

FloodScrape metricsDuringFlood()
{
    constexpr double seconds = 5.0;
    ExporterRun exporter(64);
    Scraper scraper;
    floodSenders(scraper, 0, 64);
    const qint64 takenBefore = scraper.sample("talvex_exporter_datagrams_accepted_total");
    std::atomic<bool> done = false;
    std::atomic<qint64> sent = 0;
    std::thread sender([&] {
        Senders senders(64);
        const QByteArray datagram = statusDatagram(2);
        QElapsedTimer running;
        running.start();
        for (int i = 0; !running.hasExpired(qint64(seconds * 1000)); ++i) {
            senders.send(i, datagram);
            ++sent;
        }
        done = true;
    });
    std::vector<double> nanos;
    while (!done) {
        qint64 elapsed = 0;
        scraper.get(&elapsed);
        nanos.push_back(double(elapsed));
        QThread::msleep(10);
    }
    sender.join();
    const qint64 taken = scraper.sample("talvex_exporter_datagrams_accepted_total") - takenBefore;
    return { latencyMillis(nanos), sent / seconds, taken / seconds };
}

// The quiet peer's scrapes and what the exporter took, under each shape of load that one
// busy peer can bring within its caps, with the receive queue a stock system grants.
class LoadPhases
{
public:
    LoadPhases()
    {
        m_setup.udpPort = UdpPort;
        m_setup.httpPort = HttpPort;
        m_setup.loadMs = 8000;
        // About 300 scrapes a phase, so that the p99 is not simply the slowest one: with
        // one every 250 ms it was the first, which makes the quiet peer's connection (for
        // TLS, its handshake) while the load's clients start.
        m_setup.scrapeEveryMs = 25;
        m_setup.wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
        m_setup.openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        m_ready = !m_setup.wrk.isEmpty() && !m_setup.openssl.isEmpty()
                  && LoadPhase::makeTlsFiles(m_folder.path(), m_setup);
    }

    bool available() const { return m_ready; }

    void printRows()
    {
        using LoadPhase::Client;
        struct Row
        {
            Client client;
            QByteArray path;
            QByteArray quietPath;
            int onlyAt; // routers; 0: at every size
        };
        const Row rows[] = {
            { Client::Pages, "/api/routers", "/metrics", 0 },
            { Client::Pages, "/", "/metrics", 0 },
            { Client::Pages, "/metrics", "/metrics", 0 },
            { Client::TlsHandshakes, {}, "/metrics", 0 },
            // A probe, which should never wait for a page.
            { Client::Pages, "/api/routers", "/-/healthy", int(MaxRoutersBound) },
        };
        for (const int routers : { 64, 1000, int(MaxRoutersBound) }) {
            for (const Row &shape : rows) {
                if (shape.onlyAt != 0 && shape.onlyAt != routers)
                    continue;
                const LoadPhase::Outcome outcome = LoadPhase::run({ routers, shape.client,
                                                                    shape.path, shape.quietPath },
                                                                  m_setup);
                const QString load = shape.client == Client::Pages
                                             ? QStringLiteral("8 conns on %1")
                                                       .arg(QString::fromLatin1(shape.path))
                                             : QStringLiteral("4 TLS handshakers");
                const QString row = QStringLiteral("%1 routers, %2: ").arg(routers).arg(load);
                const double taken = outcome.sent > 0 ? double(outcome.accepted) / outcome.sent : 0;
                if (routers == 64)
                    printRow(row + QStringLiteral("taken of sent"), taken, QString());
                else
                    printRow(row + QStringLiteral("taken of sent"), taken, QString(), 0,
                             Target { Target::Figure, Target::AtLeast, 1.0 });
                std::vector<double> nanos;
                int refused = 0;
                for (const LoadPhase::PeerScraper::Answer &answer : outcome.answers) {
                    nanos.push_back(answer.status == 200 ? double(answer.ms) * 1e6 : 1e12);
                    refused += answer.status == 200 ? 0 : 1;
                }
                const double p99 = latencyMillis(nanos).p99;
                const QString p99Row = row
                                       + QStringLiteral("other peer's %1 p99 (%2 refused)")
                                                 .arg(QString::fromLatin1(shape.quietPath))
                                                 .arg(refused);
                if (shape.quietPath != "/metrics" || routers == 64)
                    printRow(p99Row, p99, QStringLiteral("ms"), 0, figureAtMost(5));
                else
                    printRow(p99Row, p99, QStringLiteral("ms"), 0, figureAtMost(50));
            }
        }
    }

private:
    QTemporaryDir m_folder;
    LoadPhase::Setup m_setup;
    bool m_ready = false;
};

#ifdef Q_OS_LINUX
// The exporter's CPU time per second with 1,000 routers sending once a second each and
// no HTTP client, in percent of a core.
double cpuPercentAt1000Routers()
{
    constexpr int seconds = 10;
    ExporterRun exporter(1000);
    RouterFleet fleet(1000, UdpPort, statusDatagram(4));
    fleet.start();
    QThread::sleep(2);
    const double before = cpuSeconds(exporter.pid());
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    const double used = cpuSeconds(exporter.pid()) - before;
    return used / (clock.elapsed() / 1000.0) * 100.0;
}
#endif

// False, with a line saying why, where wrk or openssl is missing.
#ifdef Q_OS_LINUX
// A router that sends a datagram every EveryMs from an address of its own, its uptime
// counting them, and keeps when it sent each: the uptime a page shows for it tells which
// of them the page holds, and so how old the page is.
class ProbeRouter
{
public:
    static constexpr int EveryMs = 5;

    ProbeRouter() : m_sentNs(size_t(120 * 1000 / EveryMs))
    {
        m_clock.start();
        m_thread = std::thread([this] { run(); });
    }

    ~ProbeRouter()
    {
        m_running = false;
        m_thread.join();
    }

    static QByteArray address() { return "127.29.0.1"; }
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

    // How long before `askedNs` the first datagram that a page showing `uptime` lacks was
    // sent: 0 for a page that holds every one sent before it was asked for.
    qint64 ageNs(qint64 uptime, qint64 askedNs) const
    {
        const qint64 missing = uptime + 1;
        if (missing > m_sent.load(std::memory_order_acquire))
            return 0;
        return qMax<qint64>(0, askedNs - m_sentNs[size_t(missing)]);
    }

private:
    void run()
    {
        QUdpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.bind(QHostAddress(QString::fromLatin1(address())), 0);
        for (quint32 uptime = 1; m_running && uptime < m_sentNs.size(); ++uptime) {
            m_sentNs[uptime] = m_clock.nsecsElapsed();
            socket.writeDatagram(statusDatagram(uptime), QHostAddress::LocalHost, UdpPort);
            m_sent.store(uptime, std::memory_order_release);
            QThread::msleep(EveryMs);
        }
    }

    QElapsedTimer m_clock;
    std::vector<qint64> m_sentNs;
    std::atomic<qint64> m_sent = 0;
    std::atomic<bool> m_running = true;
    std::thread m_thread;
};

// The probe's uptime on a page: /metrics, or /api/routers; -1 where it is not there.
qint64 probeUptime(const QByteArray &page)
{
    const QByteArray router = ProbeRouter::address();
    const QByteArray series = "talvex_router_uptime_seconds{router=\"" + router + "\"} ";
    qsizetype at = page.indexOf(series);
    if (at >= 0)
        return page.mid(at + series.size(), 12).split('\n').first().toLongLong();
    at = page.indexOf("\"address\":\"" + router + '"');
    const QByteArray field = "\"uptime_seconds\":";
    at = at < 0 ? -1 : page.indexOf(field, at);
    return at < 0 ? -1 : page.mid(at + field.size(), 12).split(',').first().toLongLong();
}

// The reception thread's processor time with `routers` sending once a second each and no
// HTTP client, in percent of a core.
double receptionCpuPercent(int routers)
{
    constexpr int seconds = 10;
    ExporterRun exporter(routers);
    RouterFleet fleet(routers, UdpPort, statusDatagram(4));
    fleet.start();
    QThread::sleep(2);
    const double before = cpuSeconds(exporter.pid(), "reception");
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    return (cpuSeconds(exporter.pid(), "reception") - before) / (clock.elapsed() / 1000.0) * 100.0;
}

// A scraper that asks for each dynamic page back to back, with `routers` sending once a
// second and the probe among them: how old the pages it gets are, and the processor time
// that writing them takes on the page's own thread.
void printFreshnessRows(int routers)
{
    constexpr int scrapeMs = 5000;
    ExporterRun exporter(routers);
    RouterFleet fleet(routers - 1, UdpPort, statusDatagram(4));
    fleet.start();
    ProbeRouter probe;
    Scraper scraper;
    for (int wait = 0; wait < 100 && scraper.sample("talvex_exporter_routers") < routers; ++wait)
        QThread::msleep(100);
    const std::pair<QByteArray, QByteArray> pages[] = {
        { "/metrics", "page /metrics" },
        { "/api/routers", "page /api" },
        { "/", "page /" },
    };
    for (const auto &[path, thread] : pages) {
        std::vector<double> agesNs;
        int holdingAll = 0;
        const double cpuBefore = cpuSeconds(exporter.pid(), thread);
        QElapsedTimer scraping;
        scraping.start();
        while (!scraping.hasExpired(scrapeMs)) {
            const qint64 askedNs = probe.nowNs();
            const qint64 uptime = probeUptime(scraper.get(nullptr, path));
            if (uptime < 0)
                continue;
            agesNs.push_back(double(probe.ageNs(uptime, askedNs)));
            // A datagram sent less than a millisecond before may still be on its way.
            holdingAll += agesNs.back() <= 1e6 ? 1 : 0;
        }
        const double cpuPercent = (cpuSeconds(exporter.pid(), thread) - cpuBefore)
                                  / (scraping.elapsed() / 1000.0) * 100.0;
        const QString row = QStringLiteral("%1 routers, GET %2 back to back: ")
                                    .arg(routers)
                                    .arg(QString::fromLatin1(path));
        // A quarter of a core, and the quarter second in reserve over the time measured.
        printRow(row + QStringLiteral("writing it, CPU"), cpuPercent, QStringLiteral("% of a core"),
                 0, figureAtMost(25.0 + 100.0 * 250 / scrapeMs));
        if (agesNs.empty())
            continue;
        const Latency age = latencyMillis(agesNs);
        printRow(row + QStringLiteral("pages holding every datagram sent before"),
                 double(holdingAll) / double(agesNs.size()), QString());
        printRow(row + QStringLiteral("age of the page: p99"), age.p99, QStringLiteral("ms"));
        printRow(row + QStringLiteral("age of the page: most"), age.max, QStringLiteral("ms"), 0,
                 figureAtMost(1000));
    }
}
#endif

bool printLoadPhaseRows()
{
    LoadPhases loadPhases;
    if (!loadPhases.available()) {
        std::fprintf(stderr, "wrk or openssl missing: no load phases\n");
        return false;
    }
    loadPhases.printRows();
    return true;
}

void printIdlePeerRows()
{
    const IdlePeerScrape idlePeer = metricsBesideAnIdlePeer();
    printRow(QStringLiteral("GET /metrics, 64 routers, alone: p99, median of rounds"),
             median(idlePeer.alone), QStringLiteral("ms"));
    printRow(QStringLiteral("GET /metrics beside a peer holding %1 idle: p99").arg(idlePeer.held),
             median(idlePeer.beside), QStringLiteral("ms"),
             pairedRatio(idlePeer.beside, idlePeer.alone), ratioAtMost(1.5));
}

// What a datagram costs, against a bare socket read, and GET /metrics by the routers held.
void printDatagramAndScrapeRows()
{
    // Alternating runs, median of each: the machine's other load shifts single runs.
    std::vector<double> qtRuns;
    std::vector<double> bareRuns;
    std::vector<double> exporterRuns;
    for (int run = 0; run < 5; ++run) {
        qtRuns.push_back(qtReadMicros());
        bareRuns.push_back(bareReadMicros());
        exporterRuns.push_back(exporterMicros());
    }
    const double qt = median(qtRuns);
    const double bare = median(bareRuns);
    const double exporter = median(exporterRuns);
    printRow(QStringLiteral("per datagram: read through Qt's socket (64 senders)"), qt,
             QStringLiteral("µs"));
    printRow(QStringLiteral("per datagram: bare read as the tools read (64 senders)"), bare,
             QStringLiteral("µs"), qt);
    printRow(QStringLiteral("per datagram: exporter reception and registry"), exporter,
             QStringLiteral("µs"), bare);
    printRow(QStringLiteral("per datagram: exporter over the bare read"), exporter - bare,
             QStringLiteral("µs"), 0, figureAtMost(2.0));
    printRow(QStringLiteral("per datagram: exporter's own work, socket aside"), ownWorkMicros(),
             QStringLiteral("µs"));
    const auto [fromMemory, asked] = ownAddressNanos();
    printRow(QStringLiteral("relay guard: own address? asked of the routing table"), asked,
             QStringLiteral("ns"));
    printRow(QStringLiteral("relay guard: the same, from memory (64 senders)"), fromMemory,
             QStringLiteral("ns"), asked, ratioAtMost(0.1));

    double p99At64 = 0;
    for (const int routers : { 64, 256, 1024, int(MaxRoutersBound) }) {
        const Latency latency = metricsLatency(routers);
        if (routers == 64)
            p99At64 = latency.p99;
        printRow(QStringLiteral("GET /metrics, %1 routers: median").arg(routers), latency.p50,
                 QStringLiteral("ms"));
        const QString p99 = QStringLiteral("GET /metrics, %1 routers: p99").arg(routers);
        if (routers == 64)
            printRow(p99, latency.p99, QStringLiteral("ms"), 0, figureAtMost(5.0));
        else
            printRow(p99, latency.p99, QStringLiteral("ms"), p99At64);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // "gzip": only the rows of compressed scrapes; "idle-peer": only those beside a peer
    // that holds idle connections; "hold-idle ADDRESS COUNT": that peer; "load": the load
    // phases; "freshness": how old the pages are and what writing them costs; "reception":
    // the reception thread's processor time at the bound; "scrape": a datagram's cost and
    // GET /metrics by the routers held.
    const QString only = app.arguments().value(1);
    if (only == QLatin1String("gzip")) {
        printGzipRows();
        return 0;
    }
    if (only == QLatin1String("hold-idle"))
        return holdIdle(app.arguments());
    if (only == QLatin1String("idle-peer")) {
        printIdlePeerRows();
        return 0;
    }
    if (only == QLatin1String("load"))
        return printLoadPhaseRows() ? 0 : 1;
    if (only == QLatin1String("scrape")) {
        printDatagramAndScrapeRows();
        return 0;
    }
#ifdef Q_OS_LINUX
    if (only == QLatin1String("freshness")) {
        for (const int routers : { 64, 1000, int(MaxRoutersBound) })
            printFreshnessRows(routers);
        return 0;
    }
    if (only == QLatin1String("reception")) {
        printRow(QStringLiteral("reception thread, %1 routers at 1 datagram/s").arg(MaxRoutersBound),
                 receptionCpuPercent(int(MaxRoutersBound)), QStringLiteral("% of a core"));
        return 0;
    }
#endif

    printDatagramAndScrapeRows();

    printGzipRows();

    const auto [pageRender, jsonRender] = routersPageRenderMillis(64);
    printRow(QStringLiteral("writing /, 64 routers, full histories, in process"), pageRender,
             QStringLiteral("ms"));
    printRow(QStringLiteral("writing /api/routers, the same"), jsonRender, QStringLiteral("ms"));
    const auto [page, json] = routersPageLatency(64);
    for (const auto &[path, latency] :
         { std::pair { "/", page }, std::pair { "/api/routers", json } }) {
        const QString row = QStringLiteral("GET %1, 64 routers, full histories: ").arg(path);
        printRow(row + QStringLiteral("median"), latency.p50, QStringLiteral("ms"));
        printRow(row + QStringLiteral("p99"), latency.p99, QStringLiteral("ms"), 0,
                 figureAtMost(5.0));
    }

    printIdlePeerRows();
#ifdef Q_OS_LINUX
    const auto [cpuAlone, cpuIdle] = cpuWithIdleConnections();
    printRow(QStringLiteral("CPU at 64 datagrams/s, no idle connection"), cpuAlone,
             QStringLiteral("% of a core"));
    printRow(QStringLiteral("CPU at 64 datagrams/s, 1000 idle connections"), cpuIdle,
             QStringLiteral("% of a core"), cpuAlone);
#endif

    printRow(QStringLiteral("memory per router held, with its histories (100 000 routers)"),
             bytesPerRouter(), QStringLiteral("bytes"));
    printRow(QStringLiteral("of which the short histories"), double(sizeof(RouterHistory)),
             QStringLiteral("bytes"));
    const auto [warm, flooded] = floodMemoryMiB();
    printRow(QStringLiteral("resident, cap 64, after 10 000 senders"), warm, QStringLiteral("MiB"));
    printRow(QStringLiteral("resident, cap 64, after 100 000 senders"), flooded,
             QStringLiteral("MiB"), warm, ratioAtMost(1.05));

#ifdef Q_OS_LINUX
    printRow(QStringLiteral("CPU, 1000 routers at 1 datagram/s, no HTTP"),
             cpuPercentAt1000Routers(), QStringLiteral("% of a core"));
    printLoadPhaseRows();
    for (const int routers : { 64, 1000, int(MaxRoutersBound) })
        printFreshnessRows(routers);
    printRow(QStringLiteral("reception thread, %1 routers at 1 datagram/s").arg(MaxRoutersBound),
             receptionCpuPercent(int(MaxRoutersBound)), QStringLiteral("% of a core"));
#endif

    const FloodScrape flood = metricsDuringFlood();
    printRow(QStringLiteral("UDP flood: datagrams sent"), flood.sentPerSecond, QStringLiteral("/s"));
    printRow(QStringLiteral("UDP flood: datagrams taken by the exporter"), flood.takenPerSecond,
             QStringLiteral("/s"), flood.sentPerSecond);
    printRow(QStringLiteral("GET /metrics during the flood: median"), flood.latency.p50,
             QStringLiteral("ms"));
    printRow(QStringLiteral("GET /metrics during the flood: p99"), flood.latency.p99,
             QStringLiteral("ms"), 0, figureAtMost(100.0));

    // Last, so that the memory rows above see no heap that these large pages left behind.
    // The reception reads on meanwhile; what a page costs is the HTTP side's time.
    for (const int routers : { int(MaxRoutersBound), 20000 }) {
        const Page page = pageWithRouters(routers);
        printRow(QStringLiteral("page, %1 routers (in process): size").arg(routers), page.mebibytes,
                 QStringLiteral("MiB"));
        printRow(QStringLiteral("page, %1 routers (in process): written in").arg(routers),
                 page.millis, QStringLiteral("ms"));
    }
    // The routers page is made for a few routers; this is what an open tab, which fetches
    // the document every two seconds, costs at the bound.
    const auto [boundPage, boundJson] = routersPageRenderMillis(int(MaxRoutersBound), 1);
    printRow(QStringLiteral("writing /, %1 routers, full histories, in process").arg(MaxRoutersBound),
             boundPage, QStringLiteral("ms"));
    printRow(QStringLiteral("writing /api/routers, the same"), boundJson, QStringLiteral("ms"));
    return 0;
}
