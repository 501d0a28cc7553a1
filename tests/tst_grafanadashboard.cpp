#include "exporterprocess.h"
#include "prerequisite.h"
#include "prometheusserver.h"
#include "simfeed.h"
#include "snrgrade.h"
#include "testports.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <set>

namespace {

constexpr quint16 UdpPort = TestPorts::DashboardUdp;
constexpr quint16 HttpPort = TestPorts::DashboardHttp;
const QStringList Routers { QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3") };

struct PanelQuery
{
    QString panel;
    QString expr;
    QString interval; // the panel's own minimum interval, if it has one
};

QJsonObject dashboard()
{
    QFile file(QStringLiteral(DASHBOARD_PATH));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("cannot read %s", DASHBOARD_PATH);
    return QJsonDocument::fromJson(file.readAll()).object();
}

QList<PanelQuery> panelQueries(const QJsonObject &dashboard)
{
    QList<PanelQuery> queries;
    for (const QJsonValue &panel : dashboard.value("panels").toArray()) {
        for (const QJsonValue &target : panel.toObject().value("targets").toArray())
            queries.append({ panel.toObject().value("title").toString(),
                             target.toObject().value("expr").toString(),
                             panel.toObject().value("interval").toString() });
    }
    return queries;
}

// What Grafana puts in place of its variables before it sends a query.
QString substituted(const PanelQuery &query, const QString &routerPattern)
{
    QString expr = query.expr;
    expr.replace(QLatin1String("$__rate_interval"), QLatin1String("1m"));
    expr.replace(QLatin1String("$__interval"),
                 query.interval.isEmpty() ? QStringLiteral("1m") : query.interval);
    expr.replace(QLatin1String("$__range"), QLatin1String("1h"));
    expr.replace(QLatin1String("$router"), routerPattern);
    return expr;
}

// The value at a path of object keys.
QJsonValue at(QJsonValue value, const QStringList &path)
{
    for (const QString &key : path)
        value = value.toObject().value(key);
    return value;
}

std::set<QString> routersIn(const QJsonArray &result)
{
    std::set<QString> routers;
    for (const QJsonValue &series : result)
        routers.insert(series.toObject().value("metric").toObject().value("router").toString());
    return routers;
}

} // namespace

// Every query of the Grafana dashboard, with its variables filled in as Grafana does,
// gives data from a real Prometheus that scrapes the exporter fed by the simulator: the
// routers' panels for the routers chosen, the exporter's own row whatever is chosen.
class tst_GrafanaDashboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snrPanelMarksTheWindowsThresholds();
    void everyQueryGivesData();
};

void tst_GrafanaDashboard::initTestCase()
{
    QVERIFY(!dashboard().isEmpty());
    if (PrometheusServer::program().isEmpty())
        MISSING_PREREQUISITE("Prometheus is not installed (scripts/install-deps installs it)");
}

// The SNR panel grades as the window's graph does: SnrGrade's thresholds, colours and
// their names in the description.
void tst_GrafanaDashboard::snrPanelMarksTheWindowsThresholds()
{
    using SnrGrade::Grade;
    const std::pair<Grade, QJsonValue> grades[] = {
        { Grade::Poor, QJsonValue(QJsonValue::Null) },
        { Grade::Fair, SnrGrade::FairFromDb },
        { Grade::Good, SnrGrade::GoodFromDb },
    };
    for (const QJsonValue &panel : dashboard().value("panels").toArray()) {
        if (panel.toObject().value("title") != QLatin1String("SNR"))
            continue;
        const QJsonArray steps = at(panel, { "fieldConfig", "defaults", "thresholds", "steps" })
                                         .toArray();
        QCOMPARE(steps.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const auto &[grade, from] = grades[i];
            const SnrGrade::Rgb rgb = SnrGrade::color(grade);
            QCOMPARE(at(steps[i], { "color" }).toString(),
                     QStringLiteral("#%1%2%3")
                             .arg(rgb.red, 2, 16, QLatin1Char('0'))
                             .arg(rgb.green, 2, 16, QLatin1Char('0'))
                             .arg(rgb.blue, 2, 16, QLatin1Char('0')));
            QCOMPARE(at(steps[i], { "value" }), from);
        }
        const QString described = QStringLiteral("%1 below %2 dB, %3 from %2 dB, %4 from %5 dB")
                                          .arg(QLatin1String(SnrGrade::colorName(Grade::Poor)))
                                          .arg(SnrGrade::FairFromDb)
                                          .arg(QLatin1String(SnrGrade::colorName(Grade::Fair)),
                                               QLatin1String(SnrGrade::colorName(Grade::Good)))
                                          .arg(SnrGrade::GoodFromDb);
        QVERIFY2(at(panel, { "description" }).toString().contains(described), qPrintable(described));
        return;
    }
    QFAIL("no SNR panel");
}

