#include "datagramrelay.h"
#include "exportermetrics.h"
#include "exposition.h"
#include "metricspage.h"
#include "routerregistry.h"
#include "routerstatus.h"
#include "statusencoder.h"
#include "statusreceiver.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

RouterStatus sampleStatus()
{
    RouterStatus s;
    s.buildNo = 5120;
    s.hwRev = '?';
    s.username = QStringLiteral("Jürgen Secret");
    s.state = QStringLiteral("verbunden");
    s.uptime = 86400;
    s.totaltxbytes = (Q_UINT64_C(1) << 60) + 5;
    s.totalrxbytes = 2;
    s.unbilledtxbytes = 3;
    s.unbilledrxbytes = 4;
    s.opentxbytes = 5;
    s.openrxbytes = 6;
    s.currentTxRate = 3000000000u;
    s.currentRxRate = 7;
    s.ssid = QStringLiteral("Café \"Eck\" \\ 2\nOG");
    s.bssid = QStringLiteral("02:1a:2b:3c:4d:5e");
    s.channel = 11;
    s.rssi = -60;
    s.noise = -92;
    s.rate = 54000;
    s.publicIP = QStringLiteral("203.0.113.7");
    return s;
}

QByteArray pageWithRouters(const QList<std::pair<QString, RouterStatus>> &routers)
{
    RouterRegistry registry(8, {}, 60000);
    for (const auto &[sender, status] : routers) {
        ReceivedDatagram datagram;
        datagram.bytes = encodeStatus(status);
        datagram.sender = QHostAddress(sender);
        datagram.receivedMs = 1797437280042;
        datagram.verdict = judgeDatagram(datagram.bytes);
        registry.store(datagram, 0);
    }
    DatagramRelay relay({ { QHostAddress(QHostAddress::LocalHost), 26700 } });
    return renderMetricsPage(registry, relay, { 12, 4096, 1797437000000 });
}

} // namespace

class tst_ExporterMetrics : public QObject
{
    Q_OBJECT

private slots:
    void labelValuesAreEscaped_data();
    void labelValuesAreEscaped();
    void secondsKeepTheirMilliseconds_data();
    void secondsKeepTheirMilliseconds();
    void routerSeriesCarryTheDecodedValues();
    void hardwareRevisionIsTheWindowsText_data();
    void hardwareRevisionIsTheWindowsText();
    void loginNameIsNeverExported();
    void promtoolFindsNothingToCriticise();
};

void tst_ExporterMetrics::labelValuesAreEscaped_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QStringLiteral("Talvex-Demo") << QByteArray("k=\"Talvex-Demo\"");
    QTest::newRow("double quote") << QStringLiteral("a\"b") << QByteArray("k=\"a\\\"b\"");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray("k=\"a\\\\b\"");
    QTest::newRow("newline") << QStringLiteral("a\nb") << QByteArray("k=\"a\\nb\"");
    QTest::newRow("Latin-1 as UTF-8") << QStringLiteral("Störung") << QByteArray("k=\"St\xc3\xb6rung\"");
    QTest::newRow("empty") << QString() << QByteArray("k=\"\"");
}

void tst_ExporterMetrics::labelValuesAreEscaped()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(Exposition::label("k", value), expected);
}

void tst_ExporterMetrics::secondsKeepTheirMilliseconds_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("zero") << qint64(0) << QByteArray("t 0.000\n");
    QTest::newRow("five ms") << qint64(5) << QByteArray("t 0.005\n");
    QTest::newRow("a date") << qint64(1797437280542) << QByteArray("t 1797437280.542\n");
}

void tst_ExporterMetrics::secondsKeepTheirMilliseconds()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QByteArray, expected);
    Exposition out;
    out.sampleSeconds("t", {}, milliseconds);
    QCOMPARE(out.text(), expected);
}

