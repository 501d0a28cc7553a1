#include "bcrypthash.h"
#include "exporterprocess.h"
#include "testports.h"
#include "tlstestkit.h"

#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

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
    void passwordChecksPastTheirShareAreRefused();
    void eachFailedHandshakeMovesItsReason_data();
    void eachFailedHandshakeMovesItsReason();
    void promtoolTakesTheFailedHandshakes();
    void histogramsCountTheWritings();
    void readingTheWebConfigurationIsTold();

private:
    // A web configuration that wants a client certificate from the test's authority, with
    // `more` of tls_server_config.
    QString tlsConfig(const QByteArray &more);

    QTemporaryDir m_folder;
    QString m_webConfig;
    // Made by openssl: an authority, the server's and a client's certificates from it,
    // and a client's signed by itself.
    bool m_certificates = false;
};

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterCountersUdp;
constexpr quint16 HttpPort = TestPorts::ExporterCountersHttp;

const QByteArray User = "prometheus";
const QByteArray Password = "s3cret scrape";

using Deltas = QHash<QByteArray, qint64>;
// One request sent and its answer: over plain HTTP, or over TLS.
using Exchange = std::function<QByteArray(const QByteArray &request)>;

QByteArray plainExchange(const QByteArray &request)
{
    return httpExchange(HttpPort, request);
}

QByteArray requestFor(const QByteArray &path, const QByteArray &fields = {},
                      const QByteArray &method = "GET")
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

QByteArray get(const QByteArray &path, const QByteArray &fields = {},
               const QByteArray &method = "GET")
{
    return plainExchange(requestFor(path, fields, method));
}

QByteArray credentials(const QByteArray &password)
{
    return "Authorization: Basic " + (User + ':' + password).toBase64() + "\r\n";
}

// The exporter's own counts on a scrape, with the right password.
QHash<QByteArray, qint64> counts(const Exchange &exchange = plainExchange)
{
    QHash<QByteArray, qint64> found;
    const auto samples = metricSamples(
            httpBody(exchange(requestFor("/metrics", credentials(Password)))));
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

// That every count of the exporter moved from `before` to `after` by what `moves` says
// and what the scrape does itself, and by nothing else.
void compareMoves(const QHash<QByteArray, qint64> &before, const QHash<QByteArray, qint64> &after,
                  const Deltas &moves)
{
    QVERIFY(!before.isEmpty());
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
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(after.contains(it.key()), it.key().constData());
}

// A request over TLS, as the scraper sends it: trusting the authority, with the client
// certificate from it.
QByteArray tlsExchange(const QString &folder, const QByteArray &request)
{
    QSslSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration tls = socket.sslConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(folder + "/ca.crt"));
    tls.setLocalCertificate(QSslCertificate::fromPath(folder + "/client.crt").value(0));
    QFile key(folder + "/client.key");
    if (key.open(QIODevice::ReadOnly))
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), HttpPort);
    if (!socket.waitForEncrypted(10000))
        return {};
    socket.write(request);
    QByteArray response;
    while (!httpResponseComplete(response, true) && socket.waitForReadyRead(10000))
        response += socket.readAll();
    return response;
}

// openssl's client with `options` sending a request, until the server closes or answers.
void opensslClient(const QString &folder, const QStringList &options)
{
    QProcess client;
    client.setWorkingDirectory(folder);
    client.start(TlsTestKit::openssl(),
                 QStringList { "s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(HttpPort),
                               "-ign_eof" }
                         + options);
    client.write(requestFor("/metrics"));
    client.closeWriteChannel();
    if (!client.waitForFinished(ToolProcess::TimeoutMs)) {
        client.kill();
        client.waitForFinished();
    }
}

} // namespace

void tst_ExporterCounters::initTestCase()
{
    REQUIRE_CRYPT();
    m_webConfig = m_folder.filePath(QStringLiteral("web.yml"));
    QFile file(m_webConfig);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("basic_auth_users:\n  " + User + ": " + bcryptHash(Password) + "\n");
    if (TlsTestKit::openssl().isEmpty())
        return;
    using TlsTestKit::ClientExtensions;
    QVERIFY(TlsTestKit::makeCertificates(m_folder.path(),
                                         { { "server", TlsTestKit::ServerExtensions },
                                           { "client", ClientExtensions },
                                           { "stranger", ClientExtensions, false, true } }));
    m_certificates = true;
}

