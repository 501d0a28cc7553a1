#include "alertmanagerserver.h"
#include "exporterprocess.h"
#include "prerequisite.h"
#include "prometheusfiles.h"
#include "prometheusserver.h"
#include "simfeed.h"
#include "testports.h"
#include "victoriametricsserver.h"
#include "webhookreceiver.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <map>
#include <memory>
#include <set>
#include <utility>

namespace {

using Files = QList<std::pair<QString, QByteArray>>;
using SiteRouter = std::pair<QString, QString>;

// The test's clock runs fast: scrapes, remote writes and rule evaluations every second,
// and the rules' waits shrunk alike (a router silent for 10 s instead of 120, a site whose
// samples stop for 5 s instead of a minute), each still well apart from the other.
constexpr int SilentSeconds = 10;
constexpr int OutageSeconds = 30;

struct Site
{
    QString name;
    quint16 udpPort;
    quint16 httpPort;
    QStringList talking; // routers that send all the time
    QString falling;     // one that sends a few datagrams, then falls silent

    QString exporter() const { return QStringLiteral("127.0.0.1:%1").arg(httpPort); }
};

const Site SiteA { QStringLiteral("a"),
                   TestPorts::RemoteWriteSiteAUdp,
                   TestPorts::RemoteWriteSiteAHttp,
                   { QStringLiteral("127.0.1.2") },
                   QStringLiteral("127.0.1.3") };
const Site SiteB { QStringLiteral("b"),
                   TestPorts::RemoteWriteSiteBUdp,
                   TestPorts::RemoteWriteSiteBHttp,
                   { QStringLiteral("127.0.2.2"), QStringLiteral("127.0.2.3") },
                   {} };

QString prometheusFile(const QString &name)
{
    return PrometheusFiles::read(QStringLiteral(PROMETHEUS_DIR "/") + name);
}

// The shipped agent.yml for one site, changed only where the test must differ: its
// addresses, the site's name and the pace.
QString agentConfig(const Site &site, const QString &writeUrl)
{
    return PrometheusFiles::agentConfig(QStringLiteral(PROMETHEUS_DIR "/agent.yml"), site.name,
                                        site.exporter(), writeUrl,
                                        { { QStringLiteral("scrape_interval: 15s"),
                                            QStringLiteral("scrape_interval: 1s") },
                                          { QStringLiteral("batch_send_deadline: 5s"),
                                            QStringLiteral("batch_send_deadline: 1s") } });
}

// The shipped rule files on the test's clock; a file is empty when a rule no longer reads
// as the test expects.
Files quickRules()
{
    const QString routers
            = PrometheusFiles::replacedInRule(prometheusFile(QStringLiteral("talvex-alerts.yml")),
                                              QStringLiteral("TalvexRouterSilent"),
                                              { { QStringLiteral("> 120"),
                                                  QStringLiteral("> %1").arg(SilentSeconds) },
                                                { QStringLiteral("present_over_time(up[1m])"),
                                                  QStringLiteral("present_over_time(up[5s])") } });
    const QString sites = PrometheusFiles::replacedInRule(prometheusFile(QStringLiteral(
                                                                  "talvex-central-alerts.yml")),
                                                          QStringLiteral("TalvexSiteSilent"),
                                                          { { QStringLiteral("[1m]"),
                                                              QStringLiteral("[5s]") },
                                                            { QStringLiteral("for: 1m"),
                                                              QStringLiteral("for: 3s") } });
    return { { QStringLiteral("talvex-alerts.yml"), routers.toUtf8() },
             { QStringLiteral("talvex-central-alerts.yml"), sites.toUtf8() } };
}

// Where the sites' samples go, and the query API that reads them back.
class CentralStore
{
public:
    virtual ~CentralStore() = default;
    virtual bool waitUntilReady() = 0;
    virtual QString writeUrl() const = 0;
    virtual QJsonArray query(const QString &promql) = 0;
    virtual QByteArray errors() = 0;
};

// A Prometheus with the shipped central.yml, evaluating the rules itself.
class PrometheusCentral : public CentralStore
{
public:
    PrometheusCentral(const QString &alertmanager, const Files &rules)
        : m_prometheus(PrometheusFiles::replacedEach(prometheusFile(QStringLiteral("central.yml")),
                                                     { { QStringLiteral("evaluation_interval: 15s"),
                                                         QStringLiteral(
                                                                 "evaluation_interval: 1s") },
                                                       { QStringLiteral("localhost:9093"),
                                                         alertmanager } }),
                       rules, PrometheusServer::Mode::Receiver)
    {}

