#include "benchtable.h"
#include "qttranslations.h"
#include "residentmemory.h"
#include "routerstatus.h"
#include "statuslayout.h"
#include "statusport.h"
#include "talvexmainwin.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <atomic>
#include <memory>
#include <thread>

// Measures the window on the datagram path and at start-up. Run with `step`,
// `floods UNBOUNDED-PROGRAM` or `startup-table`; each prints a table. `flood off|on|bare`
// and `startup window|bare` are the single measurements that those run in fresh
// processes, printing bare numbers.

namespace {

constexpr quint16 Port = StatusPort;

QByteArray datagram(quint32 sequence)
{
    QByteArray d(StatusLayout::DatagramSize, '\0');
    auto *raw = reinterpret_cast<uchar *>(d.data());
    raw[0] = 0x02;
    raw[1] = 0x01;
    qToBigEndian(sequence, raw + 2);
    qToBigEndian(sequence % 500000, raw + 94);
    qToBigEndian(sequence * 7 % 400000, raw + 98);
    raw[142] = uchar(-60 - int(sequence % 30));
    raw[143] = uchar(-92);
    return d;
}

// Datagrams that the system dropped because a receive queue was full.
qint64 udpReceiveBufferErrors()
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return 0;
    QList<QByteArray> names;
    for (const QByteArray &line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Udp:"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        return fields.value(names.indexOf("RcvbufErrors")).toLongLong();
    }
    return 0;
}

std::unique_ptr<TalvexMainWin> shownWindow(bool autoScale)
{
    auto window = std::make_unique<TalvexMainWin>();
    window->show();
    if (autoScale)
        window->findChild<QAction *>(QStringLiteral("action_AutoScale"))->trigger();
    QCoreApplication::processEvents();
    return window;
}

// Microseconds per datagram for reading, decoding and the history step, from batches of
// datagrams queued at the socket before the handler runs.
double stepMicros(bool autoScale)
{
    auto window = shownWindow(autoScale);
    QUdpSocket *socket = window->findChild<QUdpSocket *>();
    QUdpSocket sender;
    constexpr int batch = 200;
    constexpr int rounds = 300;
    qint64 nanos = 0;
    quint32 sequence = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < batch; ++i)
            sender.writeDatagram(datagram(++sequence), QHostAddress::LocalHost, Port);
        // A call handles at most one time slice; with slow steps the batch needs more.
        QElapsedTimer timer;
        timer.start();
        while (socket->hasPendingDatagrams())
            QMetaObject::invokeMethod(window.get(), "newUdpData");
        nanos += timer.nsecsElapsed();
        QCoreApplication::processEvents();
    }
    return double(nanos) / (rounds * batch) / 1000.0;
}

double bareReadMicros()
{
    QUdpSocket receiver;
    receiver.bind(QHostAddress(QHostAddress::AnyIPv4), Port);
    QUdpSocket sender;
    RouterStatus status;
    constexpr int batch = 200;
    constexpr int rounds = 300;
    qint64 nanos = 0;
    QByteArray buffer;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < batch; ++i)
            sender.writeDatagram(datagram(quint32(i)), QHostAddress::LocalHost, Port);
        QElapsedTimer timer;
        timer.start();
        while (receiver.hasPendingDatagrams()) {
            buffer.resize(receiver.pendingDatagramSize());
            receiver.readDatagram(buffer.data(), buffer.size());
            status.decode(buffer);
        }
        nanos += timer.nsecsElapsed();
    }
    return double(nanos) / (rounds * batch) / 1000.0;
}

struct FloodResult
{
    double absorbedPerSecond = 0;
    double sentPerSecond = 0;
    double lateP99 = 0;
    double lateMax = 0;
};

