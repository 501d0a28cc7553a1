#include "statustexts.h"

#include "routerstatus.h"

namespace StatusTexts {

QString mebibytes(quint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

QString decibelMilliwatts(int value)
{
    return QStringLiteral("%1 dBm").arg(value);
}

QString linkRate(quint32 kbitPerSecond)
{
    return QStringLiteral("%1 MBit/s").arg(double(kbitPerSecond) / 1000.0, 1, 'g', 6);
}

QString uptime(quint32 seconds)
{
    constexpr quint32 secondsPerDay = 86400;
    constexpr quint32 secondsPerHour = 3600;
    constexpr quint32 secondsPerMinute = 60;
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1 Tage, %2:%3:%4")
            .arg(seconds / secondsPerDay)
            .arg(seconds / secondsPerHour % 24, 2, 10, zero)
            .arg(seconds / secondsPerMinute % 60, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
}

QString hardwareRevision(char code)
{
    switch (code) {
    case '1':
        return QStringLiteral("WRT54G V1");
    case '2':
        return QStringLiteral("WRT54G >=V2");
    case '?':
        return QStringLiteral("Störung");
    case 'u':
        return QStringLiteral("unbekannt");
    default:
        return QString();
    }
}

const std::array<ValueLabel, Count> &valueLabels()
{
    // The sums wrap at 2^64 before they are divided, as the router's counters do.
    static const std::array<ValueLabel, Count> labels = { {
            { "totalTxBytes", [](const RouterStatus &s) { return mebibytes(s.totaltxbytes); } },
            { "totalRxBytes", [](const RouterStatus &s) { return mebibytes(s.totalrxbytes); } },
            { "totalSumBytes",
              [](const RouterStatus &s) { return mebibytes(s.totaltxbytes + s.totalrxbytes); } },
            { "unbilledTxBytes",
              [](const RouterStatus &s) { return mebibytes(s.unbilledtxbytes); } },
            { "unbilledRxBytes",
              [](const RouterStatus &s) { return mebibytes(s.unbilledrxbytes); } },
            { "unbilledSumBytes",
              [](const RouterStatus &s) {
                  return mebibytes(s.unbilledtxbytes + s.unbilledrxbytes);
              } },
            { "openTxBytes", [](const RouterStatus &s) { return mebibytes(s.opentxbytes); } },
            { "openRxBytes", [](const RouterStatus &s) { return mebibytes(s.openrxbytes); } },
            { "openSumBytes",
              [](const RouterStatus &s) { return mebibytes(s.opentxbytes + s.openrxbytes); } },
            { "username", [](const RouterStatus &s) { return s.username; } },
            { "state", [](const RouterStatus &s) { return s.state; } },
            { "ssid", [](const RouterStatus &s) { return s.ssid; } },
            { "bssid", [](const RouterStatus &s) { return s.bssid; } },
            { "channel", [](const RouterStatus &s) { return QString::number(quint32(s.channel)); } },
            { "publicIP", [](const RouterStatus &s) { return s.publicIP; } },
            { "rssi", [](const RouterStatus &s) { return decibelMilliwatts(s.rssi); } },
            { "noise", [](const RouterStatus &s) { return decibelMilliwatts(s.noise); } },
            { "snr", [](const RouterStatus &s) { return decibelMilliwatts(s.rssi - s.noise); } },
            { "rate", [](const RouterStatus &s) { return linkRate(quint32(s.rate)); } },
            { "uptime", [](const RouterStatus &s) { return uptime(s.uptime); } },
            { "buildNo", [](const RouterStatus &s) { return QString::number(s.buildNo); } },
            { "hwRev", [](const RouterStatus &s) { return hardwareRevision(s.hwRev); } },
    } };
    return labels;
}

} // namespace StatusTexts
