#include "exportermetrics.h"

#include "exposition.h"
#include "linkstate.h"
#include "reception.h"
#include "routerregistry.h"
#include "routerstatus.h"
#include "statustexts.h"
#include "talvexversion.h"

#include <QHostAddress>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

using Type = Exposition::Type;

struct ShownRouter
{
    quint32 sender;
    QByteArray label; // router="a.b.c.d"
    RouterStatus status;
    qint64 lastSeenMs;
};

// In the order of their addresses, so that a page reads the same from scrape to scrape.
std::vector<ShownRouter> decodedRouters(const RouterRegistry &registry)
{
    std::vector<ShownRouter> shown;
    shown.reserve(size_t(registry.routers().size()));
    for (auto heard = registry.routers().cbegin(); heard != registry.routers().cend(); ++heard) {
        const HeardRouter &held = *heard.value();
        ShownRouter router { heard.key(),
                             Exposition::label("router", QHostAddress(heard.key()).toString()),
                             {},
                             held.lastSeenMs };
        router.status.decode(
                QByteArray::fromRawData(held.datagram.data(), qsizetype(held.datagram.size())));
        shown.push_back(std::move(router));
    }
    std::sort(shown.begin(), shown.end(),
              [](const ShownRouter &a, const ShownRouter &b) { return a.sender < b.sender; });
    return shown;
}

// The window's text for the hardware revision; a code that has none is shown as sent,
// or in hexadecimal when it is no printable character.
QString hardwareRevision(char code)
{
    const QString text = StatusTexts::hardwareRevision(code);
    if (!text.isNull())
        return text;
    const QChar character { uchar(code) };
    if (character.isPrint())
        return QString(character);
    return QStringLiteral("0x%1").arg(uint(uchar(code)), 2, 16, QLatin1Char('0'));
}

// A number as the page writes it: 64-bit counters unsigned, everything else signed.
template<typename Number>
auto exactly(Number value)
{
    if constexpr (std::is_same_v<Number, quint64>)
        return value;
    else
        return qint64(value);
}

template<typename Value>
void perRouter(Exposition &out, const std::vector<ShownRouter> &routers, const char *name,
               Type type, const char *help, Value value)
{
    out.family(name, type, help);
    for (const ShownRouter &router : routers)
        out.sample(name, router.label, exactly(value(router.status)));
}

// A series of value 1 per router that carries one text of its status as a label.
template<typename Text>
void perRouterText(Exposition &out, const std::vector<ShownRouter> &routers, const char *name,
                   const char *help, const char *labelName, Text text)
{
    out.family(name, Type::Gauge, help);
    for (const ShownRouter &router : routers)
        out.sample(name, router.label, qint64(1), Exposition::label(labelName, text(router.status)));
}

// Only texts that stay as they are for months: each new value starts a new series.
void writeInfo(Exposition &out, const std::vector<ShownRouter> &routers)
{
    out.family("talvex_router_info", Type::Gauge,
               "Lasting texts of the router's radio link and hardware, as labels; the value "
               "is always 1.");
    for (const ShownRouter &router : routers) {
        const RouterStatus &s = router.status;
        const QByteArray labels = router.label + ',' + Exposition::label("ssid", s.ssid) + ','
                                  + Exposition::label("bssid", s.bssid) + ','
                                  + Exposition::label("hardware_revision", hardwareRevision(s.hwRev))
                                  + ','
                                  + Exposition::label("firmware_build", QString::number(s.buildNo));
        out.sample("talvex_router_info", labels, qint64(1));
    }
}

// The state and the public address change with every reconnection, so each has a
// series of its own, apart from the lasting texts.
void writeConnection(Exposition &out, const std::vector<ShownRouter> &routers)
{
    perRouter(out, routers, "talvex_router_connected", Type::Gauge,
              "1 while the router reports its link as connected (the state \"verbunden\"), "
              "else 0.",
              [](const RouterStatus &s) { return LinkState::isConnected(s.state) ? 1 : 0; });
    perRouterText(out, routers, "talvex_router_state_info",
                  "The state of the link in the router's own words, as a label; the value is "
                  "always 1. Alert and graph on talvex_router_connected.",
                  "state", [](const RouterStatus &s) { return s.state; });
    perRouterText(out, routers, "talvex_router_public_address_info",
                  "The router's public IPv4 address, as a label; the value is always 1.", "address",
                  [](const RouterStatus &s) { return s.publicIP; });
}

