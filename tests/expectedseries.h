#pragma once

#include "routerstatus.h"

#include <QByteArray>
#include <QList>

// One series the exporter should show for a router: its name, the labels after the router
// label, and its value as written.
struct ExpectedSeries
{
    QByteArray name;
    QByteArray labels;
    QByteArray value;
};

// The numeric series of a router that last sent `s`, written out independently of the
// exporter's own code.
inline QList<ExpectedSeries> expectedRouterSeries(const RouterStatus &s)
{
    auto n = [](qint64 value) { return QByteArray::number(value); };
    auto u = [](quint64 value) { return QByteArray::number(value); };
    const QByteArray volume = "talvex_router_volume_bytes_total";
    const QByteArray throughput = "talvex_router_throughput_bytes_per_second";
    return {
        { "talvex_router_uptime_seconds", {}, n(s.uptime) },
        { volume, ",direction=\"tx\",volume=\"total\"", u(s.totaltxbytes) },
        { volume, ",direction=\"rx\",volume=\"total\"", u(s.totalrxbytes) },
        { volume, ",direction=\"tx\",volume=\"unbilled\"", u(s.unbilledtxbytes) },
        { volume, ",direction=\"rx\",volume=\"unbilled\"", u(s.unbilledrxbytes) },
        { volume, ",direction=\"tx\",volume=\"session\"", u(s.opentxbytes) },
        { volume, ",direction=\"rx\",volume=\"session\"", u(s.openrxbytes) },
        { throughput, ",direction=\"tx\"", n(s.currentTxRate) },
        { throughput, ",direction=\"rx\"", n(s.currentRxRate) },
        { "talvex_router_signal_dbm", {}, n(s.rssi) },
        { "talvex_router_noise_dbm", {}, n(s.noise) },
        { "talvex_router_snr_db", {}, n(s.rssi - s.noise) },
        // kbit/s to bytes per second
        { "talvex_router_link_rate_bytes_per_second", {}, n(qint64(s.rate) * 125) },
        { "talvex_router_channel", {}, n(s.channel) },
    };
}
