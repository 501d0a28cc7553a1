#include "statusencoder.h"

#include "routerstatus.h"
#include "statuslayout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using StatusLayout::Field;
using BssidBytes = std::array<uchar, StatusLayout::Bssid.size>;
using Ipv4Bytes = std::array<uchar, StatusLayout::PublicIp.size>;

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// "00:1a:2b:3c:4d:5e"; anything else gives six zero bytes.
BssidBytes parseBssid(const QString &text)
{
    BssidBytes bytes {};
    if (text.size() != int(bytes.size()) * 3 - 1)
        return {};
    for (int i = 0; i < int(bytes.size()); ++i) {
        const int at = i * 3;
        if (i > 0 && text.at(at - 1) != QLatin1Char(':'))
            return {};
        const int high = hexValue(text.at(at));
        const int low = hexValue(text.at(at + 1));
        if (high < 0 || low < 0)
            return {};
        bytes[i] = uchar(high << 4 | low);
    }
    return bytes;
}

// Dotted decimal, four numbers of one to three digits up to 255; anything else gives
// 0.0.0.0.
Ipv4Bytes parseDottedQuad(const QString &text)
{
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    Ipv4Bytes bytes {};
    for (int i = 0; i < int(bytes.size()); ++i) {
        const QStringView part = parts.at(i);
        if (part.isEmpty() || part.size() > 3)
            return {};
        int value = 0;
        for (QChar c : part) {
            if (c.unicode() < u'0' || c.unicode() > u'9')
                return {};
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return {};
        bytes[i] = uchar(value);
    }
    return bytes;
}

// Fills the status datagram field by field at the offsets of the layout.
class DatagramWriter
{
public:
    DatagramWriter() : m_bytes(StatusLayout::DatagramSize, '\0') {}

    void u8(const Field &field, quint8 value) { put(field, value); }
    void u16(const Field &field, quint16 value) { put(field, qToBigEndian(value)); }
    void u32(const Field &field, quint32 value) { put(field, qToBigEndian(value)); }
    void u64(const Field &field, quint64 value) { put(field, qToBigEndian(value)); }

    template<std::size_t N>
    void bytes(const Field &field, const std::array<uchar, N> &values)
    {
        put(field, values);
    }

    // One byte per character, cut to leave the field's last byte zero.
    void text(const Field &field, const QString &value)
    {
        const QList<uint> codePoints = value.toUcs4();
        const int length = std::min<int>(int(codePoints.size()), field.maxChars());
        for (int i = 0; i < length; ++i)
            m_bytes[field.offset + i] = codePoints.at(i) <= 0xff ? char(codePoints.at(i)) : '?';
    }

    QByteArray datagram() const { return m_bytes; }

private:
    template<typename T>
    void put(const Field &field, const T &value)
    {
        Q_ASSERT(field.size == int(sizeof value));
        std::memcpy(m_bytes.data() + field.offset, &value, sizeof value);
    }

    QByteArray m_bytes;
};

} // namespace

QByteArray encodeStatus(const RouterStatus &s)
{
    using namespace StatusLayout;
    const qint64 rateUnits = (qint64(s.rate) + KbitPerRateUnit / 2) / KbitPerRateUnit;

    DatagramWriter out;
    out.u16(Magic, MagicNumber);
    out.u32(BuildNo, s.buildNo);
    out.u8(HwRev, quint8(s.hwRev));
    out.text(Username, s.username);
    out.text(State, s.state);
    out.u32(Uptime, s.uptime);
    out.u64(TotalTxBytes, s.totaltxbytes);
    out.u64(TotalRxBytes, s.totalrxbytes);
    out.u64(UnbilledTxBytes, s.unbilledtxbytes);
    out.u64(UnbilledRxBytes, s.unbilledrxbytes);
    out.u64(OpenTxBytes, s.opentxbytes);
    out.u64(OpenRxBytes, s.openrxbytes);
    out.u32(CurrentTxRate, s.currentTxRate);
    out.u32(CurrentRxRate, s.currentRxRate);
    out.text(Ssid, s.ssid);
    out.bytes(Bssid, parseBssid(s.bssid));
    out.u8(Channel, quint8(qBound(0, s.channel, 255)));
    out.u8(Rssi, quint8(qint8(qBound(-128, s.rssi, 127))));
    out.u8(Noise, quint8(qint8(qBound(-128, s.noise, 127))));
    out.u8(Rate, quint8(std::clamp<qint64>(rateUnits, 0, 255)));
    out.bytes(PublicIp, parseDottedQuad(s.publicIP));
    return out.datagram();
}