void writeLiveness(Exposition &out, const std::vector<ShownRouter> &routers)
{
    out.family("talvex_router_last_seen_timestamp_seconds", Type::Gauge,
               "When the router's last accepted status datagram arrived, in seconds since "
               "the epoch.");
    for (const ShownRouter &router : routers)
        out.sampleSeconds("talvex_router_last_seen_timestamp_seconds", router.label,
                          router.lastSeenMs);
    perRouter(out, routers, "talvex_router_uptime_seconds", Type::Gauge,
              "Time since the router started.", [](const RouterStatus &s) { return s.uptime; });
}

// The router's three counts of the same bytes, each a metric of its own: a sum across
// them would count bytes twice.
void writeVolumes(Exposition &out, const std::vector<ShownRouter> &routers)
{
    struct Volume
    {
        const char *name;
        const char *help;
        quint64 RouterStatus::*bytes;
    };
    static constexpr Volume volumes[] = {
        { "talvex_router_receive_bytes_total", "Bytes the router has received in all.",
          &RouterStatus::totalrxbytes },
        { "talvex_router_transmit_bytes_total", "Bytes the router has sent in all.",
          &RouterStatus::totaltxbytes },
        { "talvex_router_unbilled_receive_bytes_total",
          "Bytes the router has received since it was last billed; starts again at 0 then.",
          &RouterStatus::unbilledrxbytes },
        { "talvex_router_unbilled_transmit_bytes_total",
          "Bytes the router has sent since it was last billed; starts again at 0 then.",
          &RouterStatus::unbilledtxbytes },
        { "talvex_router_session_receive_bytes_total",
          "Bytes the router has received in its current session; starts again at 0 with "
          "each session.",
          &RouterStatus::openrxbytes },
        { "talvex_router_session_transmit_bytes_total",
          "Bytes the router has sent in its current session; starts again at 0 with each "
          "session.",
          &RouterStatus::opentxbytes },
    };
    for (const Volume &volume : volumes)
        perRouter(out, routers, volume.name, Type::Counter, volume.help,
                  [&volume](const RouterStatus &s) { return s.*volume.bytes; });
}

void writeRates(Exposition &out, const std::vector<ShownRouter> &routers)
{
    perRouter(out, routers, "talvex_router_receive_bytes_per_second", Type::Gauge,
              "Current download rate the router reports.",
              [](const RouterStatus &s) { return s.currentRxRate; });
    perRouter(out, routers, "talvex_router_transmit_bytes_per_second", Type::Gauge,
              "Current upload rate the router reports.",
              [](const RouterStatus &s) { return s.currentTxRate; });
}

void writeRadio(Exposition &out, const std::vector<ShownRouter> &routers)
{
    perRouter(out, routers, "talvex_router_signal_dbm", Type::Gauge, "Received signal strength.",
              [](const RouterStatus &s) { return s.rssi; });
    perRouter(out, routers, "talvex_router_noise_dbm", Type::Gauge, "Noise level.",
              [](const RouterStatus &s) { return s.noise; });
    perRouter(out, routers, "talvex_router_snr_db", Type::Gauge,
              "Signal-to-noise ratio: signal minus noise.",
              [](const RouterStatus &s) { return s.rssi - s.noise; });
    perRouter(out, routers, "talvex_router_link_rate_bytes_per_second", Type::Gauge,
              "Link rate of the radio link (the window shows it in bit/s: multiply by 8).",
              [](const RouterStatus &s) { return qint64(s.rate) * 1000 / 8; });
    perRouter(out, routers, "talvex_router_channel", Type::Gauge, "Wireless channel.",
              [](const RouterStatus &s) { return s.channel; });
}

void writeRouters(Exposition &out, const std::vector<ShownRouter> &routers)
{
    writeInfo(out, routers);
    writeConnection(out, routers);
    writeLiveness(out, routers);
    writeVolumes(out, routers);
    writeRates(out, routers);
    writeRadio(out, routers);
}

