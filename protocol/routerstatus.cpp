#include "routerstatus.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>

namespace {

// Wire offsets of the status datagram.
enum Offset : int {
    MagicAt = 0,
    BuildNoAt = 2,
    HwRevAt = 6,
    UsernameAt = 8,
    StateAt = 25,
    UptimeAt = 42,
    TotalTxAt = 46,
    TotalRxAt = 54,
    UnbilledTxAt = 62,
    UnbilledRxAt = 70,
    OpenTxAt = 78,
    OpenRxAt = 86,
    TxRateAt = 94,
    RxRateAt = 98,
    SsidAt = 102,
    BssidAt = 135,
    ChannelAt = 141,
    RssiAt = 142,
    NoiseAt = 143,
    RateAt = 144,
    PublicIpAt = 145,
};

// The last byte of each text field is never part of the text.
constexpr int ShortTextChars = 16;
constexpr int SsidChars = 32;
constexpr int KbitPerRateUnit = 500;

quint32 u32At(const uchar *bytes, int offset)
{
    return qFromBigEndian<quint32>(bytes + offset);
}

quint64 u64At(const uchar *bytes, int offset)
{
    return qFromBigEndian<quint64>(bytes + offset);
}

// Writes into the record's own string so that an unshared buffer is reused.
void assignLatin1(QString &target, const uchar *bytes, int maxChars)
{
    int length = 0;
    while (length < maxChars && bytes[length] != 0)
        ++length;
    target.resize(length);
    QChar *out = target.data();
    for (int i = 0; i < length; ++i)
        out[i] = QChar(bytes[i]);
}

void assignBssid(QString &target, const uchar *bytes)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    constexpr int byteCount = 6;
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
void assignDottedQuad(QString &target, const uchar *bytes)
{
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
    if (datagram.size() != DatagramSize)
        return;
    const auto *bytes = reinterpret_cast<const uchar *>(datagram.constData());
    if (qFromBigEndian<quint16>(bytes + MagicAt) != Magic)
        return;

    buildNo = u32At(bytes, BuildNoAt);
    hwRev = char(bytes[HwRevAt]);
    assignLatin1(username, bytes + UsernameAt, ShortTextChars);
    assignLatin1(state, bytes + StateAt, ShortTextChars);
    uptime = u32At(bytes, UptimeAt);
    totaltxbytes = u64At(bytes, TotalTxAt);
    totalrxbytes = u64At(bytes, TotalRxAt);
    unbilledtxbytes = u64At(bytes, UnbilledTxAt);
    unbilledrxbytes = u64At(bytes, UnbilledRxAt);
    opentxbytes = u64At(bytes, OpenTxAt);
    openrxbytes = u64At(bytes, OpenRxAt);
    currentTxRate = u32At(bytes, TxRateAt);
    currentRxRate = u32At(bytes, RxRateAt);
    assignLatin1(ssid, bytes + SsidAt, SsidChars);
    assignBssid(bssid, bytes + BssidAt);
    channel = bytes[ChannelAt];
    rssi = qint8(bytes[RssiAt]);
    noise = qint8(bytes[NoiseAt]);
    rate = bytes[RateAt] * KbitPerRateUnit;
    assignDottedQuad(publicIP, bytes + PublicIpAt);
}

bool operator==(const RouterStatus &a, const RouterStatus &b)
{
    return a.buildNo == b.buildNo && a.hwRev == b.hwRev && a.username == b.username
            && a.state == b.state && a.uptime == b.uptime && a.totaltxbytes == b.totaltxbytes
            && a.totalrxbytes == b.totalrxbytes && a.unbilledtxbytes == b.unbilledtxbytes
            && a.unbilledrxbytes == b.unbilledrxbytes && a.opentxbytes == b.opentxbytes
            && a.openrxbytes == b.openrxbytes && a.currentTxRate == b.currentTxRate
            && a.currentRxRate == b.currentRxRate && a.ssid == b.ssid && a.bssid == b.bssid
            && a.channel == b.channel && a.rssi == b.rssi && a.noise == b.noise
            && a.rate == b.rate && a.publicIP == b.publicIP;
}