// Floods the port for `seconds` from another thread while a precise 20 ms timer on this
// thread records how late it fires. `bareReads` counts what a plain socket reads.
FloodResult flood(double seconds, const std::function<qint64()> &bareReads = {})
{
    const qint64 droppedBefore = udpReceiveBufferErrors();
    std::atomic<bool> done = false;
    std::atomic<qint64> sent = 0;
    std::thread sender([&] {
        QUdpSocket socket;
        QElapsedTimer running;
        running.start();
        quint32 sequence = 0;
        while (!running.hasExpired(qint64(seconds * 1000))) {
            if (socket.writeDatagram(datagram(++sequence), QHostAddress::LocalHost, Port) > 0)
                ++sent;
        }
        done = true;
    });

    constexpr int intervalMs = 20;
    QList<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 previous = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.append(qMax(0.0, (now - previous) / 1e6 - intervalMs));
        previous = now;
    });
    probe.start(intervalMs);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    sender.join();
    probe.stop();
    // Let the queue drain, then count what was read.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    FloodResult result;
    const qint64 dropped = udpReceiveBufferErrors() - droppedBefore;
    const qint64 absorbed = bareReads ? bareReads() : sent - dropped;
    result.absorbedPerSecond = absorbed / seconds;
    result.sentPerSecond = sent / seconds;
    std::sort(lateness.begin(), lateness.end());
    if (lateness.isEmpty())
        lateness.append(seconds * 1000);
    result.lateP99 = lateness[qsizetype(lateness.size() * 0.99)];
    result.lateMax = lateness.last();
    return result;
}

FloodResult floodWindow(bool autoScale)
{
    auto window = shownWindow(autoScale);
    return flood(5.0);
}

FloodResult floodBareSocket()
{
    QUdpSocket receiver;
    receiver.bind(QHostAddress(QHostAddress::AnyIPv4), Port);
    qint64 reads = 0;
    QByteArray buffer;
    QObject::connect(&receiver, &QUdpSocket::readyRead, [&] {
        while (receiver.hasPendingDatagrams()) {
            buffer.resize(receiver.pendingDatagramSize());
            receiver.readDatagram(buffer.data(), buffer.size());
            ++reads;
        }
    });
    return flood(5.0, [&] { return reads; });
}

// The same window without charts and logic: the monitor's own form with its three
// charts removed, so that menus, group boxes and labels are exactly the monitor's.
std::unique_ptr<QMainWindow> bareWindow()
{
    auto window = std::make_unique<QMainWindow>();
    Ui_MainWindow form;
    form.setupUi(window.get());
    delete form.plotRX;
    delete form.plotTX;
    delete form.plotSNR;
    return window;
}

// Run in a fresh process: milliseconds from QApplication to the first paint, and the
// resident size then.
int startup(QApplication &app, bool bare, const QElapsedTimer &sinceStart)
{
    std::unique_ptr<QMainWindow> window;
    if (bare) {
        window = bareWindow();
    } else {
        // As the program starts: Qt's German texts first.
        installQtGermanTranslations(app);
        window = std::make_unique<TalvexMainWin>();
    }
    struct FirstPaint : QObject
    {
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                seen = true;
            return false;
        }
    } firstPaint;
    app.installEventFilter(&firstPaint);
    window->show();
    while (!firstPaint.seen)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTextStream(stdout) << sinceStart.nsecsElapsed() / 1e6 << ' ' << residentMemoryBytes().value_or(-1) << Qt::endl;
    return 0;
}

QPair<double, double> startupMedian(const QString &which)
{
    QList<double> millis;
    QList<double> resident;
    for (int run = 0; run < 9; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("startup"), which});
        child.waitForFinished();
        const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
        millis.append(fields.value(0).toDouble());
        resident.append(fields.value(1).toDouble() / (1 << 20));
    }
    std::sort(millis.begin(), millis.end());
    std::sort(resident.begin(), resident.end());
    return {millis[millis.size() / 2], resident[resident.size() / 2]};
}

// One flood in a fresh process, so that no flood inherits the last one's queue or window.
FloodResult floodInChild(const QString &program, const QString &kind)
{
    QProcess child;
    child.start(program, { QStringLiteral("flood"), kind });
    child.waitForFinished(60000);
    const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
    FloodResult result;
    result.absorbedPerSecond = fields.value(0).toDouble();
    result.sentPerSecond = fields.value(1).toDouble();
    result.lateP99 = fields.value(2).toDouble();
    result.lateMax = fields.value(3).toDouble();
    return result;
}

void printFlood(const QString &what, const FloodResult &r, double peer = 0,
                std::optional<Target> absorbedTarget = std::nullopt, bool timerTargets = false)
{
    printRow(what + QStringLiteral(", absorbed"), r.absorbedPerSecond / 1000, "k/s",
             peer / 1000, absorbedTarget);
    printRow(QStringLiteral("  sent"), r.sentPerSecond / 1000, "k/s");
    printRow(QStringLiteral("  timer lateness p99"), r.lateP99, QStringLiteral("ms"), 0,
             timerTargets ? std::optional(figureAtMost(50)) : std::nullopt);
    printRow(QStringLiteral("  timer lateness max"), r.lateMax, QStringLiteral("ms"), 0,
             timerTargets ? std::optional(figureAtMost(100)) : std::nullopt);
}