QByteArray targetLabel(const DatagramRelay::Count &target)
{
    const ToolCommandLine::Endpoint &endpoint = target.endpoint;
    return Exposition::label("target", QStringLiteral("%1:%2")
                                               .arg(endpoint.address.toString())
                                               .arg(endpoint.port));
}

void writeCounter(Exposition &out, const char *name, const char *help,
                  std::initializer_list<std::pair<const char *, qint64>> samples)
{
    out.family(name, Type::Counter, help);
    for (const auto &[labels, value] : samples)
        out.sample(name, labels, value);
}

void writeGauge(Exposition &out, const char *name, const char *help, qint64 value)
{
    out.family(name, Type::Gauge, help);
    out.sample(name, {}, value);
}

void writeDatagramCounts(Exposition &out, const RouterRegistry::Counts &counts,
                         std::optional<qint64> systemDrops)
{
    writeCounter(out, "talvex_exporter_datagrams_accepted_total",
                 "Status datagrams taken from the routers held.", { { "", counts.accepted } });
    writeCounter(out, "talvex_exporter_datagrams_rejected_total",
                 "Malformed datagrams, by the test they failed: length (not 149 bytes) or "
                 "magic.",
                 { { "reason=\"length\"", counts.wrongLength },
                   { "reason=\"magic\"", counts.wrongMagic } });
    writeCounter(out, "talvex_exporter_datagrams_ignored_total",
                 "Status datagrams from senders not held: not_allowed (not named by --router) "
                 "or router_limit (a new sender while --max-routers are held).",
                 { { "reason=\"not_allowed\"", counts.notAllowed },
                   { "reason=\"router_limit\"", counts.routerLimit } });
    if (systemDrops)
        writeCounter(out, "talvex_exporter_datagrams_dropped_total",
                     "Datagrams the system dropped on the exporter's UDP socket because its "
                     "receive queue was full.",
                     { { "", *systemDrops } });
}

void writeRouterCounts(Exposition &out, const RouterRegistry &registry)
{
    writeGauge(out, "talvex_exporter_routers", "Routers held and shown.",
               qint64(registry.routers().size()));
    writeGauge(out, "talvex_exporter_routers_max", "Most routers held (--max-routers).",
               qint64(registry.maxRouters()));
    writeCounter(out, "talvex_exporter_routers_stale_total",
                 "Routers no longer held because they were silent for longer than "
                 "--stale-after.",
                 { { "", registry.counts().droppedStale } });
}

void writeRelay(Exposition &out, const QList<DatagramRelay::Count> &forwarded)
{
    if (forwarded.isEmpty())
        return;
    const char *sent = "talvex_exporter_forwarded_datagrams_total";
    out.family(sent, Type::Counter, "Datagrams sent on to a --forward target.");
    for (const DatagramRelay::Count &target : forwarded)
        out.sample(sent, targetLabel(target), target.sent);
    const char *failed = "talvex_exporter_forward_failures_total";
    out.family(failed, Type::Counter, "Datagrams that could not be sent on to a --forward target.");
    for (const DatagramRelay::Count &target : forwarded)
        out.sample(failed, targetLabel(target), target.failed);
}

// Named and explained as Prometheus's own client libraries do, so that the usual queries
// and alerts on memory, descriptors and CPU apply unchanged.
void writeProcess(Exposition &out, const ProcessFigures &process)
{
    out.family("process_start_time_seconds", Type::Gauge,
               "Start time of the process since the epoch in seconds.");
    out.sampleSeconds("process_start_time_seconds", {}, process.startMs);
    if (process.residentBytes)
        writeGauge(out, "process_resident_memory_bytes", "Resident memory size in bytes.",
                   *process.residentBytes);
    if (process.cpuMs) {
        out.family("process_cpu_seconds_total", Type::Counter,
                   "Total user and system CPU time spent in seconds.");
        out.sampleSeconds("process_cpu_seconds_total", {}, *process.cpuMs);
    }
    if (process.openDescriptors)
        writeGauge(out, "process_open_fds", "Number of open file descriptors.",
                   *process.openDescriptors);
    if (process.maxDescriptors)
        writeGauge(out, "process_max_fds", "Maximum number of open file descriptors.",
                   *process.maxDescriptors);
}

