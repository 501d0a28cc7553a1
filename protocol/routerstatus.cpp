#include "routerstatus.h"

#include "statusdatagram.h"
#include "statuslayout.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>

namespace {

using StatusLayout::Field;

quint32 u32At(const uchar *bytes, const Field &field)
{
    return qFromBigEndian<quint32>(bytes + field.offset);
}

quint64 u64At(const uchar *bytes, const Field &field)
{
    return qFromBigEndian<quint64>(bytes + field.offset);
}

// Writes into the record's own string so that an unshared buffer is reused.
void assignLatin1(QString &target, const uchar *datagram, const Field &field)
{
    const uchar *bytes = datagram + field.offset;
    int length = 0;
    while (length < field.maxChars() && bytes[length] != 0)
        ++length;
    target.resize(length);
    QChar *out = target.data();
    for (int i = 0; i < length; ++i)
        out[i] = QChar(bytes[i]);
}

void assignBssid(QString &target, const uchar *datagram)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    const uchar *bytes = datagram + StatusLayout::Bssid.offset;
    constexpr int byteCount = StatusLayout::Bssid.size;
    target.resize(byteCount * 3 - 1);
    QChar *out = target.data();
    for (int i = 0; i < byteCount; ++i) {
        if (i > 0)
            *out++ = QLatin1Char(':');
        *out++ = QLatin1Char(hexDigits[bytes[i] >> 4]);
        *out++ = QLatin1Char(hexDigits[bytes[i] & 0x0f]);
    }
}

// Dotted decimal without leading zeros, first byte first.
void assignDottedQuad(QString &target, const uchar *datagram)
{
    const uchar *bytes = datagram + StatusLayout::PublicIp.offset;
    char16_t text[15];
    int length = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text[length++] = u'.';
        const int value = bytes[i];
        if (value >= 100)
            text[length++] = char16_t(u'0' + value / 100);
        if (value >= 10)
            text[length++] = char16_t(u'0' + value / 10 % 10);
        text[length++] = char16_t(u'0' + value % 10);
    }
    target.resize(length);
    std::copy(text, text + length, reinterpret_cast<char16_t *>(target.data()));
}

} // namespace

void RouterStatus::decode(const QByteArray &datagram)
{
    if (!isStatusDatagram(datagram))
        return;
    using namespace StatusLayout;
    const auto *bytes = reinterpret_cast<const uchar *>(datagram.constData());

    buildNo = u32At(bytes, BuildNo);
    hwRev = char(bytes[HwRev.offset]);
    assignLatin1(username, bytes, Username);
    assignLatin1(state, bytes, State);
    uptime = u32At(bytes, Uptime);
    totaltxbytes = u64At(bytes, TotalTxBytes);
    totalrxbytes = u64At(bytes, TotalRxBytes);
    unbilledtxbytes = u64At(bytes, UnbilledTxBytes);
    unbilledrxbytes = u64At(bytes, UnbilledRxBytes);
    opentxbytes = u64At(bytes, OpenTxBytes);
    openrxbytes = u64At(bytes, OpenRxBytes);
    currentTxRate = u32At(bytes, CurrentTxRate);
    currentRxRate = u32At(bytes, CurrentRxRate);
    assignLatin1(ssid, bytes, Ssid);
    assignBssid(bssid, bytes);
    channel = bytes[Channel.offset];
    rssi = qint8(bytes[Rssi.offset]);
    noise = qint8(bytes[Noise.offset]);
    rate = bytes[Rate.offset] * KbitPerRateUnit;
    assignDottedQuad(publicIP, bytes);
}

bool operator==(const RouterStatus &a, const RouterStatus &b)
{
    return a.buildNo == b.buildNo && a.hwRev == b.hwRev && a.username == b.username
           && a.state == b.state && a.uptime == b.uptime && a.totaltxbytes == b.totaltxbytes
           && a.totalrxbytes == b.totalrxbytes && a.unbilledtxbytes == b.unbilledtxbytes
           && a.unbilledrxbytes == b.unbilledrxbytes && a.opentxbytes == b.opentxbytes
           && a.openrxbytes == b.openrxbytes && a.currentTxRate == b.currentTxRate
           && a.currentRxRate == b.currentRxRate && a.ssid == b.ssid && a.bssid == b.bssid
           && a.channel == b.channel && a.rssi == b.rssi && a.noise == b.noise && a.rate == b.rate
           && a.publicIP == b.publicIP;
}
