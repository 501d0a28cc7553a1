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
#include <functional>
#include <memory>
#include <numeric>
#include <thread>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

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

// Datagrams queued at the socket at a time, for the step and its bare peer alike.
constexpr int StepBatch = 200;

// Reading, decoding and the history step, one batch at a time: the batch is queued at the
// socket before the handler runs.
class WindowStep
{
public:
    explicit WindowStep(bool autoScale)
        : m_window(shownWindow(autoScale)), m_socket(m_window->findChild<QUdpSocket *>())
    {}

    // Microseconds per datagram of one batch.
    double batchMicros()
    {
        for (int i = 0; i < StepBatch; ++i)
            m_sender.writeDatagram(datagram(++m_sequence), QHostAddress::LocalHost, Port);
        // A call handles at most one time slice; with slow steps the batch needs more.
        QElapsedTimer timer;
        timer.start();
        while (m_socket->hasPendingDatagrams())
            QMetaObject::invokeMethod(m_window.get(), "newUdpData");
        const qint64 nanos = timer.nsecsElapsed();
        QCoreApplication::processEvents();
        return double(nanos) / StepBatch / 1000.0;
    }

private:
    std::unique_ptr<TalvexMainWin> m_window;
    QUdpSocket *m_socket;
    QUdpSocket m_sender;
    quint32 m_sequence = 0;
};

// The same batches read and decoded from a plain socket, on a port of its own so that it
// can take turns with the window.
class BareRead
{
public:
    BareRead() { m_receiver.bind(QHostAddress(QHostAddress::LocalHost), 0); }

    double batchMicros()
    {
        for (int i = 0; i < StepBatch; ++i) {
            m_sender.writeDatagram(datagram(quint32(i)), QHostAddress::LocalHost,
                                   m_receiver.localPort());
        }
        QElapsedTimer timer;
        timer.start();
        while (m_receiver.hasPendingDatagrams()) {
            m_buffer.resize(m_receiver.pendingDatagramSize());
            m_receiver.readDatagram(m_buffer.data(), m_buffer.size());
            m_status.decode(m_buffer);
        }
        return double(timer.nsecsElapsed()) / StepBatch / 1000.0;
    }

private:
    QUdpSocket m_receiver;
    QUdpSocket m_sender;
    RouterStatus m_status;
    QByteArray m_buffer;
};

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
    QTextStream(stdout) << sinceStart.nsecsElapsed() / 1e6 << ' '
                        << residentMemoryBytes().value_or(-1) << Qt::endl;
    return 0;
}

struct Startup
{
    double millis = 0;
    double residentMiB = 0;
};

Startup startupInChild(const QString &which)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("startup"), which });
    child.waitForFinished();
    const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
    return { fields.value(0).toDouble(), fields.value(1).toDouble() / (1 << 20) };
}

constexpr int StartupPairs = 51;

// Keeps this process, and so the children it starts, on one processor at a time. On a
// virtual machine some processors run a quarter slower than others: a pair whose two
// start-ups landed on different ones gave a ratio of 0.8 or 1.4, and how many did so
// moved the median from run to run. Each pair now runs on one processor, the pairs taking
// the processors in turn.
class ProcessorRotation
{
public:
    ProcessorRotation()
    {
#ifdef Q_OS_LINUX
        CPU_ZERO(&m_allowed);
        sched_getaffinity(0, sizeof m_allowed, &m_allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_allowed))
                m_processors.push_back(cpu);
        }
#endif
    }

    ~ProcessorRotation()
    {
#ifdef Q_OS_LINUX
        sched_setaffinity(0, sizeof m_allowed, &m_allowed);
#endif
    }

    ProcessorRotation(const ProcessorRotation &) = delete;
    ProcessorRotation &operator=(const ProcessorRotation &) = delete;

    void moveTo(int turn)
    {
#ifdef Q_OS_LINUX
        if (m_processors.empty())
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_processors[size_t(turn) % m_processors.size()], &one);
        sched_setaffinity(0, sizeof one, &one);
#else
        Q_UNUSED(turn);
#endif
    }

private:
#ifdef Q_OS_LINUX
    cpu_set_t m_allowed;
    std::vector<int> m_processors;
#endif
};

