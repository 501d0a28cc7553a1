#include "randomstatus.h"
#include "routerstatus.h"
#include "statusencoder.h"
#include "statuslayout.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr int UsernameAt = 8;
constexpr int StateAt = 25;
constexpr int SsidAt = 102;
constexpr int ShortTextField = 17;
constexpr int SsidField = 33;
constexpr int RoundTrips = 2000;

// A text field as a router writes it: text bytes, then zeros up to the field's end.
void fillTextField(QRandomGenerator &random, QByteArray &datagram, int at, int fieldSize)
{
    const int length = int(random.bounded(fieldSize));
    for (int i = 0; i < fieldSize; ++i)
        datagram[at + i] = i < length ? char(random.bounded(1, 256)) : '\0';
}

QByteArray randomDatagram(QRandomGenerator &random)
{
    QByteArray d(StatusLayout::DatagramSize, Qt::Uninitialized);
    for (char &b : d)
        b = char(random.bounded(256));
    d[0] = '\x02';
    d[1] = '\x01';
    d[7] = '\0';
    fillTextField(random, d, UsernameAt, ShortTextField);
    fillTextField(random, d, StateAt, ShortTextField);
    fillTextField(random, d, SsidAt, SsidField);
    return d;
}

RouterStatus roundTrip(const RouterStatus &r)
{
    RouterStatus decoded;
    decoded.decode(encodeStatus(r));
    return decoded;
}

RouterStatus plainRecord()
{
    RouterStatus r;
    r.bssid = QStringLiteral("00:1a:2b:3c:4d:5e");
    r.publicIP = QStringLiteral("10.0.0.1");
    r.rate = 54000;
    return r;
}

} // namespace

class tst_StatusEncoder : public QObject
{
    Q_OBJECT

private slots:
    void recordSurvivesEncodeAndDecode();
    void datagramSurvivesDecodeAndEncode();
    void layoutOfKnownRecord();
    void textsAreCutToTheirField_data();
    void textsAreCutToTheirField();
    void charactersOutsideLatin1BecomeQuestionMarks_data();
    void charactersOutsideLatin1BecomeQuestionMarks();
    void unparsableAddressesBecomeZeros_data();
    void unparsableAddressesBecomeZeros();
    void numbersOutsideTheirFieldAreClamped_data();
    void numbersOutsideTheirFieldAreClamped();
};

void tst_StatusEncoder::recordSurvivesEncodeAndDecode()
{
    QRandomGenerator random(20240501);
    for (int i = 0; i < RoundTrips; ++i) {
        const RouterStatus r = randomRecord(random);
        const QByteArray datagram = encodeStatus(r);
        QCOMPARE(datagram.size(), StatusLayout::DatagramSize);
        RouterStatus decoded;
        decoded.decode(datagram);
        if (decoded != r)
            QFAIL(qPrintable(QStringLiteral("record %1 changed: %2")
                                     .arg(i)
                                     .arg(QString::fromLatin1(datagram.toHex()))));
    }
}

void tst_StatusEncoder::datagramSurvivesDecodeAndEncode()
{
    QRandomGenerator random(7);
    for (int i = 0; i < RoundTrips; ++i) {
        const QByteArray datagram = randomDatagram(random);
        RouterStatus r;
        r.decode(datagram);
        QCOMPARE(encodeStatus(r).toHex(), datagram.toHex());
    }
}

void tst_StatusEncoder::layoutOfKnownRecord()
{
    RouterStatus r = plainRecord();
    r.buildNo = 0x01020304;
    r.hwRev = '2';
    r.username = QStringLiteral("anna");
    r.uptime = 86400;
    r.totaltxbytes = Q_UINT64_C(0x0000000100000000);
    r.currentRxRate = 0x80000000u;
    r.channel = 11;
    r.rssi = -60;
    r.noise = -128;

    const QByteArray d = encodeStatus(r);
    QCOMPARE(d.left(12).toHex(), QByteArray("0201010203043200616e6e61"));
    QCOMPARE(d.mid(12, 13), QByteArray(13, '\0'));
    QCOMPARE(d.mid(42, 4).toHex(), QByteArray("00015180"));
    QCOMPARE(d.mid(46, 8).toHex(), QByteArray("0000000100000000"));
    QCOMPARE(d.mid(98, 4).toHex(), QByteArray("80000000"));
    QCOMPARE(d.mid(135, 14).toHex(), QByteArray("001a2b3c4d5e0bc4806c0a000001"));
}

void tst_StatusEncoder::textsAreCutToTheirField_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("chars");

    QTest::newRow("username of 17 keeps 16") << 0 << UsernameAt << 16;
    QTest::newRow("state of 17 keeps 16") << 1 << StateAt << 16;
    QTest::newRow("ssid of 33 keeps 32") << 2 << SsidAt << 32;
}

void tst_StatusEncoder::textsAreCutToTheirField()
{
    QFETCH(int, field);
    QFETCH(int, at);
    QFETCH(int, chars);

    const QString longText = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEF");
    RouterStatus r = plainRecord();
    QString *texts[] = { &r.username, &r.state, &r.ssid };
    *texts[field] = longText;

    const QByteArray d = encodeStatus(r);
    QCOMPARE(d.mid(at, chars), longText.left(chars).toLatin1());
    QCOMPARE(d.at(at + chars), '\0');

    RouterStatus decoded = roundTrip(r);
    QString *decodedTexts[] = { &decoded.username, &decoded.state, &decoded.ssid };
    QCOMPARE(*decodedTexts[field], longText.left(chars));
}

