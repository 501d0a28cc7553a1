#include "bcrypthash.h"
#include "exporterprocess.h"
#include "testports.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The exporter's counts of its own HTTP side, against the real program: each event moves
// exactly its series, by exactly its amount, and nothing else of the exporter's moves but
// what the scrape that reads them does itself.
class tst_ExporterCounters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachEventMovesItsSeries_data();
    void eachEventMovesItsSeries();
    void histogramsCountTheWritings();
    void readingTheWebConfigurationIsTold();

private:
    QTemporaryDir m_folder;
    QString m_webConfig;
};

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterCountersUdp;
constexpr quint16 HttpPort = TestPorts::ExporterCountersHttp;

const QByteArray User = "prometheus";
const QByteArray Password = "s3cret scrape";

using Deltas = QHash<QByteArray, qint64>;

QByteArray get(const QByteArray &path, const QByteArray &fields = {},
               const QByteArray &method = "GET")
{
    return httpExchange(HttpPort,
                        method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n");
}

QByteArray credentials(const QByteArray &password)
{
    return "Authorization: Basic " + (User + ':' + password).toBase64() + "\r\n";
}

// The exporter's own counts on a scrape, with the right password.
QHash<QByteArray, qint64> counts()
{
    QHash<QByteArray, qint64> found;
    const auto samples = metricSamples(httpBody(get("/metrics", credentials(Password))));
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        // Sums of seconds and the exporter's processor and memory are never the same twice.
        if (it.key().startsWith("talvex_exporter_") && !it.key().contains("_sum")
            && !it.key().contains("timestamp"))
            found.insert(it.key(), it.value().toLongLong());
    }
    return found;
}

// What the scrape between two counts moves itself: its own answer, and its page written
// anew for it (the buckets of its time are left out: which one moves depends on it).
Deltas ownMoves()
{
    return { { "talvex_exporter_http_requests_total{path=\"/metrics\",code=\"200\"}", 1 },
             { "talvex_exporter_page_writings_total{page=\"/metrics\"}", 1 },
             { "talvex_exporter_page_write_duration_seconds_count{page=\"/metrics\"}", 1 } };
}

bool isOwnBucket(const QByteArray &series)
{
    return series.contains("_bucket{page=\"/metrics\"");
}

} // namespace

void tst_ExporterCounters::initTestCase()
{
    REQUIRE_CRYPT();
    m_webConfig = m_folder.filePath(QStringLiteral("web.yml"));
    QFile file(m_webConfig);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("basic_auth_users:\n  " + User + ": " + bcryptHash(Password) + "\n");
}

void tst_ExporterCounters::eachEventMovesItsSeries_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<Deltas>("moves");

    const QByteArray right = credentials(Password);
    QTest::newRow("a path not served")
            << QByteArray("/nothing") << right << QByteArray("GET")
            << Deltas { { "talvex_exporter_http_requests_total{path=\"other\",code=\"404\"}", 1 } };
    QTest::newRow("a file of the routers page")
            << QByteArray("/routers.css") << right << QByteArray("GET")
            << Deltas { { "talvex_exporter_http_requests_total{path=\"static\",code=\"200\"}", 1 } };
    QTest::newRow("a method not allowed")
            << QByteArray("/-/healthy") << right << QByteArray("DELETE")
            << Deltas { { "talvex_exporter_http_requests_total{path=\"/-/healthy\",code=\"405\"}",
                          1 } };
    QTest::newRow("a wrong password")
            << QByteArray("/-/ready") << credentials("guess") << QByteArray("GET")
            << Deltas { { "talvex_exporter_http_requests_total{path=\"/-/ready\",code=\"401\"}", 1 },
                        { "talvex_exporter_http_password_failures_total", 1 } };
    QTest::newRow("no password at all, which is no failed check")
            << QByteArray("/-/ready") << QByteArray() << QByteArray("GET")
            << Deltas { { "talvex_exporter_http_requests_total{path=\"/-/ready\",code=\"401\"}",
                          1 } };
    QTest::newRow("the routers page, plain")
            << QByteArray("/") << right << QByteArray("GET")
            << Deltas { { "talvex_exporter_http_requests_total{path=\"/\",code=\"200\"}", 1 },
                        { "talvex_exporter_page_writings_total{page=\"/\"}", 1 },
                        { "talvex_exporter_page_write_duration_seconds_count{page=\"/\"}", 1 } };
    QTest::newRow("its document, compressed")
            << QByteArray("/api/routers") << right + "Accept-Encoding: gzip\r\n"
            << QByteArray("GET")
            << Deltas {
                   { "talvex_exporter_http_requests_total{path=\"/api/routers\",code=\"200\"}", 1 },
                   { "talvex_exporter_page_writings_total{page=\"/api/routers\"}", 1 },
                   { "talvex_exporter_page_write_duration_seconds_count{page=\"/api/routers\"}", 1 },
                   { "talvex_exporter_page_compressions_total{page=\"/api/routers\"}", 1 },
                   { "talvex_exporter_page_compress_duration_seconds_count{page=\"/api/routers\"}",
                     1 },
               };
}