// The monitor and the bare window start in turns, each in a fresh process, the first of
// each pair alternating; the ratios come from the pairs.
void printStartups()
{
    std::vector<double> windowMillis;
    std::vector<double> bareMillis;
    std::vector<double> windowResident;
    std::vector<double> bareResident;
    ProcessorRotation processors;
    for (int pair = 0; pair < StartupPairs; ++pair) {
        processors.moveTo(pair);
        Startup window;
        Startup bare;
        if (pair % 2 == 0) {
            window = startupInChild(QStringLiteral("window"));
            bare = startupInChild(QStringLiteral("bare"));
        } else {
            bare = startupInChild(QStringLiteral("bare"));
            window = startupInChild(QStringLiteral("window"));
        }
        windowMillis.push_back(window.millis);
        bareMillis.push_back(bare.millis);
        windowResident.push_back(window.residentMiB);
        bareResident.push_back(bare.residentMiB);
    }
    QTextStream(stdout) << StartupPairs << " interleaved pairs, quartiles in brackets" << Qt::endl;
    printRow(QStringLiteral("start-up to first paint, monitor"), median(windowMillis),
             QStringLiteral("ms"), pairedRatio(windowMillis, bareMillis), ratioAtMost(1.15));
    printRow(QStringLiteral("start-up to first paint, bare QMainWindow"), median(bareMillis),
             QStringLiteral("ms"));
    printRow(QStringLiteral("resident at first paint, monitor"), median(windowResident),
             QStringLiteral("MiB"), pairedRatio(windowResident, bareResident), ratioAtMost(1.15));
    printRow(QStringLiteral("resident at first paint, bare QMainWindow"), median(bareResident),
             QStringLiteral("MiB"));
}

constexpr int StepPairs = 1000;
// Some processors of a virtual machine are slower than others: a run whose bare read took
// a third longer read what the window adds as 1.9 us against 1.1. The pairs take the
// processors in turn, a few dozen on each.
constexpr int PairsPerProcessor = 25;

// The socket read alone costs more than the window's own work and varies from machine to
// machine, so the target is set on what the window adds to it. That is the difference of
// two figures several times its size: as the difference of two medians of whole runs it
// read 1.0 to 2.6 us for the same code. It now comes from pairs of batches, one of the
// window and one of the bare read in turn, the first of each pair alternating: a batch
// takes a millisecond, well within what a load that comes and goes lasts, and a batch that
// the system interrupted weighs on the median of the pairs no more than any other.
void printSteps()
{
    std::vector<double> windowBatches;
    std::vector<double> bareBatches;
    {
        WindowStep window(false);
        BareRead bare;
        ProcessorRotation processors;
        for (int pair = 0; pair < StepPairs; ++pair) {
            processors.moveTo(pair / PairsPerProcessor);
            if (pair % 2 == 0) {
                bareBatches.push_back(bare.batchMicros());
                windowBatches.push_back(window.batchMicros());
            } else {
                windowBatches.push_back(window.batchMicros());
                bareBatches.push_back(bare.batchMicros());
            }
        }
    }
    // Once the window above has given the port back.
    WindowStep scaling(true);
    std::vector<double> scalingBatches;
    for (int batch = 0; batch < StepPairs; ++batch)
        scalingBatches.push_back(scaling.batchMicros());

    QTextStream(stdout) << StepPairs << " interleaved pairs of " << StepBatch
                        << " datagrams, medians, quartiles in brackets" << Qt::endl;
    printRow(QStringLiteral("read + decode, bare socket"), median(bareBatches),
             QStringLiteral("us"));
    printRow(QStringLiteral("window, per datagram, scaling off"), median(windowBatches),
             QStringLiteral("us"), pairedRatio(windowBatches, bareBatches));
    printRow(QStringLiteral("window, per datagram, scaling off, over the bare read"),
             pairedDifference(windowBatches, bareBatches), QStringLiteral("us"), figureAtMost(2));
    printRow(QStringLiteral("window, per datagram, scaling on"), median(scalingBatches),
             QStringLiteral("us"));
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

// The floods of one run, each in a fresh process: the window and the same window
// draining without a limit (which freezes, but shows the upper bound), scaling off and
// on. Adjacent floods make the pairs: unbounded and bounded with scaling off, bounded
// off and on, bounded and unbounded with scaling on. Every other run goes the other way
// round, so that a machine speeding up or slowing down over a run favours neither side.
struct FloodRun
{
    FloodResult unboundedOff;
    FloodResult off;
    FloodResult on;
    FloodResult unboundedOn;
};

FloodRun floodRun(const QString &unboundedProgram, bool backwards)
{
    const QString self = QCoreApplication::applicationFilePath();
    FloodRun run;
    const struct
    {
        FloodResult *result;
        QString program;
        QString kind;
    } floods[] = {
        { &run.unboundedOff, unboundedProgram, QStringLiteral("off") },
        { &run.off, self, QStringLiteral("off") },
        { &run.on, self, QStringLiteral("on") },
        { &run.unboundedOn, unboundedProgram, QStringLiteral("on") },
    };
    for (int i = 0; i < 4; ++i) {
        const auto &flood = floods[backwards ? 3 - i : i];
        *flood.result = floodInChild(flood.program, flood.kind);
    }
    return run;
}

// With 5 runs the ratios moved by up to 0.12 between two runs of the same code.
constexpr int FloodRuns = 9;

// The run whose ratio is the median of all runs' ratios of the same kind.
const FloodRun &medianRun(const std::vector<FloodRun> &runs,
                          const std::function<double(const FloodRun &)> &ratio)
{
    std::vector<size_t> order(runs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return ratio(runs[a]) < ratio(runs[b]); });
    return runs[order[order.size() / 2]];
}

