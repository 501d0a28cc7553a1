#include "routerstatus.h"
#include "statuslayout.h"

#include <QByteArray>
#include <QTest>

#include <QHash>
#include <QVariant>

#include <functional>
#include <initializer_list>

namespace {

void put(QByteArray &datagram, int offset, std::initializer_list<int> bytes)
{
    for (int byte : bytes)
        datagram[offset++] = char(byte);
}

// A status datagram written byte by byte at the wire offsets, every field distinct.
QByteArray sampleDatagram()
{
    QByteArray d(StatusLayout::DatagramSize, '\0');
    put(d, 0, { 0x02, 0x01 });
    put(d, 2, { 0x00, 0x01, 0xe2, 0x40 });                          // buildNo 123456
    put(d, 6, { '2' });                                             // hwRev
    put(d, 7, { 0x5a });                                            // reserved
    put(d, 8, { 'a', 'n', 'n', 'a' });                              // username
    put(d, 25, { 'o', 'n', 'l', 'i', 'n', 'e' });                   // state
    put(d, 42, { 0x00, 0x01, 0x60, 0x4d });                         // uptime 90189
    put(d, 46, { 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00 }); // totaltx 2^32
    put(d, 54, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00 }); // totalrx 2^20
    put(d, 62, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07 }); // unbilledtx 7
    put(d, 70, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00 }); // unbilledrx 256
    put(d, 78, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03 }); // opentx 3
    put(d, 86, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04 }); // openrx 4
    put(d, 94, { 0x00, 0x00, 0x30, 0x39 });                         // tx rate 12345
    put(d, 98, { 0x00, 0x01, 0x00, 0x00 });                         // rx rate 65536
    put(d, 102, { 'H', 'o', 'm', 'e' });                            // ssid
    put(d, 135, { 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e });            // bssid
    put(d, 141, { 11, 0xc4, 0xa4, 108 });                           // channel rssi noise rate
    put(d, 145, { 0x0a, 0x00, 0x00, 0x01 });                        // publicIP
    return d;
}

QVariant fieldValue(const RouterStatus &s, const QString &name)
{
    static const QHash<QString, std::function<QVariant(const RouterStatus &)>> fields = {
        { "buildNo", [](const RouterStatus &r) { return QVariant(r.buildNo); } },
        { "hwRev", [](const RouterStatus &r) { return QVariant(int(uchar(r.hwRev))); } },
        { "username", [](const RouterStatus &r) { return QVariant(r.username); } },
        { "state", [](const RouterStatus &r) { return QVariant(r.state); } },
        { "uptime", [](const RouterStatus &r) { return QVariant(r.uptime); } },
        { "totaltxbytes", [](const RouterStatus &r) { return QVariant(r.totaltxbytes); } },
        { "totalrxbytes", [](const RouterStatus &r) { return QVariant(r.totalrxbytes); } },
        { "unbilledtxbytes", [](const RouterStatus &r) { return QVariant(r.unbilledtxbytes); } },
        { "unbilledrxbytes", [](const RouterStatus &r) { return QVariant(r.unbilledrxbytes); } },
        { "opentxbytes", [](const RouterStatus &r) { return QVariant(r.opentxbytes); } },
        { "openrxbytes", [](const RouterStatus &r) { return QVariant(r.openrxbytes); } },
        { "currentTxRate", [](const RouterStatus &r) { return QVariant(r.currentTxRate); } },
        { "currentRxRate", [](const RouterStatus &r) { return QVariant(r.currentRxRate); } },
        { "ssid", [](const RouterStatus &r) { return QVariant(r.ssid); } },
        { "bssid", [](const RouterStatus &r) { return QVariant(r.bssid); } },
        { "channel", [](const RouterStatus &r) { return QVariant(r.channel); } },
        { "rssi", [](const RouterStatus &r) { return QVariant(r.rssi); } },
        { "noise", [](const RouterStatus &r) { return QVariant(r.noise); } },
        { "rate", [](const RouterStatus &r) { return QVariant(r.rate); } },
        { "publicIP", [](const RouterStatus &r) { return QVariant(r.publicIP); } },
    };
    return fields.value(name)(s);
}