    bool waitUntilReady() override { return m_prometheus.waitUntilReady(); }
    QString writeUrl() const override
    {
        return QStringLiteral("http://%1/api/v1/write").arg(m_prometheus.address());
    }
    QJsonArray query(const QString &promql) override { return m_prometheus.query(promql); }
    QByteArray errors() override { return m_prometheus.process().err(); }

private:
    PrometheusServer m_prometheus;
};

// The vmalert command line of the monitoring guide, as arguments for a store and an
// Alertmanager of the test's; empty when the guide holds none that the test can adapt.
QStringList documentedVmalert(const QString &store, const QString &alertmanager)
{
    const QString page = PrometheusFiles::read(QStringLiteral(MONITORING_DOC));
    QString line = PrometheusFiles::codeBlockWith(page, QStringLiteral("sh"),
                                                  QStringLiteral("vmalert -"));
    line.replace(QStringLiteral("\\\n"), QStringLiteral(" "));
    line = PrometheusFiles::replacedEach(
            line.simplified(),
            { { QStringLiteral("vmalert "), QString() },
              { QStringLiteral("/etc/prometheus/"), QStringLiteral("{folder}/") },
              { QStringLiteral("http://localhost:8428"), "http://" + store },
              { QStringLiteral("http://localhost:9093"), "http://" + alertmanager },
              { QStringLiteral("-evaluationInterval=15s"),
                QStringLiteral("-evaluationInterval=1s") },
              // The test's vmalert has an address of its own.
              { QStringLiteral("-httpListenAddr=localhost:8880"), QString() } });
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// VictoriaMetrics, and vmalert beside it as the guide runs it. The store shows what it has
// taken in after 2 s instead of 30, so that the test need not wait for it (vmalert asks
// the store for the state of that long ago).
class VictoriaMetricsCentral : public CentralStore
{
public:
    VictoriaMetricsCentral(const QString &alertmanager, const Files &rules)
        : m_store({ QStringLiteral("-search.latencyOffset=2s") }),
          m_arguments(documentedVmalert(m_store.address(), alertmanager)), m_rules(rules)
    {}

    bool waitUntilReady() override
    {
        if (m_arguments.isEmpty() || !m_store.waitUntilReady())
            return false;
        // The alerts' series go to the store in a second, not every five.
        m_vmalert = std::make_unique<VmalertProcess>(
                m_arguments + QStringList { QStringLiteral("-remoteWrite.flushInterval=1s") },
                m_rules);
        return m_vmalert->waitUntilReady();
    }
    QString writeUrl() const override { return m_store.writeUrl(); }
    QJsonArray query(const QString &promql) override { return m_store.query(promql); }
    QByteArray errors() override
    {
        return m_store.process().err() + (m_vmalert ? m_vmalert->process().err() : QByteArray());
    }

private:
    VictoriaMetricsServer m_store;
    QStringList m_arguments;
    Files m_rules;
    std::unique_ptr<VmalertProcess> m_vmalert;
};

std::set<SiteRouter> siteRouters(const QJsonArray &result)
{
    std::set<SiteRouter> found;
    for (const QJsonValue &series : result)
        found.insert({ series["metric"]["site"].toString(), series["metric"]["router"].toString() });
    return found;
}

std::map<QString, QString> valueBySite(const QJsonArray &result)
{
    std::map<QString, QString> values;
    for (const QJsonValue &series : result)
        values[series["metric"]["site"].toString()] = series["value"][1].toString();
    return values;
}

// The alerts of that name that fired within the last `seconds`, as the store holds them.
QJsonArray firedWithin(CentralStore &central, const QString &alert, qint64 seconds)
{
    return central.query(
            QStringLiteral(R"(max_over_time(ALERTS{alertname="%1",alertstate="firing"}[%2s]))")
                    .arg(alert)
                    .arg(seconds));
}

// The timestamps of a series' raw samples in the last `seconds`, in seconds.
QList<double> sampleTimes(CentralStore &central, const QString &selector, qint64 seconds)
{
    const QJsonArray result = central.query(QStringLiteral("%1[%2s]").arg(selector).arg(seconds));
    QList<double> times;
    if (result.size() != 1)
        return times;
    for (const QJsonValue &sample : result.first()["values"].toArray())
        times.append(sample[0].toDouble());
    return times;
}

double longestGap(const QList<double> &times)
{
    double longest = 0;
    for (qsizetype i = 1; i < times.size(); ++i)
        longest = std::max(longest, times[i] - times[i - 1]);
    return longest;
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// Past one machine as the monitoring guide shows it: at each of two sites an exporter and
// a Prometheus agent with the shipped agent.yml, remote-writing to one central store that
// evaluates the shipped rules, a Prometheus (central.yml) or VictoriaMetrics with vmalert.
// Every router arrives with its site, the alerts fire centrally with the site in their
// labels and summaries, and an agent's outage costs the other site no sample.
class tst_RemoteWrite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sitesReachTheCentralStore_data();
    void sitesReachTheCentralStore();
};

void tst_RemoteWrite::initTestCase()
{
    if (PrometheusServer::program().isEmpty() || AlertmanagerServer::program().isEmpty())
        MISSING_PREREQUISITE(
                "Prometheus or Alertmanager is not installed (scripts/install-deps --test)");
}

void tst_RemoteWrite::sitesReachTheCentralStore_data()
{
    QTest::addColumn<bool>("victoriaMetrics");
    QTest::newRow("Prometheus receiver") << false;
    QTest::newRow("VictoriaMetrics and vmalert") << true;
}

void tst_RemoteWrite::sitesReachTheCentralStore()
{
    QFETCH(bool, victoriaMetrics);
    if (victoriaMetrics
        && (VictoriaMetricsServer::program().isEmpty() || VmalertProcess::program().isEmpty()))
        MISSING_PREREQUISITE("VictoriaMetrics is not installed (scripts/install-deps --test)");
    const qint64 start = now();
    const Files rules = quickRules();
    for (const auto &[name, contents] : rules)
        QVERIFY2(!contents.isEmpty(), qPrintable(name));

    WebhookReceiver webhook;
    AlertmanagerServer alertmanager(webhook.url());
    QVERIFY2(alertmanager.waitUntilReady(), alertmanager.process().err().constData());
    std::unique_ptr<CentralStore> central;
    if (victoriaMetrics)
        central = std::make_unique<VictoriaMetricsCentral>(alertmanager.address(), rules);
    else
        central = std::make_unique<PrometheusCentral>(alertmanager.address(), rules);
    QVERIFY2(central->waitUntilReady(), central->errors().constData());

    std::vector<std::unique_ptr<ExporterProcess>> exporters;
    std::vector<std::unique_ptr<PrometheusServer>> agents;
    std::vector<std::unique_ptr<ToolProcess>> talking;
    std::set<SiteRouter> everyRouter;
    quint32 seed = 60;
    for (const Site &site : { SiteA, SiteB }) {
        exporters.push_back(std::make_unique<ExporterProcess>(site.udpPort, site.httpPort));
        const QString config = agentConfig(site, central->writeUrl());
        QVERIFY(!config.isEmpty());
        agents.push_back(std::make_unique<PrometheusServer>(config, Files {},
                                                            PrometheusServer::Mode::Agent));
        QVERIFY2(agents.back()->waitUntilReady(), agents.back()->process().err().constData());
        for (const QString &router : site.talking) {
            talking.push_back(
                    std::make_unique<ToolProcess>(QStringLiteral(TALVEX_SIM_PATH),
                                                  SimFeed::arguments(site.udpPort, router,
                                                                     QStringLiteral("normal"),
                                                                     100000, ++seed, 250)));
            everyRouter.insert({ site.name, router });
        }
        if (!site.falling.isEmpty()) {
            QVERIFY(SimFeed::run(SimFeed::arguments(site.udpPort, site.falling,
                                                    QStringLiteral("normal"), 5, ++seed)));
            everyRouter.insert({ site.name, site.falling });
        }
    }
    PrometheusServer &agentA = *agents.front();

    // Every router, with its site; the agents' `up` arrives too, which the rules need.
    QTRY_COMPARE_WITH_TIMEOUT(siteRouters(central->query(
                                      QStringLiteral("talvex_router_uptime_seconds"))),
                              everyRouter, 30000);
    const std::map<QString, QString> bySite { { SiteA.name, QStringLiteral("2") },
                                              { SiteB.name, QStringLiteral("2") } };
    QCOMPARE(valueBySite(central->query(QStringLiteral("sum by (site) (talvex_exporter_routers)"))),
             bySite);
    QCOMPARE(valueBySite(central->query(QStringLiteral("count by (site) (up == 1)"))),
             (std::map<QString, QString> { { SiteA.name, QStringLiteral("1") },
                                           { SiteB.name, QStringLiteral("1") } }));
    const QString upOfA = QStringLiteral("up{site=\"a\"}");
    const QJsonArray upA = central->query(upOfA);
    QCOMPARE(upA.size(), 1);
    QCOMPARE(upA.first()["metric"]["instance"].toString(), SiteA.exporter());
    QCOMPARE(upA.first()["metric"]["job"].toString(), QStringLiteral("talvex"));

    // The router that fell silent at site a, evaluated centrally and delivered.
    const QString routerSilent = QStringLiteral("TalvexRouterSilent");
    const SiteRouter fallen { SiteA.name, SiteA.falling };
    QTRY_COMPARE_WITH_TIMEOUT(siteRouters(firedWithin(*central, routerSilent, 60)),
                              std::set<SiteRouter> { fallen }, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!webhook.alertsNamed(routerSilent).isEmpty(), 20000);
    const QJsonObject delivered = webhook.alertsNamed(routerSilent).first();
    QCOMPARE(delivered["labels"]["site"].toString(), SiteA.name);
    QCOMPARE(delivered["labels"]["router"].toString(), SiteA.falling);
    QCOMPARE(delivered["labels"]["instance"].toString(), SiteA.exporter());
    QCOMPARE(delivered["annotations"]["summary"].toString(),
             QStringLiteral("Router %1 at site a is silent").arg(SiteA.falling));

    // Site a's agent stops for half a minute, as for an update, and starts again.
    const qint64 stopped = now();
    agentA.stop();
    QTest::qWait(OutageSeconds * 1000);
    const qint64 restarted = now();
    agentA.start();
    QVERIFY2(agentA.waitUntilReady(), agentA.process().err().constData());
    // Site a's samples come again (any of the last 10 s are from after the start).
    QTRY_VERIFY_WITH_TIMEOUT(sampleTimes(*central, upOfA, 10).value(0, 0.0) > double(restarted),
                             30000);
    // What site b's agent sent last has arrived too.
    QTest::qWait(3000);

    const qint64 window = now() - stopped + 10;
    const QList<double> timesB = sampleTimes(*central, QStringLiteral("up{site=\"b\"}"), window);
    const QString seen = QStringLiteral("%1 samples from %2 to %3, stopped %4, longest gap %5 s")
                                 .arg(timesB.size())
                                 .arg(timesB.value(0), 0, 'f', 3)
                                 .arg(timesB.value(timesB.size() - 1), 0, 'f', 3)
                                 .arg(stopped)
                                 .arg(longestGap(timesB));
    QVERIFY2(!timesB.isEmpty() && timesB.first() < stopped - 1 && timesB.last() > restarted,
             qPrintable(seen));
    QVERIFY2(longestGap(timesB) < 1.9, qPrintable(seen));
    // The same measure sees site a's outage.
    const double gapA = longestGap(sampleTimes(*central, upOfA, window));
    QVERIFY2(gapA > OutageSeconds - 5, qPrintable(QString::number(gapA)));

    // Meanwhile the store called site a silent, and not one router of it.
    QTRY_VERIFY_WITH_TIMEOUT(!webhook.alertsNamed(QStringLiteral("TalvexSiteSilent")).isEmpty(),
                             20000);
    const QJsonObject siteAlert = webhook.alertsNamed(QStringLiteral("TalvexSiteSilent")).first();
    QCOMPARE(siteAlert["labels"]["site"].toString(), SiteA.name);
    QCOMPARE(siteAlert["annotations"]["summary"].toString(),
             QStringLiteral("Site a sends nothing"));
    const QJsonArray sitesFired = firedWithin(*central, QStringLiteral("TalvexSiteSilent"), window);
    QCOMPARE(sitesFired.size(), 1);
    QCOMPARE(sitesFired.first()["metric"]["site"].toString(), SiteA.name);
    QCOMPARE(siteRouters(firedWithin(*central, routerSilent, now() - start)),
             std::set<SiteRouter> { fallen });
}

QTEST_GUILESS_MAIN(tst_RemoteWrite)
#include "tst_remotewrite.moc"
