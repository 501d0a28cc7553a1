#include "benchtable.h"
#include "datagramfeed.h"
#include "exporterprocess.h"
#include "metricspage.h"
#include "prometheusfiles.h"
#include "prometheusserver.h"
#include "testports.h"
#include "victoriametricsserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// What a fleet costs its central store: N exporters (N = 1, 2, 4) each hear 1,000
// simulated routers sending a datagram a second, each scraped every 15 s by a Prometheus
// agent with the shipped agent.yml that remote-writes to VictoriaMetrics. From the
// servers' own metrics: series and samples per router, the store's memory, the agents'
// memory and the bytes they send. The disk a day takes is measured in a run of its own on
// a clock 15 times as fast: the routers' models move on 15 s a datagram and the agent
// scrapes every second, so that each series holds as many samples after the run as it
// would after 15 runs' time, and compresses as it would. For comparison, the memory of a
// central Prometheus with the shipped central.yml and rules in VictoriaMetrics's place.
// Then all of it extrapolated to larger fleets.
// Usage: bench_remotewrite [seconds measured per run, default 90; the disk run takes three times as long]

namespace {

constexpr int RoutersPerExporter = 1000;
constexpr int MaxRoutersPerExporter = 5000; // the exporter's --max-routers ceiling
enum class Store { VictoriaMetrics, Prometheus };
// The runs' stores and exporters, the largest first, whose per-router figures the table
// takes; a central Prometheus as the shipped central.yml runs it, to compare memory.
constexpr std::pair<Store, int> Runs[] = { { Store::VictoriaMetrics, 4 },
                                           { Store::VictoriaMetrics, 2 },
                                           { Store::VictoriaMetrics, 1 },
                                           { Store::Prometheus, 4 },
                                           { Store::Prometheus, 1 } };
constexpr int ScrapeSeconds = 15; // agent.yml's
constexpr int Faster = 15;        // the disk run's clock
constexpr double Day = 86400.0;

// One thread sends for every exporter: router j of exporter i sends from 127.(40+i).x.y
// once a second, the routers of an exporter spread evenly over the second, each its own
// simulated router's next datagram, `simulatedMs` later in the router's time.
class Senders
{
public:
    Senders(int exporters, int simulatedMs)
    {
        for (int i = 0; i < exporters; ++i) {
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(quint16(TestPorts::RemoteWriteBenchUdp + i));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            for (int j = 0; j < RoutersPerExporter; ++j) {
                Router router { socket(AF_INET, SOCK_DGRAM, 0), to,
                                DatagramFeed(Scenario::Normal, quint32(i * 100000 + j),
                                             simulatedMs) };
                sockaddr_in from {};
                from.sin_family = AF_INET;
                from.sin_addr.s_addr = htonl((127u << 24) | (quint32(40 + i) << 16)
                                             | (quint32(j / 250) << 8) | quint32(j % 250 + 1));
                if (router.socket < 0
                    || bind(router.socket, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0)
                    std::perror("cannot bind a sender");
                m_routers.push_back(std::move(router));
            }
        }
        m_thread = std::thread([this] { run(); });
    }

    ~Senders()
    {
        m_stop = true;
        m_thread.join();
        for (const Router &router : m_routers)
            close(router.socket);
    }

    qint64 failed() const { return m_failed; }

private:
    struct Router
    {
        int socket;
        sockaddr_in to;
        DatagramFeed feed;
    };

    void run()
    {
        // A step every millisecond sends the routers due in it, one of each exporter.
        timespec due {};
        clock_gettime(CLOCK_MONOTONIC, &due);
        const size_t exporters = m_routers.size() / RoutersPerExporter;
        for (qint64 step = 0; !m_stop; ++step) {
            const size_t j = size_t(step % RoutersPerExporter);
            for (size_t i = 0; i < exporters; ++i) {
                Router &router = m_routers[i * RoutersPerExporter + j];
                const QByteArray datagram = router.feed.next();
                if (sendto(router.socket, datagram.constData(), size_t(datagram.size()), 0,
                           reinterpret_cast<const sockaddr *>(&router.to), sizeof router.to)
                    < 0)
                    ++m_failed;
            }
            due.tv_nsec += 1000000;
            if (due.tv_nsec >= 1000000000) {
                due.tv_nsec -= 1000000000;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
    }

    std::vector<Router> m_routers;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_failed { 0 };
};

// The sum of a page's samples of one metric whose labels contain `labels`.
double sumOf(const QHash<QByteArray, QByteArray> &samples, const QByteArray &name,
             const QByteArray &labels = {})
{
    double sum = 0;
    for (auto it = samples.begin(); it != samples.end(); ++it) {
        const QByteArray &series = it.key();
        if ((series == name || series.startsWith(name + '{')) && series.contains(labels))
            sum += it.value().toDouble();
    }
    return sum;
}

double seconds(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

struct Page
{
    double at;
    QHash<QByteArray, QByteArray> samples;
};

// The agents', the exporters' and the store's own metrics at one moment.
struct Snapshot
{
    Page store;
    std::vector<Page> agents;
    std::vector<Page> exporters;
};

struct Run
{
    Store store = Store::VictoriaMetrics;
    int exporters = 0;
    int routers = 0;
    double seriesPerRouter = 0;
    double seriesPerExporter = 0;
    double storedPerSecond = 0;    // samples, as the store counts them
    double sentPerSecond = 0;      // samples, as the agents count them
    double wireBytesPerSample = 0; // compressed, with the metadata
    double datagramsPerSecond = 0; // taken in by the exporters
    double storeMemory = 0;        // resident, on average
    double storeCpu = 0;
    double agentMemory = 0; // resident, each, on average
    double agentCpu = 0;
    double exporterMemory = 0;
    double exporterCpu = 0;

    double series() const { return routers * seriesPerRouter + exporters * seriesPerExporter; }
};

struct Disk
{
    double samplesPerSeries = 0;
    double bytesPerSampleWritten = 0;
    double bytesPerSampleMerged = 0;
    double indexBytesPerSeries = 0;
};

// The central store, and per exporter its agent and its 1,000 routers; `faster` runs the
// agents' scrapes and the routers' models that many times as fast. A central Prometheus
// runs with the shipped central.yml and rules.
class Fleet
{
public:
    Fleet(Store kind, int exporters, int faster)
    {
        QString writeUrl;
        if (kind == Store::VictoriaMetrics) {
            m_victoriaMetrics = std::make_unique<VictoriaMetricsServer>();
            writeUrl = m_victoriaMetrics->writeUrl();
            if (!m_victoriaMetrics->waitUntilReady())
                std::fprintf(stderr, "VictoriaMetrics did not start: %s\n",
                             m_victoriaMetrics->process().err().constData());
        } else {
            QList<std::pair<QString, QByteArray>> rules;
            for (const QString &name : { QStringLiteral("talvex-alerts.yml"),
                                         QStringLiteral("talvex-central-alerts.yml") })
                rules.append({ name, PrometheusFiles::read(QStringLiteral(PROMETHEUS_DIR "/") + name)
                                             .toUtf8() });
            m_prometheus = std::make_unique<PrometheusServer>(PrometheusFiles::read(QStringLiteral(
                                                                      PROMETHEUS_DIR
                                                                      "/central.yml")),
                                                              rules,
                                                              PrometheusServer::Mode::Receiver);
            writeUrl = QStringLiteral("http://%1/api/v1/write").arg(m_prometheus->address());
            if (!m_prometheus->waitUntilReady())
                std::fprintf(stderr, "Prometheus did not start: %s\n",
                             m_prometheus->process().err().constData());
        }
        for (int i = 0; i < exporters; ++i) {
            const quint16 http = quint16(TestPorts::RemoteWriteBenchHttp + i);
            m_exporters.push_back(std::make_unique<ExporterProcess>(
                    quint16(TestPorts::RemoteWriteBenchUdp + i), http,
                    QStringList { QStringLiteral("--max-routers"),
                                  QString::number(MaxRoutersPerExporter) }));
            QList<std::pair<QString, QString>> pace;
            if (faster > 1)
                pace.append({ QStringLiteral("scrape_interval: %1s").arg(ScrapeSeconds),
                              QStringLiteral("scrape_interval: %1s").arg(ScrapeSeconds / faster) });
            const QString config
                    = PrometheusFiles::agentConfig(QStringLiteral(PROMETHEUS_DIR "/agent.yml"),
                                                   QStringLiteral("site-%1").arg(i),
                                                   QStringLiteral("127.0.0.1:%1").arg(http),
                                                   writeUrl, pace);
            if (config.isEmpty())
                std::fprintf(stderr, "agent.yml is not as this benchmark expects\n");
            m_agents.push_back(
                    std::make_unique<PrometheusServer>(config,
                                                       QList<std::pair<QString, QByteArray>> {},
                                                       PrometheusServer::Mode::Agent));
            if (!m_agents.back()->waitUntilReady())
                std::fprintf(stderr, "an agent did not start: %s\n",
                             m_agents.back()->process().err().constData());
        }
        m_clock.start();
        m_senders = std::make_unique<Senders>(exporters, 1000 * faster);
    }

    VictoriaMetricsServer &victoriaMetrics() { return *m_victoriaMetrics; }

    QJsonArray query(const QString &promql)
    {
        return m_victoriaMetrics ? m_victoriaMetrics->query(promql) : m_prometheus->query(promql);
    }

    double single(const QString &promql)
    {
        const QJsonArray result = query(promql);
        return result.size() == 1 ? result.first()["value"][1].toString().toDouble() : 0.0;
    }

    // Waits until the store holds every router and two more scrapes have arrived.
    bool waitUntilFull(int routers)
    {
        const QString heard = QStringLiteral("count(talvex_router_uptime_seconds)");
        if (!QTest::qWaitFor([&] { return single(heard) >= routers; }, 120000))
            return false;
        QTest::qWait(35000);
        return true;
    }

    Snapshot snapshot()
    {
        Snapshot taken;
        taken.store = { seconds(m_clock),
                        metricSamples(m_victoriaMetrics ? m_victoriaMetrics->ownMetrics()
                                                        : m_prometheus->ownMetrics()) };
        for (auto &agent : m_agents)
            taken.agents.push_back({ seconds(m_clock), metricSamples(agent->ownMetrics()) });
        for (auto &exporter : m_exporters)
            taken.exporters.push_back({ seconds(m_clock), exporter->samples() });
        return taken;
    }

    qint64 sendFailures() const { return m_senders->failed(); }

private:
    std::unique_ptr<VictoriaMetricsServer> m_victoriaMetrics;
    std::unique_ptr<PrometheusServer> m_prometheus;
    std::vector<std::unique_ptr<ExporterProcess>> m_exporters;
    std::vector<std::unique_ptr<PrometheusServer>> m_agents;
    std::unique_ptr<Senders> m_senders;
    QElapsedTimer m_clock;
};

// The per-second change of a metric summed over pages, between two snapshots' pages.
double perSecond(const std::vector<Page> &before, const std::vector<Page> &after,
                 const QByteArray &name, const QByteArray &labels = {})
{
    double change = 0;
    for (size_t i = 0; i < before.size(); ++i)
        change += (sumOf(after[i].samples, name, labels) - sumOf(before[i].samples, name, labels))
                  / (after[i].at - before[i].at);
    return change;
}

double mean(const std::vector<Page> &pages, const QByteArray &name)
{
    double sum = 0;
    for (const Page &page : pages)
        sum += sumOf(page.samples, name);
    return pages.empty() ? 0.0 : sum / double(pages.size());
}

Run measure(Store store, int exporters, int measuredSeconds)
{
    Run run;
    run.store = store;
    run.exporters = exporters;
    run.routers = exporters * RoutersPerExporter;
    Fleet fleet(store, exporters, 1);
    if (!fleet.waitUntilFull(run.routers))
        std::fprintf(stderr, "the store did not get every router\n");
    // Memory as the mean of a look every 10 s: a collector's heap comes and goes.
    const Snapshot before = fleet.snapshot();
    double storeMemory = 0, agentMemory = 0;
    int looks = 0;
    QElapsedTimer measuring;
    measuring.start();
    Snapshot after;
    do {
        QTest::qWait(std::min(10000, int(measuredSeconds * 1000 - measuring.elapsed())));
        after = fleet.snapshot();
        storeMemory += sumOf(after.store.samples, "process_resident_memory_bytes");
        agentMemory += mean(after.agents, "process_resident_memory_bytes");
        ++looks;
    } while (measuring.elapsed() < measuredSeconds * 1000);

    run.seriesPerRouter = fleet.single(QStringLiteral(R"(count({router!=""}))")) / run.routers;
    run.seriesPerExporter = fleet.single(QStringLiteral(R"(count({site!="", router=""}))"))
                            / exporters;
    const std::vector<Page> storeBefore { before.store }, storeAfter { after.store };
    run.storedPerSecond = store == Store::VictoriaMetrics
                                  ? perSecond(storeBefore, storeAfter, "vm_rows_inserted_total",
                                              R"(type="promremotewrite")")
                                  : perSecond(storeBefore, storeAfter,
                                              "prometheus_tsdb_head_samples_appended_total");
    run.sentPerSecond = perSecond(before.agents, after.agents,
                                  "prometheus_remote_storage_samples_total");
    run.wireBytesPerSample = (perSecond(before.agents, after.agents,
                                        "prometheus_remote_storage_bytes_total")
                              + perSecond(before.agents, after.agents,
                                          "prometheus_remote_storage_metadata_bytes_total"))
                             / run.sentPerSecond;
    run.datagramsPerSecond = perSecond(before.exporters, after.exporters,
                                       "talvex_exporter_datagrams_accepted_total");
    run.storeMemory = storeMemory / looks;
    run.storeCpu = perSecond(storeBefore, storeAfter, "process_cpu_seconds_total");
    run.agentMemory = agentMemory / looks;
    run.agentCpu = perSecond(before.agents, after.agents, "process_cpu_seconds_total") / exporters;
    run.exporterMemory = mean(after.exporters, "process_resident_memory_bytes");
    run.exporterCpu = perSecond(before.exporters, after.exporters, "process_cpu_seconds_total")
                      / exporters;
    if (fleet.sendFailures() > 0)
        std::fprintf(stderr, "%lld datagrams could not be sent\n", fleet.sendFailures());
    return run;
}

// The disk the store takes per sample and series, on the fast clock, as written and once
// its parts are merged into one, as the store merges a day's parts in the long run.
Disk measureDisk(int measuredSeconds)
{
    Fleet fleet(Store::VictoriaMetrics, 1, Faster);
    if (!fleet.waitUntilFull(RoutersPerExporter))
        std::fprintf(stderr, "the store did not get every router\n");
    QTest::qWait(measuredSeconds * 1000);
    VictoriaMetricsServer &store = fleet.victoriaMetrics();
    const double series = fleet.single(QStringLiteral(R"(count({site!=""}))"));
    const auto samples = [&] { return metricSamples(store.ownMetrics()); };
    store.get(QStringLiteral("/internal/force_flush"));
    QTest::qWait(2000);
    Disk disk;
    const auto written = samples();
    const double rows = sumOf(written, "vm_rows", R"(type="storage/)");
    disk.samplesPerSeries = rows / series;
    disk.bytesPerSampleWritten = sumOf(written, "vm_data_size_bytes", R"(type="storage/)") / rows;
    disk.indexBytesPerSeries = sumOf(written, "vm_data_size_bytes", R"(type="indexdb")") / series;
    // Every partition: the run's data are in this month's (or, around midnight at the end
    // of a month, the next one's).
    const auto [status, answer] = store.get(
            QStringLiteral("/internal/force_merge?partition_prefix=")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy_")));
    if (status != 200
        || !QTest::qWaitFor([&] { return sumOf(samples(), "vm_active_force_merges") == 0; }, 60000))
        std::fprintf(stderr, "the store's parts were not merged: %d %s\n", status,
                     answer.constData());
    QTest::qWait(2000);
    const auto merged = samples();
    disk.bytesPerSampleMerged = sumOf(merged, "vm_data_size_bytes", R"(type="storage/)")
                                / sumOf(merged, "vm_rows", R"(type="storage/)");
    return disk;
}

QString storeName(Store store)
{
    return store == Store::VictoriaMetrics ? QStringLiteral("VictoriaMetrics")
                                           : QStringLiteral("Prometheus");
}

void printRun(const Run &run)
{
    const QString at = QStringLiteral(", %1, %2 routers").arg(storeName(run.store)).arg(run.routers);
    const double routers = run.routers;
    printRow("datagrams taken in per router" + at, run.datagramsPerSecond / routers, "/s");
    printRow("series per router" + at, run.seriesPerRouter, "series");
    printRow("series per exporter besides its routers'" + at, run.seriesPerExporter, "series");
    printRow("samples sent per router by the agents" + at, run.sentPerSecond / routers, "/s");
    printRow("samples taken in per router by the store" + at, run.storedPerSecond / routers, "/s");
    printRow("remote write on the wire per sample" + at, run.wireBytesPerSample, "bytes");
    printRow("store resident memory" + at, run.storeMemory / 1048576.0, "MiB");
    printRow("store CPU (noisy on a shared machine)" + at, run.storeCpu * 100.0, "% of a core");
    printRow("agent resident memory, each" + at, run.agentMemory / 1048576.0, "MiB");
    printRow("agent CPU, each (noisy)" + at, run.agentCpu * 100.0, "% of a core");
    printRow("exporter resident memory, each" + at, run.exporterMemory / 1048576.0, "MiB");
    printRow("exporter CPU, each (noisy)" + at, run.exporterCpu * 100.0, "% of a core");
}

void printDisk(const Disk &disk)
{
    printRow("disk run: samples per series", disk.samplesPerSeries, "samples");
    printRow("disk run: store disk per sample, as written", disk.bytesPerSampleWritten, "bytes");
    printRow("disk run: store disk per sample, merged", disk.bytesPerSampleMerged, "bytes");
    printRow("disk run: store index per series", disk.indexBytesPerSeries, "bytes");
}

QString bytes(double value)
{
    const char *units[] = { "B", "KiB", "MiB", "GiB", "TiB" };
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 1 : 0).arg(units[unit]);
}

QString count(double value)
{
    return QLocale(QLocale::English).toString(qint64(std::llround(value)));
}

// The store's resident memory on the least-squares line through the runs of one store:
// a fixed part and one per router.
std::pair<double, double> memoryLine(const std::vector<Run> &runs, Store store)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (const Run &run : runs) {
        if (run.store != store)
            continue;
        const double x = run.routers;
        sx += x;
        sy += run.storeMemory;
        sxx += x * x;
        sxy += x * run.storeMemory;
        ++n;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double base = (sy - slope * sx) / n;
    printRow(storeName(store) + " resident memory, fixed part", base / 1048576.0, "MiB");
    printRow(storeName(store) + " resident memory per router", slope / 1024.0, "KiB");
    return { base, slope };
}

// The table for larger fleets: the series of the largest run's routers and exporters,
// sampled every 15 s, the wire's and the disk's bytes per sample, and the stores' memory
// on their lines.
void printExtrapolation(const std::vector<Run> &runs, const Disk &disk)
{
    const Run &largest = runs.front();
    const auto [memoryBase, memoryPerRouter] = memoryLine(runs, Store::VictoriaMetrics);
    const auto [prometheusBase, prometheusPerRouter] = memoryLine(runs, Store::Prometheus);
    const double perRouterDay = largest.seriesPerRouter * Day / ScrapeSeconds;
    printRow("remote write on the wire per router",
             perRouterDay * largest.wireBytesPerSample / 1024.0, "KiB/day");
    printRow("VictoriaMetrics disk per router",
             (perRouterDay * disk.bytesPerSampleMerged
              + largest.seriesPerRouter * disk.indexBytesPerSeries)
                     / 1024.0,
             "KiB/day");

    QTextStream out(stdout);
    out << "| routers | exporters | series | samples/s | remote write/day "
           "| VictoriaMetrics memory | VictoriaMetrics disk/day | Prometheus memory |\n"
           "|---|---|---|---|---|---|---|---|\n";
    for (const double routers : { 1e4, 1e5, 1e6 }) {
        const double exporters = std::ceil(routers / MaxRoutersPerExporter);
        const double series = routers * largest.seriesPerRouter
                              + exporters * largest.seriesPerExporter;
        const double samples = series / ScrapeSeconds;
        const double diskPerDay = samples * Day * disk.bytesPerSampleMerged
                                  + series * disk.indexBytesPerSeries;
        out << "| " << count(routers) << " | " << count(exporters) << " | " << count(series)
            << " | " << count(samples) << " | " << bytes(samples * Day * largest.wireBytesPerSample)
            << " | " << bytes(memoryBase + routers * memoryPerRouter) << " | " << bytes(diskPerDay)
            << " | " << bytes(prometheusBase + routers * prometheusPerRouter) << " |\n";
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int measuredSeconds = argc > 1 ? QByteArray(argv[1]).toInt() : 90;
    if (measuredSeconds <= 0 || VictoriaMetricsServer::program().isEmpty()
        || PrometheusServer::program().isEmpty()) {
        std::fprintf(stderr, "usage: bench_remotewrite [seconds]; needs prometheus and "
                             "victoria-metrics on PATH\n");
        return 2;
    }
    // A socket for every router.
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // The largest first, whose figures per router the table takes.
    std::vector<Run> runs;
    for (const auto &[store, exporters] : Runs) {
        runs.push_back(measure(store, exporters, measuredSeconds));
        printRun(runs.back());
    }
    const Disk disk = measureDisk(3 * measuredSeconds);
    printDisk(disk);
    printExtrapolation(runs, disk);
    return 0;
}
