#include "statustexts.h"

#include "routerstatus.h"

namespace StatusTexts {

const std::array<const char *, Count> &labelNames()
{
    static const std::array<const char *, Count> names = {
        "totalTxBytes",    "totalRxBytes",    "totalSumBytes", "unbilledTxBytes",
        "unbilledRxBytes", "unbilledSumBytes", "openTxBytes",  "openRxBytes",
        "openSumBytes",    "username",        "state",         "ssid",
        "bssid",           "channel",         "publicIP",      "rssi",
        "noise",           "snr",             "rate",          "uptime",
        "buildNo",         "hwRev",
    };
    return names;
}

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

std::array<QString, Count> format(const RouterStatus &s)
{
    // The sums wrap at 2^64 before they are divided, as the router's counters do.
    const quint64 totalSum = s.totaltxbytes + s.totalrxbytes;
    const quint64 unbilledSum = s.unbilledtxbytes + s.unbilledrxbytes;
    const quint64 openSum = s.opentxbytes + s.openrxbytes;
    return {
        mebibytes(s.totaltxbytes),
        mebibytes(s.totalrxbytes),
        mebibytes(totalSum),
        mebibytes(s.unbilledtxbytes),
        mebibytes(s.unbilledrxbytes),
        mebibytes(unbilledSum),
        mebibytes(s.opentxbytes),
        mebibytes(s.openrxbytes),
        mebibytes(openSum),
        s.username,
        s.state,
        s.ssid,
        s.bssid,
        QString::number(quint32(s.channel)),
        s.publicIP,
        decibelMilliwatts(s.rssi),
        decibelMilliwatts(s.noise),
        decibelMilliwatts(s.rssi - s.noise),
        linkRate(quint32(s.rate)),
        uptime(s.uptime),
        QString::number(s.buildNo),
        hardwareRevision(s.hwRev),
    };
}

} // namespace StatusTexts