void tst_StatusEncoder::charactersOutsideLatin1BecomeQuestionMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("sentSsid");

    QTest::newRow("umlauts stay Latin-1")
            << QStringLiteral("Grüße") << QStringLiteral("Grüße") << QStringLiteral("Grüße");
    QTest::newRow("euro sign") << QStringLiteral("5 €") << QStringLiteral("5 ?")
                               << QStringLiteral("5 ?");
    QTest::newRow("character beyond 16 bits is one mark")
            << QStringLiteral("a\U0001F600b") << QStringLiteral("a?b") << QStringLiteral("a?b");
    QTest::newRow("marks count towards the cut")
            << QString(40, QChar(0x20ac)) << QString(16, QLatin1Char('?'))
            << QString(32, QLatin1Char('?'));
}

void tst_StatusEncoder::charactersOutsideLatin1BecomeQuestionMarks()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(QString, sentSsid);

    RouterStatus r = plainRecord();
    r.username = text;
    r.state = text;
    r.ssid = text;
    const RouterStatus decoded = roundTrip(r);
    QCOMPARE(decoded.username, sent);
    QCOMPARE(decoded.state, sent);
    QCOMPARE(decoded.ssid, sentSsid);
}

void tst_StatusEncoder::unparsableAddressesBecomeZeros_data()
{
    QTest::addColumn<QString>("bssid");
    QTest::addColumn<QString>("publicIP");
    QTest::addColumn<QString>("decodedBssid");
    QTest::addColumn<QString>("decodedIP");

    const QString zeroBssid = QStringLiteral("00:00:00:00:00:00");
    const QString zeroIP = QStringLiteral("0.0.0.0");
    QTest::newRow("upper-case hex is read") << "00:1A:2B:3C:4D:5E"
                                            << "192.168.001.010"
                                            << "00:1a:2b:3c:4d:5e"
                                            << "192.168.1.10";
    QTest::newRow("empty") << ""
                           << "" << zeroBssid << zeroIP;
    QTest::newRow("dashes, number too large") << "00-1a-2b-3c-4d-5e"
                                              << "256.1.1.1" << zeroBssid << zeroIP;
    QTest::newRow("not hex, three numbers") << "00:1a:2b:3c:4d:5g"
                                            << "1.2.3" << zeroBssid << zeroIP;
    QTest::newRow("too long, five numbers") << "00:1a:2b:3c:4d:5e:6f"
                                            << "1.2.3.4.5" << zeroBssid << zeroIP;
    QTest::newRow("one digit per byte, empty number") << "0:1a:2b:3c:4d:5e:"
                                                      << "1..3.4" << zeroBssid << zeroIP;
    QTest::newRow("signs and letters") << "+0:1a:2b:3c:4d:5e"
                                       << "+1.2.3.a" << zeroBssid << zeroIP;
}

void tst_StatusEncoder::unparsableAddressesBecomeZeros()
{
    QFETCH(QString, bssid);
    QFETCH(QString, publicIP);
    QFETCH(QString, decodedBssid);
    QFETCH(QString, decodedIP);

    RouterStatus r = plainRecord();
    r.bssid = bssid;
    r.publicIP = publicIP;
    const RouterStatus decoded = roundTrip(r);
    QCOMPARE(decoded.bssid, decodedBssid);
    QCOMPARE(decoded.publicIP, decodedIP);
}

void tst_StatusEncoder::numbersOutsideTheirFieldAreClamped_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("rssi");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("sentChannel");
    QTest::addColumn<int>("sentRssi");
    QTest::addColumn<int>("sentRate");

    QTest::newRow("inside") << 255 << -128 << 127500 << 255 << -128 << 127500;
    QTest::newRow("above") << 300 << 500 << 1000000 << 255 << 127 << 127500;
    QTest::newRow("below") << -1 << -200 << -1000 << 0 << -128 << 0;
    QTest::newRow("rate rounds down below half a unit") << 6 << -60 << 54249 << 6 << -60 << 54000;
    QTest::newRow("rate rounds up from half a unit") << 6 << -60 << 54250 << 6 << -60 << 54500;
    QTest::newRow("largest int rate") << 1 << 0 << INT_MAX << 1 << 0 << 127500;
}

void tst_StatusEncoder::numbersOutsideTheirFieldAreClamped()
{
    QFETCH(int, channel);
    QFETCH(int, rssi);
    QFETCH(int, rate);

    RouterStatus r = plainRecord();
    r.channel = channel;
    r.rssi = rssi;
    r.noise = rssi;
    r.rate = rate;
    const RouterStatus decoded = roundTrip(r);
    QTEST(decoded.channel, "sentChannel");
    QTEST(decoded.rssi, "sentRssi");
    QTEST(decoded.noise, "sentRssi");
    QTEST(decoded.rate, "sentRate");
}

QTEST_APPLESS_MAIN(tst_StatusEncoder)
#include "tst_statusencoder.moc"
