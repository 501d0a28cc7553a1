#include "alertmanagerserver.h"
#include "exporterprocess.h"
#include "prerequisite.h"
#include "prometheusfiles.h"
#include "prometheusserver.h"
#include "simfeed.h"
#include "testports.h"
#include "webhookreceiver.h"

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr quint16 UdpPort = TestPorts::AlertDeliveryUdp;
constexpr quint16 HttpPort = TestPorts::AlertDeliveryHttp;
constexpr int SilentSeconds = 3;

// The shipped rules, with TalvexRouterSilent's two minutes of silence shrunk to a few
// seconds so that the test need not wait for them; empty when the rule no longer reads
// "> 120". Every other rule, label and annotation is as shipped.
QByteArray rulesWithShortSilence()
{
    return PrometheusFiles::replacedInRule(PrometheusFiles::read(QStringLiteral(ALERT_RULES_PATH)),
                                           QStringLiteral("TalvexRouterSilent"),
                                           { { QStringLiteral("> 120"),
                                               QStringLiteral("> %1").arg(SilentSeconds) } })
            .toUtf8();
}

QString prometheusConfig(const QString &alertmanager)
{
    return PrometheusServer::everySecond(
            QStringLiteral("rule_files: [talvex-alerts.yml]\n"
                           "alerting:\n"
                           "  alertmanagers:\n"
                           "    - static_configs:\n"
                           "        - targets: [\"%1\"]\n")
                    .arg(alertmanager)
            + PrometheusServer::talvexJob({ QStringLiteral("127.0.0.1:%1").arg(HttpPort) }));
}

} // namespace

// The way an alert takes to a person: Prometheus with the shipped rules, scraping the
// exporter, hands a firing TalvexRouterSilent to a real Alertmanager, which delivers it to
// a webhook, with the router in its labels and the summary in its annotations.
class tst_AlertDelivery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void silentRouterReachesTheWebhook();
    void documentedRoutingIsValid();
};

void tst_AlertDelivery::initTestCase()
{
    if (PrometheusServer::program().isEmpty() || AlertmanagerServer::program().isEmpty())
        MISSING_PREREQUISITE(
                "Prometheus or Alertmanager is not installed (scripts/install-deps --test)");
}

void tst_AlertDelivery::silentRouterReachesTheWebhook()
{
    const QByteArray rules = rulesWithShortSilence();
    QVERIFY(!rules.isEmpty());

    WebhookReceiver webhook;
    AlertmanagerServer alertmanager(webhook.url());
    QVERIFY2(alertmanager.waitUntilReady(), alertmanager.process().err().constData());
    ExporterProcess exporter(UdpPort, HttpPort);
    PrometheusServer prometheus(prometheusConfig(alertmanager.address()),
                                { { QStringLiteral("talvex-alerts.yml"), rules } });
    QVERIFY2(prometheus.waitUntilScraping(), prometheus.process().err().constData());

    // 127.0.0.2 sends a few datagrams and falls silent; 127.0.0.3 goes on sending.
    QVERIFY(SimFeed::run(SimFeed::arguments(UdpPort, QStringLiteral("127.0.0.2"),
                                            QStringLiteral("normal"), 5, 7)));
    ToolProcess talking(QStringLiteral(TALVEX_SIM_PATH),
                        SimFeed::arguments(UdpPort, QStringLiteral("127.0.0.3"),
                                           QStringLiteral("normal"), 120, 8, 250));

    const QString name = QStringLiteral("TalvexRouterSilent");
    QTRY_VERIFY_WITH_TIMEOUT(!webhook.alertsNamed(name).isEmpty(), 30000);
    QCOMPARE(talking.process().state(), QProcess::Running);
    const QList<QJsonObject> alerts = webhook.alertsNamed(name);
    QCOMPARE(alerts.size(), 1);
    const QJsonObject alert = alerts.first();
    QCOMPARE(alert["status"].toString(), QStringLiteral("firing"));
    QCOMPARE(alert["labels"]["router"].toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(alert["labels"]["instance"].toString(), QStringLiteral("127.0.0.1:%1").arg(HttpPort));
    QCOMPARE(alert["labels"]["severity"].toString(), QStringLiteral("warning"));
    QCOMPARE(alert["annotations"]["summary"].toString(),
             QStringLiteral("Router 127.0.0.2 is silent"));
    QVERIFY2(alert["annotations"]["description"].toString().startsWith(
                     QStringLiteral("No status datagram from router 127.0.0.2 has reached")),
             qPrintable(alert["annotations"]["description"].toString()));
}

// The Alertmanager configuration that the monitoring guide shows, by Alertmanager's own
// checker.
void tst_AlertDelivery::documentedRoutingIsValid()
{
    const QString amtool = QStandardPaths::findExecutable(QStringLiteral("amtool"));
    if (amtool.isEmpty())
        MISSING_PREREQUISITE("amtool is not installed (Debian: prometheus-alertmanager)");
    const QString page = PrometheusFiles::read(QStringLiteral(MONITORING_DOC));
    const QString routing = PrometheusFiles::yamlBlockWith(page, QStringLiteral("receivers:"));
    QVERIFY(!routing.isEmpty());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("alertmanager.yml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(routing.toUtf8()) > 0);
    file.close();
    ToolProcess check(amtool, { QStringLiteral("check-config"), path });
    QVERIFY(check.finished());
    QVERIFY2(check.process().exitCode() == 0, (check.out() + check.err()).constData());
}

QTEST_GUILESS_MAIN(tst_AlertDelivery)
#include "tst_alertdelivery.moc"
