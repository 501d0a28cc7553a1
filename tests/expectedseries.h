#pragma once

#include "routerstatus.h"
#include "statustexts.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