QString tst_ExporterCounters::tlsConfig(const QByteArray &more)
{
    const QString path = m_folder.filePath(QStringLiteral("tls.yml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qWarning("cannot write %s", qPrintable(path));
    file.write("tls_server_config:\n"
               "  cert_file: server.crt\n"
               "  key_file: server.key\n"
               "  client_auth_type: RequireAndVerifyClientCert\n"
               "  client_ca_file: ca.crt\n"
               + more);
    return path;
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
    QVERIFY(!get(path, fields, method).isEmpty());
    compareMoves(before, counts(), moves);
}

void tst_ExporterCounters::passwordChecksPastTheirShareAreRefused()
{
    // A quarter of a second of bcrypt a check: a few wrong passwords use up its reserve.
    const QString file = m_folder.filePath(QStringLiteral("slow.yml"));
    QFile slow(file);
    QVERIFY(slow.open(QIODevice::WriteOnly));
    slow.write("basic_auth_users:\n  " + User + ": " + bcryptHash(Password, 12) + "\n");
    slow.close();
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", file });
    const auto before = counts();
    qint64 checkedWrong = 0;
    qint64 putOff = 0;
    while (putOff == 0 && checkedWrong < 40) {
        const QByteArray status = get("/-/ready", credentials("guess")).left(12);
        QVERIFY2(status == "HTTP/1.1 401" || status == "HTTP/1.1 503", status.constData());
        ++(status == "HTTP/1.1 401" ? checkedWrong : putOff);
    }
    QVERIFY2(putOff == 1, "40 wrong passwords, and none put off");
    // The scrape's password matched before: it is not checked again, and gets in.
    compareMoves(before, counts(),
                 { { "talvex_exporter_http_requests_total{path=\"/-/ready\",code=\"401\"}",
                     checkedWrong },
                   { "talvex_exporter_http_password_failures_total", checkedWrong },
                   { "talvex_exporter_http_requests_total{path=\"/-/ready\",code=\"503\"}", 1 },
                   { "talvex_exporter_http_requests_refused_total{reason=\"password_time\"}", 1 } });
}

void tst_ExporterCounters::eachFailedHandshakeMovesItsReason_data()
{
    // More of tls_server_config.
    QTest::addColumn<QByteArray>("tls");
    // What the client does: openssl's client with these options, or, without them, sends
    // each of these over plain TCP on a connection of its own.
    QTest::addColumn<QStringList>("opensslOptions");
    QTest::addColumn<QByteArrayList>("plain");
    // The reason that moves by one.
    QTest::addColumn<QByteArray>("reason");

    const QStringList trusting { "-CAfile", "ca.crt", "-verify_return_error" };
    const QStringList trusted = trusting
                                + QStringList { "-cert", "client.crt", "-key", "client.key" };
    // Debian's openssl offers TLS 1.1 only at the lowest security level.
    QTest::newRow("a client offering only TLS 1.1")
            << QByteArray() << trusted + QStringList { "-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0" }
            << QByteArrayList() << QByteArray("protocol_version");
    QTest::newRow("a client offering only a suite not taken")
            << QByteArray() << trusted + QStringList { "-tls1_2", "-cipher", "AES128-SHA" }
            << QByteArrayList() << QByteArray("no_shared_suite");
    QTest::newRow("a client offering only a curve not taken")
            << QByteArray("  curve_preferences: [CurveP384]\n")
            << trusted + QStringList { "-tls1_3", "-groups", "P-256" } << QByteArrayList()
            << QByteArray("no_shared_suite");
    QTest::newRow("a client without a certificate")
            << QByteArray() << trusting << QByteArrayList() << QByteArray("client_certificate");
    QTest::newRow("a client certificate from an unknown authority")
            << QByteArray()
            << trusting + QStringList { "-cert", "stranger.crt", "-key", "stranger.key" }
            << QByteArrayList() << QByteArray("client_certificate");
    QTest::newRow("a client that does not trust the server's certificate")
            << QByteArray()
            << QStringList { "-verify_return_error", "-cert", "client.crt", "-key", "client.key" }
            << QByteArrayList() << QByteArray("other");
    QTest::newRow("plain HTTP on the TLS port")
            << QByteArray() << QStringList() << QByteArrayList { requestFor("/metrics") }
            << QByteArray("other");
    QTest::newRow("a byte, then nothing")
            << QByteArray() << QStringList() << QByteArrayList { "\x16" } << QByteArray("other");
    // The plain HTTP after it makes the page show the counts anew.
    QTest::newRow("a port check, which tries no handshake")
            << QByteArray() << QStringList() << QByteArrayList { "", requestFor("/metrics") }
            << QByteArray("other");
}

void tst_ExporterCounters::eachFailedHandshakeMovesItsReason()
{
    QFETCH(QByteArray, tls);
    QFETCH(QStringList, opensslOptions);
    QFETCH(QByteArrayList, plain);
    QFETCH(QByteArray, reason);

    if (!m_certificates)
        MISSING_PREREQUISITE("openssl is not installed");
    const QString folder = m_folder.path();
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", tlsConfig(tls) });
    const Exchange scrape = [&folder](const QByteArray &request) {
        return tlsExchange(folder, request);
    };
    const auto before = counts(scrape);
    if (plain.isEmpty())
        opensslClient(folder, opensslOptions);
    for (const QByteArray &bytes : plain)
        QVERIFY(!httpExchange(HttpPort, bytes, true, 500).contains("HTTP/1."));
    compareMoves(before, counts(scrape),
                 { { "talvex_exporter_http_tls_handshake_failures_total{reason=\"" + reason + "\"}",
                     1 } });
}

void tst_ExporterCounters::promtoolTakesTheFailedHandshakes()
{
    if (!m_certificates)
        MISSING_PREREQUISITE("openssl is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
        MISSING_PREREQUISITE("promtool is not installed");
    const QString folder = m_folder.path();
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", tlsConfig({}) });
    opensslClient(folder, { "-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0" });
    httpExchange(HttpPort, requestFor("/metrics"), true, 500);
    const QByteArray page = httpBody(tlsExchange(folder, requestFor("/metrics")));
    QVERIFY2(page.contains("_tls_handshake_failures_total{reason=\"other\"} 1\n"), page.constData());
    const std::optional<PromtoolVerdict> verdict = promtoolCheckMetrics(page);
    QVERIFY(verdict);
    QVERIFY2(verdict->said.isEmpty(), (verdict->said + '\n' + page).constData());
    QCOMPARE(verdict->exitCode, 0);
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