QByteArray filled(int length, char byte)
{
    return QByteArray(length, byte);
}

} // namespace

class TestRouterStatus : public QObject
{
    Q_OBJECT

private slots:
    void newRecordIsEmpty();
    void decodesEveryField_data();
    void decodesEveryField();
    void reservedByteIsIgnored();
    void rejectsAndKeepsRecord_data();
    void rejectsAndKeepsRecord();
};

void TestRouterStatus::newRecordIsEmpty()
{
    const RouterStatus s;
    QVERIFY(s.username.isEmpty() && s.state.isEmpty() && s.ssid.isEmpty());
    QVERIFY(s.bssid.isEmpty() && s.publicIP.isEmpty());
    QCOMPARE(s.buildNo, 0u);
    QCOMPARE(s.hwRev, '\0');
    QCOMPARE(s.uptime, 0u);
    QCOMPARE(s.totaltxbytes + s.totalrxbytes + s.unbilledtxbytes + s.unbilledrxbytes + s.opentxbytes
                     + s.openrxbytes,
             0ull);
    QCOMPARE(s.currentTxRate + s.currentRxRate, 0u);
    QCOMPARE(s.channel | s.rssi | s.noise | s.rate, 0);
}

void TestRouterStatus::decodesEveryField_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    const QByteArray none;
    auto row = [](const char *name, int offset, const QByteArray &bytes, const char *field,
                  const QVariant &expected) {
        QTest::newRow(name) << offset << bytes << QString::fromLatin1(field) << expected;
    };
    // The sample datagram as it stands.
    row("buildNo", 0, none, "buildNo", 123456u);
    row("hwRev", 0, none, "hwRev", int('2'));
    row("username", 0, none, "username", "anna");
    row("state", 0, none, "state", "online");
    row("uptime", 0, none, "uptime", 90189u);
    row("64-bit counter high word", 0, none, "totaltxbytes", 4294967296ull);
    row("totalrxbytes", 0, none, "totalrxbytes", 1048576ull);
    row("unbilledtxbytes", 0, none, "unbilledtxbytes", 7ull);
    row("unbilledrxbytes", 0, none, "unbilledrxbytes", 256ull);
    row("opentxbytes", 0, none, "opentxbytes", 3ull);
    row("openrxbytes", 0, none, "openrxbytes", 4ull);
    row("currentTxRate", 0, none, "currentTxRate", 12345u);
    row("currentRxRate", 0, none, "currentRxRate", 65536u);
    row("ssid", 0, none, "ssid", "Home");
    row("bssid lower case with leading zeros", 0, none, "bssid", "00:1a:2b:3c:4d:5e");
    row("channel", 0, none, "channel", 11);
    row("rssi 0xc4", 0, none, "rssi", -60);
    row("noise 0xa4", 0, none, "noise", -92);
    row("rate 108", 0, none, "rate", 54000);
    row("publicIP", 0, none, "publicIP", "10.0.0.1");

    // Boundaries.
    row("counter all 0xff", 46, filled(8, '\xff'), "totaltxbytes", 18446744073709551615ull);
    row("last counter all 0xff", 86, filled(8, '\xff'), "openrxbytes", 18446744073709551615ull);
    row("rx rate 0x80000000 unsigned", 98, QByteArray("\x80\0\0\0", 4), "currentRxRate",
        2147483648u);
    row("tx rate all 0xff", 94, filled(4, '\xff'), "currentTxRate", 4294967295u);
    row("buildNo all 0xff", 2, filled(4, '\xff'), "buildNo", 4294967295u);
    row("uptime all 0xff", 42, filled(4, '\xff'), "uptime", 4294967295u);
    row("rssi 0xff", 142, "\xff", "rssi", -1);
    row("rssi 0x7f", 142, "\x7f", "rssi", 127);
    row("noise 0x80", 143, "\x80", "noise", -128);
    row("channel 0x80 unsigned", 141, "\x80", "channel", 128);
    row("channel 0xff", 141, "\xff", "channel", 255);
    row("rate 0xff", 144, "\xff", "rate", 255 * 500);
    row("hwRev any byte", 6, "\xfe", "hwRev", 0xfe);
    row("username full, no zero byte", 8, filled(17, 'u'), "username", QString(16, 'u'));
    row("state full, no zero byte", 25, filled(17, 's'), "state", QString(16, 's'));
    row("ssid full, no zero byte", 102, filled(33, 'x'), "ssid", QString(32, 'x'));
    row("username zero in the middle", 8, QByteArray("ab\0cd", 5), "username", "ab");
    row("ssid starts with zero", 102, QByteArray("\0abc", 4), "ssid", "");
    row("Latin-1 0xe4", 8, QByteArray("B\xe4r\0", 4), "username", QString::fromUtf8("Bär"));
    row("Latin-1 0xff", 25, QByteArray("\xff\0", 2), "state", QString(QChar(0xff)));
    row("bssid all 0xff", 135, filled(6, '\xff'), "bssid", "ff:ff:ff:ff:ff:ff");
    row("bssid all zero", 135, filled(6, '\0'), "bssid", "00:00:00:00:00:00");
    row("publicIP three digits", 145, QByteArray("\xc0\xa8\x64\xff", 4), "publicIP",
        "192.168.100.255");
    row("publicIP zeros", 145, filled(4, '\0'), "publicIP", "0.0.0.0");
}