void tst_GrafanaDashboard::everyQueryGivesData()
{
    const QJsonObject board = dashboard();
    const QList<PanelQuery> queries = panelQueries(board);
    QVERIFY(queries.size() >= 9);

    ExporterProcess exporter(UdpPort, HttpPort);
    PrometheusServer prometheus({ QStringLiteral("127.0.0.1:%1").arg(HttpPort) });
    QVERIFY2(prometheus.waitUntilScraping(), prometheus.process().err().constData());
    for (int i = 0; i < Routers.size(); ++i)
        QVERIFY(SimFeed::run(
                SimFeed::arguments(UdpPort, Routers[i], "normal", 20, quint32(30 + i))));
    // rate() and increase() want at least two samples of each series.
    QTRY_COMPARE_WITH_TIMEOUT(
            prometheus.single("min(count_over_time(talvex_router_uptime_seconds[1m]))").toInt() >= 3,
            true, 20000);

    // The router variable: label_values(talvex_router_info, router).
    static const QRegularExpression labelValues(
            QStringLiteral(R"(^label_values\((\w+), *(\w+)\)$)"));
    for (const QJsonValue &variable : at(board, { "templating", "list" }).toArray()) {
        const QString definition = at(variable, { "definition" }).toString();
        if (definition.isEmpty())
            continue;
        const QRegularExpressionMatch match = labelValues.match(definition);
        QVERIFY2(match.hasMatch(), qPrintable(definition));
        QCOMPARE(routersIn(prometheus.query(match.captured(1))),
                 std::set<QString>(Routers.begin(), Routers.end()));
        QCOMPARE(match.captured(2), QStringLiteral("router"));
    }

    // "All", one router, and two chosen.
    const std::pair<QString, QStringList> choices[] = {
        { QStringLiteral(".*"), Routers },
        { Routers[0], { Routers[0] } },
        { QStringLiteral("(%1)").arg(Routers.join(QLatin1Char('|'))), Routers },
    };
    for (const auto &[pattern, expected] : choices) {
        for (const PanelQuery &query : queries) {
            const QString expr = substituted(query, pattern);
            QVERIFY2(!expr.contains(QLatin1Char('$')), qPrintable(expr));
            // The exporter's own row, the same whichever routers are chosen.
            if (!query.expr.contains(QLatin1String("$router"))) {
                QVERIFY2(!prometheus.query(expr).isEmpty(),
                         qPrintable(QStringLiteral("%1: %2 gives no data").arg(query.panel, expr)));
                continue;
            }
            const std::set<QString> found = routersIn(prometheus.query(expr));
            QVERIFY2(found == std::set<QString>(expected.begin(), expected.end()),
                     qPrintable(QStringLiteral("%1: %2 gives %3 routers")
                                        .arg(query.panel, expr)
                                        .arg(found.size())));
        }
    }
}

QTEST_GUILESS_MAIN(tst_GrafanaDashboard)
#include "tst_grafanadashboard.moc"