void writeHttp(Exposition &out, const HttpCounters::Figures &http)
{
    const char *answered = "talvex_exporter_http_requests_total";
    out.family(answered, Type::Counter,
               "HTTP requests answered, by path (static for the routers page's files, other "
               "for any path not served) and status code.");
    for (const auto &[key, count] : http.answered) {
        const auto &[path, code] = key;
        out.sample(answered, Exposition::label("path", QString::fromLatin1(path)), count,
                   Exposition::label("code", QString::number(code)));
    }
    writeGauge(out, "talvex_exporter_http_requests_in_flight",
               "HTTP requests being answered: their pages being written or sent.", http.inFlight);
    const auto refused = [&](HttpCounters::Refusal reason) {
        return qint64(http.refused[size_t(reason)]);
    };
    using Refusal = HttpCounters::Refusal;
    writeCounter(out, "talvex_exporter_http_requests_refused_total",
                 "HTTP requests answered 503 or 429 for now, by the cap they met: total "
                 "(--http-max-requests), peer (--http-max-requests-per-peer), password_time "
                 "(bcrypt's share of time used up), each 503, or rate_limit (the web "
                 "configuration's rate_limit), 429.",
                 { { "reason=\"total\"", refused(Refusal::TotalCap) },
                   { "reason=\"peer\"", refused(Refusal::PeerCap) },
                   { "reason=\"password_time\"", refused(Refusal::PasswordShare) },
                   { "reason=\"rate_limit\"", refused(Refusal::RateLimit) } });
    const auto connections = [&](HttpCounters::ConnectionRefusal reason) {
        return qint64(http.connectionsRefused[size_t(reason)]);
    };
    using ConnectionRefusal = HttpCounters::ConnectionRefusal;
    writeCounter(out, "talvex_exporter_http_connections_refused_total",
                 "HTTP connections closed as they came, by the cap they met: total "
                 "(--http-max-connections) or peer (--http-max-per-peer); descriptors counts "
                 "each time accepting paused for want of a file descriptor.",
                 { { "reason=\"total\"", connections(ConnectionRefusal::TotalCap) },
                   { "reason=\"peer\"", connections(ConnectionRefusal::PeerCap) },
                   { "reason=\"descriptors\"", connections(ConnectionRefusal::Descriptors) } });
    using Deadline = HttpCounters::Deadline;
    writeCounter(out, "talvex_exporter_http_connections_cut_total",
                 "HTTP connections closed at a deadline: header (--http-header-timeout) or idle "
                 "(--http-idle-timeout).",
                 { { "deadline=\"header\"", qint64(http.connectionsCut[size_t(Deadline::Header)]) },
                   { "deadline=\"idle\"", qint64(http.connectionsCut[size_t(Deadline::Idle)]) } });
    using HandshakeFailure = HttpCounters::HandshakeFailure;
    const auto handshakes = [&](HandshakeFailure reason) {
        return qint64(http.handshakesFailed[size_t(reason)]);
    };
    writeCounter(out, "talvex_exporter_http_tls_handshake_failures_total",
                 "TLS handshakes that failed, by what on: protocol_version (none the client "
                 "offers is allowed), no_shared_suite (no cipher suite, curve or signature "
                 "both sides take), client_certificate (missing or refused) or other (such as "
                 "a client refusing the server's certificate, or no TLS at all).",
                 { { "reason=\"protocol_version\"", handshakes(HandshakeFailure::ProtocolVersion) },
                   { "reason=\"no_shared_suite\"", handshakes(HandshakeFailure::NoSharedSuite) },
                   { "reason=\"client_certificate\"",
                     handshakes(HandshakeFailure::ClientCertificate) },
                   { "reason=\"other\"", handshakes(HandshakeFailure::Other) } });
    writeCounter(out, "talvex_exporter_http_password_failures_total",
                 "Basic-auth passwords found wrong, or given for a user not configured.",
                 { { "", qint64(http.passwordFailures) } });
    writeGauge(out, "talvex_exporter_web_config_last_reload_successful",
               "Whether the web configuration was last read without fault (1) or kept as it "
               "was (0): at start, or on SIGHUP.",
               http.lastReadSuccessful ? 1 : 0);
    out.family("talvex_exporter_web_config_last_reload_success_timestamp_seconds", Type::Gauge,
               "When the web configuration was last read without fault, in seconds since the "
               "epoch.");
    out.sampleSeconds("talvex_exporter_web_config_last_reload_success_timestamp_seconds", {},
                      http.lastReadSuccessMs);
}