void tst_ExporterCounters::eachEventMovesItsSeries()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, fields);
    QFETCH(QByteArray, method);
    QFETCH(Deltas, moves);

    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", m_webConfig });
    const auto before = counts();
    QVERIFY(!before.isEmpty());
    QVERIFY(!get(path, fields, method).isEmpty());
    const auto after = counts();

    Deltas expected = ownMoves();
    for (auto it = moves.cbegin(); it != moves.cend(); ++it)
        expected[it.key()] += it.value();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (isOwnBucket(it.key()))
            continue;
        // A bucket at least as wide as the time moves with its page's count.
        if (it.key().contains("_bucket{")) {
            const qint64 moved = it.value() - before.value(it.key());
            QVERIFY2(moved == 0 || moved == 1, it.key().constData());
            continue;
        }
        QCOMPARE(QByteArray(it.key() + " moved by "
                            + QByteArray::number(it.value() - before.value(it.key()))),
                 QByteArray(it.key() + " moved by " + QByteArray::number(expected.value(it.key()))));
    }
}

void tst_ExporterCounters::histogramsCountTheWritings()
{
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", m_webConfig });
    // /metrics first: the others then make it old, so that the scrape below shows its writing.
    for (const QByteArray path : { "/metrics", "/", "/api/routers", "/" })
        QVERIFY(get(path, credentials(Password) + "Accept-Encoding: gzip\r\n").contains(" 200 "));
    const auto found = counts();
    for (const QByteArray page : { "/", "/api/routers", "/metrics" }) {
        const QByteArray label = "{page=\"" + page + "\"}";
        const qint64 writings = found.value("talvex_exporter_page_writings_total" + label, -1);
        QVERIFY(writings >= 1);
        QCOMPARE(found.value("talvex_exporter_page_write_duration_seconds_count" + label), writings);
        QCOMPARE(found.value("talvex_exporter_page_write_duration_seconds_bucket{page=\"" + page
                             + "\",le=\"+Inf\"}"),
                 writings);
        QCOMPARE(found.value("talvex_exporter_page_compress_duration_seconds_count" + label),
                 found.value("talvex_exporter_page_compressions_total" + label));
    }
}

void tst_ExporterCounters::readingTheWebConfigurationIsTold()
{
    const QString file = m_folder.filePath(QStringLiteral("reloaded.yml"));
    QFile::remove(file);
    QVERIFY(QFile::copy(m_webConfig, file));
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", file });
    const auto value = [](const char *series) {
        return metricSamples(httpBody(get("/metrics", credentials(Password)))).value(series);
    };
    const char *successful = "talvex_exporter_web_config_last_reload_successful";
    const char *when = "talvex_exporter_web_config_last_reload_success_timestamp_seconds";
    QCOMPARE(value(successful), QByteArray("1"));
    const double started = value(when).toDouble();
    QVERIFY(qAbs(started - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 60);

    const auto hangUp = [&] { ::kill(pid_t(exporter.tool().process().processId()), SIGHUP); };
    QFile broken(file);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("basic_auth_users: [\n");
    broken.close();
    hangUp();
    QTRY_COMPARE(value(successful), QByteArray("0"));
    QCOMPARE(value(when).toDouble(), started);

    QTest::qWait(20);
    QFile::remove(file);
    QVERIFY(QFile::copy(m_webConfig, file));
    hangUp();
    QTRY_COMPARE(value(successful), QByteArray("1"));
    QVERIFY(value(when).toDouble() > started);
}

QTEST_GUILESS_MAIN(tst_ExporterCounters)
#include "tst_exportercounters.moc"