// Absorbed datagrams of `a` and `b` in every run, as pairs for pairedRatio.
PairedFigure absorbedRatio(const std::vector<FloodRun> &runs, FloodResult FloodRun::*a,
                           FloodResult FloodRun::*b)
{
    std::vector<double> as;
    std::vector<double> bs;
    for (const FloodRun &run : runs) {
        as.push_back((run.*a).absorbedPerSecond);
        bs.push_back((run.*b).absorbedPerSecond);
    }
    return pairedRatio(as, bs);
}

// One side of the median pair; its timer lateness has targets where it is the window's.
void printFloodSide(const QString &what, const FloodResult &r, const PairedFigure &ratio = {},
                    std::optional<Target> absorbedTarget = std::nullopt, bool timerTargets = false)
{
    printRow(what + QStringLiteral(", absorbed"), r.absorbedPerSecond / 1000, "k/s", ratio,
             absorbedTarget);
    printRow(QStringLiteral("  sent"), r.sentPerSecond / 1000, "k/s");
    printRow(QStringLiteral("  timer lateness p99"), r.lateP99, QStringLiteral("ms"), 0,
             timerTargets ? std::optional(figureAtMost(50)) : std::nullopt);
    printRow(QStringLiteral("  timer lateness max"), r.lateMax, QStringLiteral("ms"), 0,
             timerTargets ? std::optional(figureAtMost(100)) : std::nullopt);
}

void printFloods(const QString &unboundedProgram)
{
    std::vector<FloodRun> runs;
    for (int run = 0; run < FloodRuns; ++run)
        runs.push_back(floodRun(unboundedProgram, run % 2 == 1));
    const FloodResult bare = floodInChild(QCoreApplication::applicationFilePath(),
                                          QStringLiteral("bare"));

    const auto offRatio = [](const FloodRun &r) {
        return r.off.absorbedPerSecond / qMax(1.0, r.unboundedOff.absorbedPerSecond);
    };
    const auto onRatio = [](const FloodRun &r) {
        return r.on.absorbedPerSecond / qMax(1.0, r.unboundedOn.absorbedPerSecond);
    };
    const FloodRun &offPair = medianRun(runs, offRatio);
    const FloodRun &onPair = medianRun(runs, onRatio);
    QTextStream(stdout) << FloodRuns
                        << " runs of alternating floods; each pair shown is the "
                           "run with the median ratio, quartiles in brackets"
                        << Qt::endl;
    printFloodSide(QStringLiteral("unbounded window, scaling off"), offPair.unboundedOff);
    printFloodSide(QStringLiteral("window, scaling off (ratio to unbounded)"), offPair.off,
                   absorbedRatio(runs, &FloodRun::off, &FloodRun::unboundedOff), ratioAtLeast(0.7),
                   true);
    printFloodSide(QStringLiteral("unbounded window, scaling on"), onPair.unboundedOn);
    printFloodSide(QStringLiteral("window, scaling on (ratio to unbounded)"), onPair.on,
                   absorbedRatio(runs, &FloodRun::on, &FloodRun::unboundedOn), ratioAtLeast(0.7),
                   true);
    std::vector<double> onAbsorbed;
    for (const FloodRun &run : runs)
        onAbsorbed.push_back(run.on.absorbedPerSecond / 1000);
    printRow(QStringLiteral("window, scaling on, absorbed (ratio to scaling off)"),
             median(onAbsorbed), QStringLiteral("k/s"),
             absorbedRatio(runs, &FloodRun::on, &FloodRun::off), ratioAtLeast(0.8));
    printFloodSide(QStringLiteral("bare QUdpSocket read loop"), bare);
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
        const FloodResult r = kind == QLatin1String("bare")
                                      ? floodBareSocket()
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
        printSteps();
        return 0;
    }
    if (mode == QLatin1String("startup-table")) {
        printStartups();
        return 0;
    }
    QTextStream(stderr) << "usage: " << argv[0]
                        << " step | floods UNBOUNDED-PROGRAM | startup-table\n";
    return 2;
}
