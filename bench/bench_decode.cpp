#include "benchtable.h"
#include "routerstatus.h"
#include "statuslayout.h"

#include <QByteArray>
#include <QDataStream>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QtEndian>

#include <vector>

namespace {

// The obvious way to write the decoder, as a yardstick: a stream reader, a fresh
// string per text and printf-style formatting.
void decodeWithStream(RouterStatus &s, const QByteArray &datagram)
{
    if (datagram.size() != StatusLayout::DatagramSize)
        return;
    QDataStream in(datagram);
    in.setByteOrder(QDataStream::BigEndian);
    quint16 magic;
    in >> magic;
    if (magic != StatusLayout::MagicNumber)
        return;
    auto text = [&](int offset, int chars) {
        const char *p = datagram.constData() + offset;
        return QString::fromLatin1(p, qstrnlen(p, uint(chars)));
    };
    quint8 hw, reserved;
    in >> s.buildNo >> hw >> reserved;
    s.hwRev = char(hw);
    s.username = text(8, 16);
    s.state = text(25, 16);
    in.skipRawData(34);
    in >> s.uptime >> s.totaltxbytes >> s.totalrxbytes >> s.unbilledtxbytes >> s.unbilledrxbytes
            >> s.opentxbytes >> s.openrxbytes >> s.currentTxRate >> s.currentRxRate;
    s.ssid = text(102, 32);
    const auto *b = reinterpret_cast<const uchar *>(datagram.constData());
    s.bssid = QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", b[135], b[136], b[137], b[138],
                                b[139], b[140]);
    s.channel = b[141];
    s.rssi = qint8(b[142]);
    s.noise = qint8(b[143]);
    s.rate = b[144] * 500;
    s.publicIP = QHostAddress(qFromBigEndian<quint32>(b + 145)).toString();
}

std::vector<QByteArray> sampleDatagrams()
{
    QRandomGenerator random(7);
    std::vector<QByteArray> datagrams;
    for (int i = 0; i < 64; ++i) {
        QByteArray d(StatusLayout::DatagramSize, '\0');
        for (char &byte : d)
            byte = char(random.bounded(256));
        d[0] = 0x02;
        d[1] = 0x01;
        // Texts of realistic length.
        for (int field : { 8, 25, 102 })
            d[field + 4 + random.bounded(8)] = '\0';
        datagrams.push_back(d);
    }
    return datagrams;
}

} // namespace

int main()
{
    const std::vector<QByteArray> datagrams = sampleDatagrams();
    const qint64 repetitions = 1'000'000;
    RouterStatus reused;
    const double ours = medianNanos(7, repetitions, [&](qint64 i) {
        reused.decode(datagrams[size_t(i) % datagrams.size()]);
    });
    RouterStatus streamed;
    const double stream = medianNanos(7, repetitions, [&](qint64 i) {
        decodeWithStream(streamed, datagrams[size_t(i) % datagrams.size()]);
    });
    // A label holding each text keeps it shared, as in the window, so every decode
    // needs fresh strings.
    RouterStatus shown;
    QString heldUsername, heldSsid, heldBssid, heldIp, heldState;
    const double sharedStrings = medianNanos(7, repetitions, [&](qint64 i) {
        shown.decode(datagrams[size_t(i) % datagrams.size()]);
        heldUsername = shown.username;
        heldState = shown.state;
        heldSsid = shown.ssid;
        heldBssid = shown.bssid;
        heldIp = shown.publicIP;
    });

    printRow(QStringLiteral("decode, reused record"), ours, "ns", stream, figureAtMost(120));
    printRow(QStringLiteral("decode, texts held elsewhere as by the labels"), sharedStrings, "ns",
             stream);
    printRow(QStringLiteral("stream reader with asprintf and QHostAddress"), stream, "ns");
    return reused.buildNo == streamed.buildNo ? 0 : 1;
}
