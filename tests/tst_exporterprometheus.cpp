#include "expectedseries.h"
#include "exporterprocess.h"
#include "prerequisite.h"
#include "prometheusserver.h"
#include "simfeed.h"
#include "testports.h"

#include <QDateTime>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

constexpr quint16 UdpPort = TestPorts::PrometheusUdp;
constexpr quint16 HttpPort = TestPorts::PrometheusHttp;
constexpr int StaleAfterSeconds = 4;

struct SimulatedRouter
{
    QString address;
    Scenario scenario;
    QString scenarioName;
    quint32 seed;
};

// Between Prometheus and the exporter: passes the bytes on either way as they come, and
// keeps them, so that the test sees how the scrapes were asked for and answered.
class RecordingRelay : public QObject
{
public:
    RecordingRelay(quint16 port, quint16 target) : m_target(target)
    {
        m_server.setProxy(QNetworkProxy::NoProxy);
        if (!m_server.listen(QHostAddress::LocalHost, port))
            qWarning("relay: %s", qPrintable(m_server.errorString()));
        connect(&m_server, &QTcpServer::newConnection, this, &RecordingRelay::take);
    }

    // In lower case.
    QByteArray asked() const { return m_asked.toLower(); }
    QByteArray answered() const { return m_answered.toLower(); }

private:
    void take()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            // Written to while it connects, it sends once connected.
            auto *exporter = new QTcpSocket(client);
            exporter->setProxy(QNetworkProxy::NoProxy);
            exporter->connectToHost(QHostAddress::LocalHost, m_target);
            connect(client, &QTcpSocket::readyRead, exporter, [this, client, exporter] {
                const QByteArray bytes = client->readAll();
                m_asked += bytes;
                exporter->write(bytes);
            });
            connect(exporter, &QTcpSocket::readyRead, client, [this, client, exporter] {
                const QByteArray bytes = exporter->readAll();
                m_answered += bytes;
                client->write(bytes);
            });
            connect(exporter, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    }

    quint16 m_target;
    QTcpServer m_server;
    QByteArray m_asked;
    QByteArray m_answered;
};

} // namespace

// The exporter as Prometheus sees it: what two simulated routers sent arrives in
// Prometheus unchanged, in scrapes answered gzip-compressed, and a router that falls
// silent goes away.
class tst_ExporterPrometheus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void prometheusStoresWhatTheRoutersSent();
};

void tst_ExporterPrometheus::initTestCase()
{
    if (PrometheusServer::program().isEmpty())
        MISSING_PREREQUISITE("Prometheus is not installed (scripts/install-deps installs it)");
}

void tst_ExporterPrometheus::prometheusStoresWhatTheRoutersSent()
{
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--stale-after", QString::number(StaleAfterSeconds) });
    RecordingRelay relay(TestPorts::PrometheusRelay, HttpPort);
    PrometheusServer prometheus({ QStringLiteral("127.0.0.1:%1").arg(TestPorts::PrometheusRelay) });
    QVERIFY2(prometheus.waitUntilScraping(), prometheus.process().err().constData());

    constexpr int count = 20;
    const SimulatedRouter routers[] = {
        { QStringLiteral("127.0.0.2"), Scenario::Normal, QStringLiteral("normal"), 21 },
        { QStringLiteral("127.0.0.3"), Scenario::Weak, QStringLiteral("weak"), 22 },
    };
    for (const SimulatedRouter &router : routers)
        QVERIFY(SimFeed::run(SimFeed::arguments(UdpPort, router.address, router.scenarioName, count,
                                                router.seed)));
    const qint64 sentMs = QDateTime::currentMSecsSinceEpoch();
    // Until a scrape after the last datagram has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.single("talvex_exporter_datagrams_accepted_total"),
                              QString::number(2 * count), 15000);

    for (const SimulatedRouter &router : routers) {
        const RouterStatus s = SimFeed::lastRecord(
                SimFeed::datagrams(router.scenario, count, router.seed));
        const QString r = QStringLiteral("router=\"%1\"").arg(router.address);
        auto value = [&](const QByteArray &name, const QByteArray &labels = {}) {
            return prometheus.single(
                    QStringLiteral("%1{%2%3}")
                            .arg(QString::fromLatin1(name), r, QString::fromLatin1(labels)));
        };
        for (const ExpectedSeries &series : expectedRouterSeries(s))
            QCOMPARE(value(series.name, series.labels), QString::fromLatin1(series.value));
        const double lastSeen = value("talvex_router_last_seen_timestamp_seconds").toDouble();
        QVERIFY2(qAbs(lastSeen - sentMs / 1000.0) < 10, qPrintable(QString::number(lastSeen)));

        // Lasting texts only; the login name never.
        const QJsonArray info = prometheus.query(QStringLiteral("talvex_router_info{%1}").arg(r));
        QCOMPARE(info.size(), 1);
        QCOMPARE(info.first()["metric"].toObject().keys(),
                 QStringList({ "__name__", "bssid", "firmware_build", "hardware_revision",
                               "instance", "job", "router", "ssid" }));
    }

    // Both routers are silent now: after the stale time they leave the exporter's page,
    // and Prometheus marks their series as ended.
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.query("talvex_router_uptime_seconds").size(), 0,
                              (StaleAfterSeconds + 10) * 1000);
    QCOMPARE(prometheus.single("talvex_exporter_routers_stale_total"), QStringLiteral("2"));
    QCOMPARE(prometheus.single("talvex_exporter_routers"), QStringLiteral("0"));

    // Prometheus asked for every page gzip-compressed, and got every one so: seen at a
    // moment when no scrape is on its way.
    QByteArray asked;
    QByteArray answered;
    QTRY_VERIFY([&] {
        asked = relay.asked();
        answered = relay.answered();
        return answered.count("http/1.1 200 ok\r\n") == asked.count("get /metrics http/1.1\r\n");
    }());
    const qsizetype scrapes = asked.count("get /metrics http/1.1\r\n");
    QVERIFY2(scrapes >= 5, qPrintable(QString::number(scrapes)));
    QCOMPARE(asked.count("\r\naccept-encoding: gzip\r\n"), scrapes);
    QCOMPARE(answered.count("\r\ncontent-encoding: gzip\r\n"), scrapes);
}

QTEST_GUILESS_MAIN(tst_ExporterPrometheus)
#include "tst_exporterprometheus.moc"
