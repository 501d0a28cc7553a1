#include "exporterprocess.h"
#include "prerequisite.h"
#include "prometheusfiles.h"
#include "prometheusserver.h"
#include "simfeed.h"
#include "testports.h"

#include <QRegularExpression>
#include <QTest>

#include <map>
#include <set>

namespace {

constexpr quint16 UdpPort = TestPorts::FederationUdp;
constexpr quint16 HttpPort = TestPorts::FederationHttp;
const QString Site = QStringLiteral("test-site");
const QStringList Routers { QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3") };

// The federation job that the monitoring guide shows, with `site` as its only target;
// empty when the guide has no such job or its targets are not one list.
QString documentedFederationJob(const QString &site)
{
    const QString page = PrometheusFiles::read(QStringLiteral(MONITORING_DOC));
    QString job = PrometheusFiles::yamlBlockWith(page, QStringLiteral("/federate"));
    static const QRegularExpression targets(QStringLiteral(R"(targets: \[[^\]]*\])"));
    if (job.count(targets) != 1)
        return {};
    return job.replace(targets, QStringLiteral("targets: [\"%1\"]").arg(site));
}

// Each series of a query by its labels.
std::map<QString, QJsonObject> byRouter(const QJsonArray &result)
{
    std::map<QString, QJsonObject> series;
    for (const QJsonValue &one : result) {
        const QJsonObject labels = one["metric"].toObject();
        series[labels.value("router").toString()] = one.toObject();
    }
    return series;
}

std::set<QString> metricNames(PrometheusServer &prometheus)
{
    std::set<QString> names;
    for (const QJsonValue &series :
         prometheus.query(QStringLiteral(R"(count by (__name__) ({__name__=~"talvex_.+"}))")))
        names.insert(series["metric"]["__name__"].toString());
    return names;
}

} // namespace

// Growing past one machine as the monitoring guide says: a central Prometheus, configured
// with the guide's federation job, takes every talvex_ series from a site's Prometheus,
// with the router and site labels and the values the site holds, and nothing else.
class tst_Federation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void centralPrometheusHoldsTheSitesSeries();
};

void tst_Federation::initTestCase()
{
    if (PrometheusServer::program().isEmpty())
        MISSING_PREREQUISITE("Prometheus is not installed (scripts/install-deps installs it)");
}

void tst_Federation::centralPrometheusHoldsTheSitesSeries()
{
    ExporterProcess exporter(UdpPort, HttpPort);
    const QString exporterAddress = QStringLiteral("127.0.0.1:%1").arg(HttpPort);
    PrometheusServer site(PrometheusServer::everySecond(
                                  PrometheusServer::talvexJob({ exporterAddress }, Site)),
                          {});
    QVERIFY2(site.waitUntilScraping(), site.process().err().constData());
    for (int i = 0; i < Routers.size(); ++i)
        QVERIFY(SimFeed::run(SimFeed::arguments(UdpPort, Routers[i], QStringLiteral("normal"), 20,
                                                quint32(40 + i))));
    const QString uptime = QStringLiteral("talvex_router_uptime_seconds");
    QTRY_COMPARE_WITH_TIMEOUT(byRouter(site.query(uptime)).size(), size_t(2), 15000);

    const QString job = documentedFederationJob(site.address());
    QVERIFY(!job.isEmpty());
    PrometheusServer central(PrometheusServer::everySecond(job), {});
    QVERIFY2(central.waitUntilScraping(), central.process().err().constData());
    QTRY_COMPARE_WITH_TIMEOUT(byRouter(central.query(uptime)).size(), size_t(2), 15000);

    const auto atSite = byRouter(site.query(uptime));
    const auto federated = byRouter(central.query(uptime));
    for (const QString &router : Routers) {
        QVERIFY2(federated.count(router), qPrintable(router));
        const QJsonObject labels = federated.at(router)["metric"].toObject();
        QCOMPARE(labels.value("site").toString(), Site);
        QCOMPARE(labels.value("job").toString(), QStringLiteral("talvex"));
        QCOMPARE(labels.value("instance").toString(), exporterAddress);
        QCOMPARE(labels, atSite.at(router)["metric"].toObject());
        QCOMPARE(federated.at(router)["value"][1], atSite.at(router)["value"][1]);
    }
    const std::set<QString> names = metricNames(central);
    QCOMPARE(names, metricNames(site));
    QVERIFY2(names.size() > 10, qPrintable(QStringList(names.begin(), names.end()).join(' ')));
    // The exporter's process series stay at the site.
    QCOMPARE(central.query(QStringLiteral("process_start_time_seconds")).size(), 0);
    QCOMPARE(site.query(QStringLiteral("process_start_time_seconds")).size(), 1);
}

QTEST_GUILESS_MAIN(tst_Federation)
#include "tst_federation.moc"
