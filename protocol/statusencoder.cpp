#include "statusencoder.h"

#include "routerstatus.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Field sizes on the wire; the last byte of a text field always stays zero.
constexpr int ShortTextField = 17;
constexpr int SsidField = 33;
constexpr int BssidBytes = 6;
constexpr int KbitPerRateUnit = 500;

using Bssid = std::array<uchar, BssidBytes>;
using Ipv4 = std::array<uchar, 4>;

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
Bssid parseBssid(const QString &text)
{
    Bssid bytes{};
    if (text.size() != BssidBytes * 3 - 1)
        return {};
    for (int i = 0; i < BssidBytes; ++i) {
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
Ipv4 parseDottedQuad(const QString &text)
{
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    Ipv4 bytes{};
    for (int i = 0; i < 4; ++i) {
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

// Fills the 149-byte datagram field by field, in wire order.
class DatagramWriter
{
public:
    DatagramWriter() : m_bytes(RouterStatus::DatagramSize, '\0') { }

    void u8(quint8 value) { m_bytes[m_pos++] = char(value); }
    void u16(quint16 value) { put(qToBigEndian(value)); }
    void u32(quint32 value) { put(qToBigEndian(value)); }
    void u64(quint64 value) { put(qToBigEndian(value)); }

    template<std::size_t N>
    void bytes(const std::array<uchar, N> &values)
    {
        for (uchar value : values)
            u8(value);
    }

    // One byte per character, cut to leave the field's last byte zero.
    void text(const QString &value, int fieldSize)
    {
        const QList<uint> codePoints = value.toUcs4();
        const int length = std::min<int>(int(codePoints.size()), fieldSize - 1);
        for (int i = 0; i < length; ++i)
            m_bytes[m_pos + i] = codePoints.at(i) <= 0xff ? char(codePoints.at(i)) : '?';
        m_pos += fieldSize;
    }

    QByteArray finish()
    {
        Q_ASSERT(m_pos == RouterStatus::DatagramSize);
        return m_bytes;
    }

private:
    template<typename T>
    void put(T bigEndian)
    {
        std::memcpy(m_bytes.data() + m_pos, &bigEndian, sizeof bigEndian);
        m_pos += int(sizeof bigEndian);
    }

    QByteArray m_bytes;
    int m_pos = 0;
};

} // namespace

QByteArray encodeStatus(const RouterStatus &s)
{
    const qint64 rateUnits = (qint64(s.rate) + KbitPerRateUnit / 2) / KbitPerRateUnit;

    DatagramWriter out;
    out.u16(RouterStatus::Magic);
    out.u32(s.buildNo);
    out.u8(quint8(s.hwRev));
    out.u8(0);
    out.text(s.username, ShortTextField);
    out.text(s.state, ShortTextField);
    out.u32(s.uptime);
    out.u64(s.totaltxbytes);
    out.u64(s.totalrxbytes);
    out.u64(s.unbilledtxbytes);
    out.u64(s.unbilledrxbytes);
    out.u64(s.opentxbytes);
    out.u64(s.openrxbytes);
    out.u32(s.currentTxRate);
    out.u32(s.currentRxRate);
    out.text(s.ssid, SsidField);
    out.bytes(parseBssid(s.bssid));
    out.u8(quint8(qBound(0, s.channel, 255)));
    out.u8(quint8(qint8(qBound(-128, s.rssi, 127))));
    out.u8(quint8(qint8(qBound(-128, s.noise, 127))));
    out.u8(quint8(std::clamp<qint64>(rateUnits, 0, 255)));
    out.bytes(parseDottedQuad(s.publicIP));
    return out.finish();
}
