#include "routerstatus.h"
#include "samplestatus.h"
#include "statusjson.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

namespace {

const QDateTime receivedAt(QDate(2024, 2, 29), QTime(23, 59, 59, 7), QTimeZone::utc());

QJsonObject parsed(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), line.constData());
    return document.object();
}

} // namespace

class tst_StatusJson : public QObject
{
    Q_OBJECT

private slots:
    void holdsEveryFieldOnOneLine();
    void countersStayExactBeyondDoublePrecision_data();
    void countersStayExactBeyondDoublePrecision();
    void textsSurviveEscaping_data();
    void textsSurviveEscaping();
    void receiveTimeIsUtcWithMilliseconds();
};

void tst_StatusJson::holdsEveryFieldOnOneLine()
{
    const QHostAddress sender(QStringLiteral("127.0.0.1"));
    const QByteArray line = statusJson(sampleStatus(), sender, 40000, receivedAt);
    QVERIFY(!line.contains('\n'));
    const QJsonObject json = parsed(line);

    QCOMPARE(json.size(), 23);
    QCOMPARE(json.value("received").toString(), QStringLiteral("2024-02-29T23:59:59.007Z"));
    QCOMPARE(json.value("sender").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(json.value("senderPort").toInteger(), 40000);
    QCOMPARE(json.value("buildNo").toInteger(), 4294967295LL);
    QCOMPARE(json.value("hwRev").toString(), QStringLiteral("?"));
    QCOMPARE(json.value("username").toString(), QStringLiteral("Jürgen Secret"));
    QCOMPARE(json.value("state").toString(), QStringLiteral("verbunden"));
    QCOMPARE(json.value("uptime").toInteger(), 90061);
    QCOMPARE(json.value("totaltxbytes").toInteger(), (Q_INT64_C(1) << 60) + 5);
    QCOMPARE(json.value("totalrxbytes").toInteger(), 2);
    QCOMPARE(json.value("unbilledtxbytes").toInteger(), 3);
    QCOMPARE(json.value("unbilledrxbytes").toInteger(), 4);
    QCOMPARE(json.value("opentxbytes").toInteger(), 5);
    QCOMPARE(json.value("openrxbytes").toInteger(), 6);
    QCOMPARE(json.value("currentTxRate").toInteger(), 3000000000LL);
    QCOMPARE(json.value("currentRxRate").toInteger(), 7);
    QCOMPARE(json.value("ssid").toString(), QStringLiteral("Café \"Eck\" \\ 2\nOG"));
    QCOMPARE(json.value("bssid").toString(), QStringLiteral("02:1a:2b:3c:4d:5e"));
    QCOMPARE(json.value("channel").toInteger(), 11);
    QCOMPARE(json.value("rssi").toInteger(), -60);
    QCOMPARE(json.value("noise").toInteger(), -128);
    QCOMPARE(json.value("rate").toInteger(), 54000);
    QCOMPARE(json.value("publicIP").toString(), QStringLiteral("203.0.113.7"));
    for (const QString &key : json.keys()) {
        const QJsonValue value = json.value(key);
        QVERIFY2(value.isString() || (value.isDouble() && value.toInteger(-1) == value.toDouble()),
                 qPrintable(key));
    }
}

void tst_StatusJson::countersStayExactBeyondDoublePrecision_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("literal");

    QTest::newRow("2^53 + 1") << (Q_UINT64_C(1) << 53) + 1 << QByteArray("9007199254740993");
    QTest::newRow("largest") << ~Q_UINT64_C(0) << QByteArray("18446744073709551615");
    QTest::newRow("zero") << Q_UINT64_C(0) << QByteArray("0");
}

void tst_StatusJson::countersStayExactBeyondDoublePrecision()
{
    QFETCH(quint64, value);
    QFETCH(QByteArray, literal);

    RouterStatus r = sampleStatus();
    quint64 *counters[] = { &r.totaltxbytes,    &r.totalrxbytes, &r.unbilledtxbytes,
                            &r.unbilledrxbytes, &r.opentxbytes,  &r.openrxbytes };
    for (quint64 *counter : counters)
        *counter = value;
    const QByteArray line = statusJson(r, QHostAddress::LocalHost, 1, receivedAt);
    QVERIFY(!parsed(line).isEmpty());
    for (const char *name : { "totaltxbytes", "totalrxbytes", "unbilledtxbytes", "unbilledrxbytes",
                              "opentxbytes", "openrxbytes" }) {
        const QByteArray member = '"' + QByteArray(name) + "\":" + literal;
        QVERIFY2(line.contains(member + ',') || line.contains(member + '}'), name);
    }
}

void tst_StatusJson::textsSurviveEscaping_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("quotes and backslashes") << QStringLiteral("a\"b\\c\"");
    QTest::newRow("control characters") << QStringLiteral("tab\there\nline\x01\x1f");
    QTest::newRow("Latin-1 above ASCII") << QStringLiteral("Grüße ÿ\u00a0\u007f");
    QTest::newRow("empty") << QString();
}

void tst_StatusJson::textsSurviveEscaping()
{
    QFETCH(QString, text);

    RouterStatus r = sampleStatus();
    r.username = text;
    r.state = text;
    r.ssid = text;
    r.hwRev = text.isEmpty() ? '\0' : char(text.at(text.size() - 1).unicode());
    const QByteArray line = statusJson(r, QHostAddress::LocalHost, 1, receivedAt);
    QVERIFY(!line.contains('\n'));
    const QJsonObject json = parsed(line);
    QCOMPARE(json.value("username").toString(), text);
    QCOMPARE(json.value("state").toString(), text);
    QCOMPARE(json.value("ssid").toString(), text);
    QCOMPARE(json.value("hwRev").toString(), QString(QChar(uchar(r.hwRev))));
}

void tst_StatusJson::receiveTimeIsUtcWithMilliseconds()
{
    const QDateTime twoHoursEast(QDate(2024, 3, 1), QTime(1, 0, 0), QTimeZone(2 * 3600));
    const QJsonObject json = parsed(
            statusJson(sampleStatus(), QHostAddress::LocalHost, 1, twoHoursEast));
    QCOMPARE(json.value("received").toString(), QStringLiteral("2024-02-29T23:00:00.000Z"));
}

QTEST_APPLESS_MAIN(tst_StatusJson)
#include "tst_statusjson.moc"
