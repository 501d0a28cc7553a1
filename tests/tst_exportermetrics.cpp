#include "datagrambatch.h"
#include "datagramrelay.h"
#include "exportermetrics.h"
#include "exposition.h"
#include "metricspage.h"
#include "prerequisite.h"
#include "reception.h"
#include "routerregistry.h"
#include "routerstatus.h"
#include "samplestatus.h"
#include "statusencoder.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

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
    const DatagramRelay::Count forwarded { { QHostAddress(QHostAddress::LocalHost), 26700 }, 3, 1 };
    // Every figure given, so that promtool sees each of their families.
    return renderMetricsPage({ registry, { forwarded }, 12 },
                             { 4096, 1797437000000, 9, 4096, 1250 });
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
    void connectedOnlyWhileTheRouterSaysSo_data();
    void connectedOnlyWhileTheRouterSaysSo();
    void infoSeriesOutlastsReconnections();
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
    QTest::newRow("Latin-1 as UTF-8")
            << QStringLiteral("Störung") << QByteArray("k=\"St\xc3\xb6rung\"");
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

    QCOMPARE(value("talvex_router_transmit_bytes_total{" + r + "}"),
             QByteArray("1152921504606846981"));
    QCOMPARE(value("talvex_router_receive_bytes_total{" + r + "}"), QByteArray("2"));
    QCOMPARE(value("talvex_router_unbilled_transmit_bytes_total{" + r + "}"), QByteArray("3"));
    QCOMPARE(value("talvex_router_unbilled_receive_bytes_total{" + r + "}"), QByteArray("4"));
    QCOMPARE(value("talvex_router_session_transmit_bytes_total{" + r + "}"), QByteArray("5"));
    QCOMPARE(value("talvex_router_session_receive_bytes_total{" + r + "}"), QByteArray("6"));
    QCOMPARE(value("talvex_router_transmit_bytes_per_second{" + r + "}"), QByteArray("3000000000"));
    QCOMPARE(value("talvex_router_receive_bytes_per_second{" + r + "}"), QByteArray("7"));
    QCOMPARE(value("talvex_router_signal_dbm{" + r + "}"), QByteArray("-60"));
    QCOMPARE(value("talvex_router_noise_dbm{" + r + "}"), QByteArray("-128"));
    QCOMPARE(value("talvex_router_snr_db{" + r + "}"), QByteArray("68"));
    QCOMPARE(value("talvex_router_link_rate_bytes_per_second{" + r + "}"), QByteArray("6750000"));
    QCOMPARE(value("talvex_router_channel{" + r + "}"), QByteArray("11"));
    QCOMPARE(value("talvex_router_uptime_seconds{" + r + "}"), QByteArray("90061"));
    QCOMPARE(value("talvex_router_last_seen_timestamp_seconds{" + r + "}"),
             QByteArray("1797437280.042"));
    QCOMPARE(value("talvex_router_info{" + r
                   + ",ssid=\"Caf\xc3\xa9 \\\"Eck\\\" \\\\ 2\\nOG\",bssid=\"02:1a:2b:3c:4d:5e\","
                     "hardware_revision=\"St\xc3\xb6rung\",firmware_build=\"4294967295\"}"),
             QByteArray("1"));
    QCOMPARE(value("talvex_router_connected{" + r + "}"), QByteArray("1"));
    QCOMPARE(value("talvex_router_state_info{" + r + ",state=\"verbunden\"}"), QByteArray("1"));
    QCOMPARE(value("talvex_router_public_address_info{" + r + ",address=\"203.0.113.7\"}"),
             QByteArray("1"));
    QCOMPARE(value("talvex_exporter_routers"), QByteArray("1"));
    QCOMPARE(value("talvex_exporter_datagrams_accepted_total"), QByteArray("1"));
    QCOMPARE(value("talvex_exporter_datagrams_dropped_total"), QByteArray("12"));
    QCOMPARE(value("talvex_exporter_forwarded_datagrams_total{target=\"127.0.0.1:26700\"}"),
             QByteArray("3"));
    QCOMPARE(value("talvex_exporter_forward_failures_total{target=\"127.0.0.1:26700\"}"),
             QByteArray("1"));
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

void tst_ExporterMetrics::connectedOnlyWhileTheRouterSaysSo_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QByteArray>("connected");

    QTest::newRow("connected") << QStringLiteral("verbunden") << QByteArray("1");
    QTest::newRow("disconnected") << QStringLiteral("getrennt") << QByteArray("0");
    QTest::newRow("dialling") << QStringLiteral("verbinde...") << QByteArray("0");
    QTest::newRow("other case") << QStringLiteral("Verbunden") << QByteArray("0");
    QTest::newRow("empty") << QString() << QByteArray("0");
}

void tst_ExporterMetrics::connectedOnlyWhileTheRouterSaysSo()
{
    QFETCH(QString, state);
    QFETCH(QByteArray, connected);
    RouterStatus status = sampleStatus();
    status.state = state;
    const auto found = metricSamples(pageWithRouters({ { QStringLiteral("127.0.0.2"), status } }));
    QCOMPARE(found.value("talvex_router_connected{router=\"127.0.0.2\"}"), connected);
    QCOMPARE(found.value("talvex_router_state_info{router=\"127.0.0.2\","
                         + Exposition::label("state", state) + '}'),
             QByteArray("1"));
}

// A reconnection changes the state and, with most providers, the public address: the
// info series must stay the same series, or each one would start a new one.
void tst_ExporterMetrics::infoSeriesOutlastsReconnections()
{
    const RouterStatus before = sampleStatus();
    RouterStatus after = before;
    after.state = QStringLiteral("getrennt");
    after.publicIP = QStringLiteral("198.51.100.20");
    after.uptime += 60;
    after.opentxbytes = 0;
    after.openrxbytes = 0;
    auto infoLines = [](const RouterStatus &status) {
        QByteArrayList lines;
        for (const QByteArray &line :
             pageWithRouters({ { QStringLiteral("127.0.0.2"), status } }).split('\n')) {
            if (line.startsWith("talvex_router_info{"))
                lines.append(line);
        }
        return lines;
    };
    QCOMPARE(infoLines(before).size(), 1);
    QCOMPARE(infoLines(after), infoLines(before));
}

void tst_ExporterMetrics::loginNameIsNeverExported()
{
    const QByteArray page = pageWithRouters({ { QStringLiteral("127.0.0.2"), sampleStatus() } });
    QVERIFY(!page.contains("Secret"));
    QVERIFY(!page.contains("J\xc3\xbcrgen"));
    // Nor a label for it, empty or not. (The word itself is in the CPU metric's HELP text.)
    const QRegularExpression loginLabel(QStringLiteral("[{,](user|login)\\w*="),
                                        QRegularExpression::CaseInsensitiveOption);
    QVERIFY(!loginLabel.match(QString::fromUtf8(page)).hasMatch());
}

void tst_ExporterMetrics::promtoolFindsNothingToCriticise()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        MISSING_PREREQUISITE("promtool is not installed");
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