void tst_ExporterMetrics::routerSeriesCarryTheDecodedValues()
{
    const RouterStatus sent = sampleStatus();
    const auto found = metricSamples(pageWithRouters({ { QStringLiteral("127.0.0.2"), sent } }));
    const QByteArray r = "router=\"127.0.0.2\"";
    auto value = [&](const QByteArray &series) { return found.value(series, "missing"); };

    QCOMPARE(value("talvex_router_volume_bytes_total{" + r + ",direction=\"tx\",volume=\"total\"}"),
             QByteArray("1152921504606846981"));
    QCOMPARE(value("talvex_router_volume_bytes_total{" + r
                   + ",direction=\"rx\",volume=\"session\"}"),
             QByteArray("6"));
    QCOMPARE(value("talvex_router_throughput_bytes_per_second{" + r + ",direction=\"tx\"}"),
             QByteArray("3000000000"));
    QCOMPARE(value("talvex_router_signal_dbm{" + r + "}"), QByteArray("-60"));
    QCOMPARE(value("talvex_router_noise_dbm{" + r + "}"), QByteArray("-92"));
    QCOMPARE(value("talvex_router_snr_db{" + r + "}"), QByteArray("32"));
    QCOMPARE(value("talvex_router_link_rate_bytes_per_second{" + r + "}"), QByteArray("6750000"));
    QCOMPARE(value("talvex_router_channel{" + r + "}"), QByteArray("11"));
    QCOMPARE(value("talvex_router_uptime_seconds{" + r + "}"), QByteArray("86400"));
    QCOMPARE(value("talvex_router_last_seen_timestamp_seconds{" + r + "}"),
             QByteArray("1797437280.042"));
    QCOMPARE(value("talvex_router_info{" + r
                   + ",ssid=\"Caf\xc3\xa9 \\\"Eck\\\" \\\\ 2\\nOG\",bssid=\"02:1a:2b:3c:4d:5e\","
                     "hardware_revision=\"St\xc3\xb6rung\",firmware_build=\"5120\","
                     "public_ip=\"203.0.113.7\",state=\"verbunden\"}"),
             QByteArray("1"));
    QCOMPARE(value("talvex_exporter_routers"), QByteArray("1"));
    QCOMPARE(value("talvex_exporter_datagrams_accepted_total"), QByteArray("1"));
    QCOMPARE(value("talvex_exporter_datagrams_dropped_total"), QByteArray("12"));
    QCOMPARE(value("talvex_exporter_forwarded_datagrams_total{target=\"127.0.0.1:26700\"}"),
             QByteArray("0"));
}

void tst_ExporterMetrics::hardwareRevisionIsTheWindowsText_data()
{
    QTest::addColumn<char>("code");
    QTest::addColumn<QByteArray>("label");

    QTest::newRow("named") << '1' << QByteArray("hardware_revision=\"WRT54G V1\"");
    QTest::newRow("named, not ASCII") << '?' << QByteArray("hardware_revision=\"St\xc3\xb6rung\"");
    QTest::newRow("no name") << 'x' << QByteArray("hardware_revision=\"x\"");
    QTest::newRow("no name, not printable") << '\0' << QByteArray("hardware_revision=\"0x00\"");
    QTest::newRow("no name, Latin-1") << char(0xe9) << QByteArray("hardware_revision=\"\xc3\xa9\"");
}

void tst_ExporterMetrics::hardwareRevisionIsTheWindowsText()
{
    QFETCH(char, code);
    QFETCH(QByteArray, label);
    RouterStatus status = sampleStatus();
    status.hwRev = code;
    const QByteArray page = pageWithRouters({ { QStringLiteral("127.0.0.2"), status } });
    QVERIFY2(page.contains(',' + label + ','), page.constData());
}

void tst_ExporterMetrics::loginNameIsNeverExported()
{
    const QByteArray page = pageWithRouters({ { QStringLiteral("127.0.0.2"), sampleStatus() } });
    QVERIFY(!page.contains("Secret"));
    QVERIFY(!page.toLower().contains("user"));
}

void tst_ExporterMetrics::promtoolFindsNothingToCriticise()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed");
    RouterStatus unnamed = sampleStatus();
    unnamed.hwRev = 'x';
    unnamed.ssid = QString();
    const QByteArray page = pageWithRouters({ { QStringLiteral("127.0.0.2"), sampleStatus() },
                                              { QStringLiteral("127.0.0.3"), unnamed },
                                              { QStringLiteral("10.1.2.3"), sampleStatus() } });
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, { QStringLiteral("check"), QStringLiteral("metrics") });
    check.write(page);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished());
    const QByteArray said = check.readAll();
    QVERIFY2(said.isEmpty(), said.constData());
    QCOMPARE(check.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_ExporterMetrics)
#include "tst_exportermetrics.moc"
