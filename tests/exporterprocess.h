#pragma once

#include "httpexchange.h"
#include "metricspage.h"
<<<<<<< HEAD
#include "routerstatus.h"
#include "statustexts.h"
=======
>>>>>>> issue19
#include "toolprocess.h"

#include <QHash>
#include <QStringList>

// A talvex-exporter run by a test on loopback ports of its own, with its page at hand.
class ExporterProcess
{
public:
    ExporterProcess(quint16 udpPort, quint16 httpPort, const QStringList &extra = {})
        : m_httpPort(httpPort),
          m_tool(QStringLiteral(TALVEX_EXPORTER_PATH),
                 QStringList { "--port", QString::number(udpPort), "--listen",
                               QStringLiteral("127.0.0.1:%1").arg(httpPort) }
                         + extra)
    {
        if (!m_tool.waitForErr("serving /metrics"))
            qWarning("exporter did not start: %s", m_tool.err().constData());
    }

    ToolProcess &tool() { return m_tool; }
    QByteArray page() { return httpBody(httpGet(m_httpPort, "/metrics")); }
    QHash<QByteArray, QByteArray> samples() { return metricSamples(page()); }
    QByteArray value(const QByteArray &series) { return samples().value(series, "missing"); }

private:
    quint16 m_httpPort;
    ToolProcess m_tool;
};
<<<<<<< HEAD

// What talvex-sim sends and what a receiver makes of it, replayed from its model.
namespace SimFeed {

constexpr int IntervalMs = 2;

inline QStringList arguments(quint16 port, const QString &source, const QString &scenario,
                             int count, quint32 seed, int intervalMs = IntervalMs)
{
    return { "--port", QString::number(port), "--source", source, "--scenario", scenario,
             "--count", QString::number(count), "--seed", QString::number(seed),
             "--interval", QString::number(intervalMs) };
}

inline bool run(const QStringList &arguments)
{
    ToolProcess sim(QStringLiteral(TALVEX_SIM_PATH), arguments);
    return sim.finished() && sim.process().exitCode() == 0;
}

inline QList<QByteArray> datagrams(Scenario scenario, int count, quint32 seed,
                                   int intervalMs = IntervalMs)
{
    DatagramFeed feed(scenario, seed, intervalMs);
    QList<QByteArray> sent;
    for (int i = 0; i < count; ++i)
        sent.append(feed.next());
    return sent;
}

// The record that the last accepted datagram leaves behind.
inline RouterStatus lastRecord(const QList<QByteArray> &datagrams)
{
    RouterStatus status;
    for (const QByteArray &datagram : datagrams)
        status.decode(datagram);
    return status;
}

} // namespace SimFeed

// One series the exporter should show for a router: its name, the labels after the router
// label, and its value as written.
struct ExpectedSeries
{
    QByteArray name;
    QByteArray labels;
    QByteArray value;
};

// The series of a router that last sent `s`, written out independently of the exporter's
// own code.
inline QList<ExpectedSeries> expectedRouterSeries(const RouterStatus &s)
{
    auto n = [](qint64 value) { return QByteArray::number(value); };
    auto u = [](quint64 value) { return QByteArray::number(value); };
    auto label = [](const char *name, const QString &value) {
        return ',' + QByteArray(name) + "=\"" + value.toUtf8() + '"';
    };
    const QByteArray info = label("ssid", s.ssid) + label("bssid", s.bssid)
            + label("hardware_revision", StatusTexts::hardwareRevision(s.hwRev))
            + label("firmware_build", QString::number(s.buildNo));
    return {
        { "talvex_router_info", info, "1" },
        { "talvex_router_connected", {}, s.state == QLatin1String("verbunden") ? "1" : "0" },
        { "talvex_router_state_info", label("state", s.state), "1" },
        { "talvex_router_public_address_info", label("address", s.publicIP), "1" },
        { "talvex_router_uptime_seconds", {}, n(s.uptime) },
        { "talvex_router_receive_bytes_total", {}, u(s.totalrxbytes) },
        { "talvex_router_transmit_bytes_total", {}, u(s.totaltxbytes) },
        { "talvex_router_unbilled_receive_bytes_total", {}, u(s.unbilledrxbytes) },
        { "talvex_router_unbilled_transmit_bytes_total", {}, u(s.unbilledtxbytes) },
        { "talvex_router_session_receive_bytes_total", {}, u(s.openrxbytes) },
        { "talvex_router_session_transmit_bytes_total", {}, u(s.opentxbytes) },
        { "talvex_router_receive_bytes_per_second", {}, n(s.currentRxRate) },
        { "talvex_router_transmit_bytes_per_second", {}, n(s.currentTxRate) },
        { "talvex_router_signal_dbm", {}, n(s.rssi) },
        { "talvex_router_noise_dbm", {}, n(s.noise) },
        { "talvex_router_snr_db", {}, n(s.rssi - s.noise) },
        // kbit/s to bytes per second
        { "talvex_router_link_rate_bytes_per_second", {}, n(qint64(s.rate) * 125) },
        { "talvex_router_channel", {}, n(s.channel) },
    };
}
=======
>>>>>>> issue19