void TestRouterStatus::decodesEveryField()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);

    QByteArray datagram = sampleDatagram();
    datagram.replace(offset, bytes.size(), bytes);
    QCOMPARE(datagram.size(), StatusLayout::DatagramSize);

    RouterStatus status;
    status.decode(datagram);
    QCOMPARE(fieldValue(status, field), expected);
}

void TestRouterStatus::reservedByteIsIgnored()
{
    RouterStatus reference;
    reference.decode(sampleDatagram());
    for (int value = 0; value < 256; ++value) {
        QByteArray datagram = sampleDatagram();
        datagram[7] = char(value);
        RouterStatus status;
        status.decode(datagram);
        QVERIFY2(status == reference, qPrintable(QString::number(value)));
    }
}

void TestRouterStatus::rejectsAndKeepsRecord_data()
{
    QTest::addColumn<QByteArray>("datagram");

    QByteArray other = sampleDatagram();
    other.replace(2, 4, QByteArray("\0\0\0\x09", 4));
    other.replace(8, 4, QByteArray("zed\0", 4));
    QCOMPARE(other.size(), StatusLayout::DatagramSize);

    QTest::newRow("150 bytes") << other + QByteArray(1, '\0');
    QTest::newRow("148 bytes") << other.left(148);
    QTest::newRow("2 bytes, magic only") << other.left(2);
    QTest::newRow("1 byte") << other.left(1);
    QTest::newRow("0 bytes") << QByteArray();
    QTest::newRow("1000 bytes") << other + QByteArray(851, 'x');
    QByteArray swapped = other;
    put(swapped, 0, { 0x01, 0x02 });
    QTest::newRow("magic swapped") << swapped;
    QByteArray lowZero = other;
    put(lowZero, 0, { 0x02, 0x00 });
    QTest::newRow("magic 0x0200") << lowZero;
}

void TestRouterStatus::rejectsAndKeepsRecord()
{
    QFETCH(QByteArray, datagram);

    RouterStatus status;
    status.decode(sampleDatagram());
    const RouterStatus before = status;

    status.decode(datagram);
    QVERIFY(status == before);
    QCOMPARE(status.username, QStringLiteral("anna"));
    QCOMPARE(status.buildNo, 123456u);
}

QTEST_APPLESS_MAIN(TestRouterStatus)
#include "tst_routerstatus.moc"