void writeHistogram(Exposition &out, const char *name, const QByteArray &labels,
                    const DurationHistogram &histogram)
{
    const QByteArray bucket = QByteArray(name) + "_bucket";
    quint64 cumulative = 0;
    for (size_t i = 0; i < DurationHistogram::BoundsSeconds.size(); ++i) {
        cumulative += histogram.counts[i];
        out.sample(bucket.constData(), labels, cumulative,
                   Exposition::label("le", QString::number(DurationHistogram::BoundsSeconds[i])));
    }
    out.sample(bucket.constData(), labels, histogram.count, "le=\"+Inf\"");
    out.sample((QByteArray(name) + "_sum").constData(), labels, histogram.sumSeconds);
    out.sample((QByteArray(name) + "_count").constData(), labels, histogram.count);
}

// One family with a series per page: `figure` of each, a count or a histogram.
template<typename Figure>
void writeByPage(Exposition &out, const char *name, const char *help,
                 const PageStats::Figures &pages, Figure PageStats::Page::*figure)
{
    constexpr bool histogram = std::is_same_v<Figure, DurationHistogram>;
    out.family(name, histogram ? Type::Histogram : Type::Counter, help);
    for (const auto &[path, page] : pages) {
        const QByteArray label = Exposition::label("page", QString::fromLatin1(path));
        if constexpr (histogram)
            writeHistogram(out, name, label, page.*figure);
        else
            out.sample(name, label, page.*figure);
    }
}

void writePages(Exposition &out, const PageStats::Figures &pages)
{
    writeByPage(out, "talvex_exporter_page_writings_total",
                "Dynamic pages written anew, by page; see page_write_duration_seconds.", pages,
                &PageStats::Page::writings);
    writeByPage(out, "talvex_exporter_page_compressions_total",
                "Dynamic pages compressed with gzip as written, by page.", pages,
                &PageStats::Page::compressions);
    writeByPage(out, "talvex_exporter_page_write_duration_seconds",
                "Time to write a dynamic page from a copy of the routers, by page.", pages,
                &PageStats::Page::writing);
    writeByPage(out, "talvex_exporter_page_compress_duration_seconds",
                "Time to compress a dynamic page as written, by page.", pages,
                &PageStats::Page::compressing);
}

void writeExporter(Exposition &out, const ReceptionSnapshot &snapshot,
                   const ProcessFigures &process, const ServingFigures &serving)
{
    writeDatagramCounts(out, snapshot.registry.counts(), snapshot.systemDrops);
    writeRouterCounts(out, snapshot.registry);
    writeRelay(out, snapshot.forwarded);
    out.family("talvex_exporter_build_info", Type::Gauge,
               "The exporter's release; the value is always 1.");
    out.sample("talvex_exporter_build_info",
               Exposition::label("version", QStringLiteral(TALVEX_VERSION)), qint64(1));
    writeHttp(out, serving.http);
    writePages(out, serving.pages);
    writeProcess(out, process);
}

} // namespace

QByteArray renderMetricsPage(const ReceptionSnapshot &snapshot, const ProcessFigures &process,
                             const ServingFigures &serving)
{
    // About what a router's series take, so that the page grows in few steps.
    constexpr qsizetype BytesPerRouter = 1536;
    constexpr qsizetype ExporterBytes = 4096;
    Exposition out(snapshot.registry.routers().size() * BytesPerRouter + ExporterBytes);
    writeRouters(out, decodedRouters(snapshot.registry));
    writeExporter(out, snapshot, process, serving);
    return out.text();
}