// The bounded window against the same window draining without a limit (which freezes,
// but shows the upper bound), and with automatic scaling on against it off.
void printFloods(const QString &unboundedProgram)
{
    const QString self = QCoreApplication::applicationFilePath();
    const FloodResult unboundedOff = floodInChild(unboundedProgram, QStringLiteral("off"));
    const FloodResult off = floodInChild(self, QStringLiteral("off"));
    const FloodResult unboundedOn = floodInChild(unboundedProgram, QStringLiteral("on"));
    const FloodResult on = floodInChild(self, QStringLiteral("on"));
    const FloodResult bare = floodInChild(self, QStringLiteral("bare"));

    printFlood(QStringLiteral("unbounded window, scaling off"), unboundedOff);
    printFlood(QStringLiteral("window, scaling off (ratio to unbounded)"), off,
               unboundedOff.absorbedPerSecond, ratioAtLeast(0.7), true);
    printFlood(QStringLiteral("unbounded window, scaling on"), unboundedOn);
    printFlood(QStringLiteral("window, scaling on (ratio to unbounded)"), on,
               unboundedOn.absorbedPerSecond, ratioAtLeast(0.7), true);
    printRow(QStringLiteral("window, scaling on, absorbed (ratio to scaling off)"),
             on.absorbedPerSecond / 1000, QStringLiteral("k/s"), off.absorbedPerSecond / 1000,
             ratioAtLeast(0.8));
    printFlood(QStringLiteral("bare QUdpSocket read loop"), bare);
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);

    if (mode == QLatin1String("startup"))
        return startup(app, args.value(1) == QLatin1String("bare"), sinceStart);
    if (mode == QLatin1String("flood")) {
        const QString kind = args.value(1);
        const FloodResult r = kind == QLatin1String("bare") ? floodBareSocket()
                                                             : floodWindow(kind == QLatin1String("on"));
        QTextStream(stdout) << r.absorbedPerSecond << ' ' << r.sentPerSecond << ' ' << r.lateP99
                            << ' ' << r.lateMax << Qt::endl;
        return 0;
    }
    if (mode == QLatin1String("floods") && args.size() == 2) {
        printFloods(args.value(1));
        return 0;
    }
    if (mode == QLatin1String("step")) {
        // The socket read alone costs more than the window's own work and varies from
        // machine to machine, so the target is set on what the window adds to it.
        // Alternating runs, median of each: the machine's other load shifts single runs.
        std::vector<double> bareRuns;
        std::vector<double> windowRuns;
        for (int run = 0; run < 5; ++run) {
            bareRuns.push_back(bareReadMicros());
            windowRuns.push_back(stepMicros(false));
        }
        const double bare = median(bareRuns);
        const double window = median(windowRuns);
        printRow(QStringLiteral("read + decode, bare socket"), bare, QStringLiteral("us"));
        printRow(QStringLiteral("window, per datagram, scaling off"), window,
                 QStringLiteral("us"), bare);
        printRow(QStringLiteral("window, per datagram, scaling off, over the bare read"),
                 window - bare, QStringLiteral("us"), 0, figureAtMost(2));
        printRow(QStringLiteral("window, per datagram, scaling on"), stepMicros(true),
                 QStringLiteral("us"));
        return 0;
    }
    if (mode == QLatin1String("startup-table")) {
        const auto window = startupMedian(QStringLiteral("window"));
        const auto bare = startupMedian(QStringLiteral("bare"));
        printRow(QStringLiteral("start-up to first paint, monitor"), window.first,
                 QStringLiteral("ms"), bare.first, ratioAtMost(1.15));
        printRow(QStringLiteral("start-up to first paint, bare QMainWindow"), bare.first,
                 QStringLiteral("ms"));
        printRow(QStringLiteral("resident at first paint, monitor"), window.second,
                 QStringLiteral("MiB"), bare.second, ratioAtMost(1.15));
        printRow(QStringLiteral("resident at first paint, bare QMainWindow"), bare.second,
                 QStringLiteral("MiB"));
        return 0;
    }
    QTextStream(stderr) << "usage: " << argv[0]
                        << " step | floods UNBOUNDED-PROGRAM | startup-table\n";
    return 2;
}
