#include "bcrypthash.h"
#include "exporterprocess.h"
#include "prerequisite.h"
#include "prometheusserver.h"
#include "testports.h"
#include "tlstestkit.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// talvex-exporter behind TLS and basic auth from a web configuration file: with a
// certificate authority made by openssl, a real Prometheus scraping over HTTPS, openssl's
// client for the protocol versions, the suites, the curves, the client certificates and
// their names, clients without the password or without TLS on every path, the headers
// added to every answer, files it must refuse, and the file read again on SIGHUP, with
// each of those settings changed, while serving on two addresses.

namespace {

using namespace TlsTestKit;

constexpr quint16 UdpPort = TestPorts::ExporterTlsUdp;
constexpr quint16 HttpPort = TestPorts::ExporterTlsHttp;

const QByteArray User = "prometheus";
const QByteArray Password = "s3cret scrape";
const QByteArray OtherPassword = "0ther password";

// A TLS client that trusts the test's authority and shows the certificate of
// `clientName`, if one is given.
void configure(QSslSocket &socket, const QString &folder, const QString &clientName = {})
{
    socket.setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration tls = socket.sslConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(folder + "/ca.crt"));
    if (!clientName.isEmpty()) {
        tls.setLocalCertificate(
                QSslCertificate::fromPath(folder + '/' + clientName + ".crt").value(0));
        QFile key(folder + '/' + clientName + ".key");
        key.open(QIODevice::ReadOnly);
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
    }
    socket.setSslConfiguration(tls);
}

// What a client sent over TLS gets back: everything until the server closes or is quiet.
// `served` is given the server's certificate.
QByteArray tlsExchange(const QByteArray &request, const QString &folder,
                       const QString &clientName = {}, QSslCertificate *served = nullptr)
{
    QSslSocket socket;
    configure(socket, folder, clientName);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), HttpPort);
    if (!socket.waitForEncrypted(5000))
        return "no TLS: " + socket.errorString().toUtf8();
    if (served)
        *served = socket.peerCertificate();
    socket.write(request);
    QByteArray response;
    while (socket.waitForReadyRead(2000))
        response += socket.readAll();
    return response + socket.readAll();
}

QByteArray request(const QByteArray &credentials = {}, const QByteArray &path = "/metrics",
                   bool close = true)
{
    QByteArray header = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (close)
        header += "Connection: close\r\n";
    if (!credentials.isEmpty())
        header += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    return header + "\r\n";
}

// One connection kept alive across requests, over TLS or plain HTTP.
class KeptAlive
{
public:
    KeptAlive(bool tls, const QString &folder, const QString &clientName = {})
    {
        if (tls) {
            configure(m_socket, folder, clientName);
            m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), HttpPort);
            m_socket.waitForEncrypted(5000);
        } else {
            m_socket.setProxy(QNetworkProxy::NoProxy);
            m_socket.connectToHost(QHostAddress::LocalHost, HttpPort);
            m_socket.waitForConnected(5000);
        }
    }

    // The answer to `request`, once whole.
    QByteArray exchange(const QByteArray &request)
    {
        m_socket.write(request);
        QByteArray response;
        while (!httpResponseComplete(response, true)
               && (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(5000)))
            response += m_socket.readAll();
        return response;
    }

    // Whether the server closes the connection within `ms`.
    bool closedWithin(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && !clock.hasExpired(ms)) {
            if (m_socket.waitForReadyRead(int(qMax<qint64>(1, ms - clock.elapsed()))))
                m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

private:
    QSslSocket m_socket;
};

OpensslClient opensslClient(const QString &folder, const QStringList &options)
{
    return TlsTestKit::opensslClient(folder, HttpPort, request(), options);
}

// Every header that http_server_config may set, as the tests set them, and as they are
// written in an answer.
const QByteArray ConfiguredHeaders = "http_server_config:\n"
                                     "  headers:\n"
                                     "    Content-Security-Policy: \"default-src 'self'\"\n"
                                     "    Strict-Transport-Security: max-age=31536000\n"
                                     "    X-Content-Type-Options: nosniff\n"
                                     "    X-Frame-Options: deny\n"
                                     "    X-XSS-Protection: \"0\"\n";
const QByteArrayList ConfiguredHeaderLines {
    "content-security-policy: default-src 'self'",
    "strict-transport-security: max-age=31536000",
    "x-content-type-options: nosniff",
    "x-frame-options: deny",
    "x-xss-protection: 0",
};

// The configured headers that an answer's header holds, each once and with its value.
QByteArrayList configuredHeadersIn(const QByteArray &response)
{
    const QByteArray header = response.left(response.indexOf("\r\n\r\n") + 2).toLower();
    QByteArrayList found;
    for (const QByteArray &line : ConfiguredHeaderLines) {
        const QByteArray name = line.left(line.indexOf(':') + 1);
        if (header.count("\r\n" + name) == 1 && header.contains("\r\n" + line + "\r\n"))
            found.append(line);
    }
    return found;
}

} // namespace

class tst_ExporterTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void promtoolAcceptsTheShippedExamples_data();
    void promtoolAcceptsTheShippedExamples();
    void prometheusScrapesOverHttpsWithBasicAuth();
    void answersEveryPathOnlyWithTheRightPassword_data();
    void answersEveryPathOnlyWithTheRightPassword();
    void takesEveryKindOfBcryptHash_data();
    void takesEveryKindOfBcryptHash();
    void wrongPasswordsPastTheirShareOfTimeGet503();
    void asksForClientCertificatesAsConfigured_data();
    void asksForClientCertificatesAsConfigured();
    void speaksTheProtocolVersionsConfigured_data();
    void speaksTheProtocolVersionsConfigured();
    void negotiatesOnlyTheSuitesConfigured_data();
    void negotiatesOnlyTheSuitesConfigured();
    void usesOnlyTheCurvesConfigured_data();
    void usesOnlyTheCurvesConfigured();
    void servesOnlyTheClientNamesAllowed_data();
    void servesOnlyTheClientNamesAllowed();
    void takesCredentialsInlineOrAsFiles_data();
    void takesCredentialsInlineOrAsFiles();
    void addsTheConfiguredHeadersToEveryAnswer_data();
    void addsTheConfiguredHeadersToEveryAnswer();
    void refusesFilesItCannotUse_data();
    void refusesFilesItCannotUse();
    void readsTheFileAgainOnSighup_data();
    void readsTheFileAgainOnSighup();

private:
    QString config(const QByteArray &text);
    QByteArray users(const QByteArray &hash) const;
    QTemporaryDir m_folder;
    QByteArray m_hash;
    QByteArray m_otherHash;
    QByteArray m_tlsSection;
    // The exporter that the rows of the path table share, and whether it speaks TLS.
    std::unique_ptr<ExporterProcess> m_shared;
    bool m_sharedTls = false;
};

void tst_ExporterTls::initTestCase()
{
    QVERIFY(m_folder.isValid());
    const QString dir = m_folder.path();
    TLSTESTKIT_REQUIRE_OPENSSL();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray named = "extendedKeyUsage=clientAuth\n"
                             "subjectAltName=DNS:scraper.example,email:ops@example.org,"
                             "URI:spiffe://example.org/prometheus,IP:192.0.2.7,IP:2001:db8::7\n";
    QVERIFY(makeCertificates(
            dir,
            {
                    // The rotated certificate takes the server's place on a reload.
                    { "server", ServerExtensions, false, false },
                    { "rotated", ServerExtensions, false, false },
                    { "rsaserver", ServerExtensions, true, false },
                    { "client", ClientExtensions, false, false },
                    // A client that gives its names in every way a certificate can.
                    { "named", named, false, false },
                    { "stranger", ClientExtensions, false, true },
                    // The same names, signed by itself.
                    { "impostor", named, false, true },
                    // Each with one of those names only.
                    { "scraper", ClientExtensions + "subjectAltName=DNS:scraper.example\n", false,
                      false },
                    { "operator", ClientExtensions + "subjectAltName=email:ops@example.org\n",
                      false, false },
                    // Good but for their dates.
                    { "expired", ClientExtensions, false, false, now.addDays(-3), now.addDays(-1) },
                    { "early", ClientExtensions, false, false, now.addDays(1), now.addDays(3) },
            }));
    // Another authority, which the test's does not know, and a client of its own.
    QVERIFY(QDir(dir).mkdir("other"));
    QVERIFY(makeCertificates(dir + "/other", { { "client", ClientExtensions, false, false } }));
    QFile server(dir + "/server.crt");
    QVERIFY(server.open(QIODevice::ReadOnly));
    QVERIFY(write(dir + "/nul.crt", QByteArray(1, '\0') + server.readAll()));
    if (HaveCrypt) {
        m_hash = bcryptHash(Password);
        QVERIFY(m_hash.startsWith("$2b$05$"));
        m_otherHash = bcryptHash(OtherPassword);
    }
    m_tlsSection = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
}

void tst_ExporterTls::init()
{
    // The path table's exporter runs from its first row to its last.
    if (qstrcmp(QTest::currentTestFunction(), "answersEveryPathOnlyWithTheRightPassword") != 0)
        m_shared.reset();
}

void tst_ExporterTls::cleanupTestCase()
{
    m_shared.reset();
}

QByteArray tst_ExporterTls::users(const QByteArray &hash) const
{
    return "basic_auth_users:\n  " + User + ": " + hash + "\n";
}

QString tst_ExporterTls::config(const QByteArray &text)
{
    static int count = 0;
    const QString path = m_folder.filePath(QStringLiteral("web-%1.yml").arg(++count));
    if (!write(path, text))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void tst_ExporterTls::promtoolAcceptsTheShippedExamples_data()
{
    QTest::addColumn<QString>("example");

    for (const char *example : { "talvex-exporter-web.yml", "talvex-exporter-web-mtls.yml" })
        QTest::newRow(example) << QString::fromLatin1(example);
}

void tst_ExporterTls::promtoolAcceptsTheShippedExamples()
{
    QFETCH(QString, example);

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        MISSING_PREREQUISITE("promtool is not installed");
    // promtool loads the certificates that the example names beside itself.
    QTemporaryDir etc;
    QVERIFY(QFile::copy(QStringLiteral(WEB_CONFIG_EXAMPLES "/") + example,
                        etc.filePath("web-config.yml")));
    QVERIFY(QFile::copy(m_folder.filePath("server.crt"), etc.filePath("talvex-exporter.crt")));
    QVERIFY(QFile::copy(m_folder.filePath("server.key"), etc.filePath("talvex-exporter.key")));
    QVERIFY(QFile::copy(m_folder.filePath("ca.crt"), etc.filePath("clients-ca.crt")));
    QVERIFY(run(promtool, { "check", "web-config", "web-config.yml" }, etc.path()));

    // And so does the exporter.
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file", etc.filePath("web-config.yml") });
    QVERIFY2(exporter.tool().err().contains("over TLS"), exporter.tool().err().constData());
}

void tst_ExporterTls::prometheusScrapesOverHttpsWithBasicAuth()
{
    REQUIRE_CRYPT();
    if (PrometheusServer::program().isEmpty())
        MISSING_PREREQUISITE("Prometheus is not installed");
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file", config(m_tlsSection + users(m_hash)) });
    const QString job = QStringLiteral("    scheme: https\n"
                                       "    tls_config:\n"
                                       "      ca_file: %1/ca.crt\n"
                                       "    basic_auth:\n"
                                       "      username: %2\n"
                                       "      password: %3\n")
                                .arg(m_folder.path(), User, Password);
    const QString scrape = QStringLiteral("scrape_configs:\n"
                                          "  - job_name: talvex\n"
                                          "%1"
                                          "    static_configs:\n"
                                          "      - targets: [\"127.0.0.1:%2\"]\n")
                                   .arg(job)
                                   .arg(HttpPort);
    PrometheusServer prometheus(PrometheusServer::everySecond(scrape), {});
    QVERIFY2(prometheus.waitUntilScraping(), prometheus.process().err().constData());
    QCOMPARE(prometheus.single(QStringLiteral("talvex_exporter_routers")), QStringLiteral("0"));
}

void tst_ExporterTls::answersEveryPathOnlyWithTheRightPassword_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QByteArray>("status");

    const std::pair<const char *, QByteArray> credentials[] = {
        { "right password", User + ':' + Password },
        { "wrong password", User + ":guess" },
        { "unknown user", "root:" + Password },
        { "no password", QByteArray() },
    };
    // An unknown path tells nothing either without the password.
    const QByteArrayList paths {
        "/metrics",     "/",          "/api/routers", "/routers.js",  "/routers.css",
        "/favicon.svg", "/-/healthy", "/-/ready",     "/no/such/page"
    };
    for (const bool tls : { true, false }) {
        for (const QByteArray &path : paths) {
            for (const auto &[name, given] : credentials) {
                const QByteArray status = given != credentials[0].second ? "401"
                                          : path == paths.last()         ? "404"
                                                                         : "200";
                QTest::addRow("%s, %s, %s", tls ? "TLS" : "plain", path.constData(), name)
                        << tls << path << given << status;
            }
        }
    }
}

void tst_ExporterTls::answersEveryPathOnlyWithTheRightPassword()
{
    REQUIRE_CRYPT();
    QFETCH(bool, tls);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, status);

    if (!m_shared || m_sharedTls != tls) {
        m_shared.reset();
        m_shared = std::make_unique<ExporterProcess>(UdpPort, HttpPort,
                                                     QStringList { "--web.config.file",
                                                                   config((tls ? m_tlsSection
                                                                               : QByteArray())
                                                                          + users(m_hash)) });
        m_sharedTls = tls;
    }
    const QByteArray ask = request(credentials, path);
    if (tls) {
        // Plain HTTP on the TLS port gets nothing; what follows shows that the server
        // lives.
        const QByteArray plain = httpExchange(HttpPort, ask, true, 3000);
        QVERIFY2(!plain.contains("HTTP/1."), plain.left(200).constData());
    }
    const QByteArray response = tls ? tlsExchange(ask, m_folder.path())
                                    : httpExchange(HttpPort, ask);
    QVERIFY2(response.startsWith("HTTP/1.1 " + status + ' '), response.left(200).constData());
    if (status == "401") {
        QVERIFY(response.toLower().contains(
                "\r\nwww-authenticate: basic realm=\"talvex-exporter\""));
        QCOMPARE(httpBody(response), QByteArray("401 unauthorized\n"));
    }
}

void tst_ExporterTls::takesEveryKindOfBcryptHash_data()
{
    QTest::addColumn<QByteArray>("prefix");

    for (const char *prefix : { "$2a$", "$2b$", "$2y$" })
        QTest::newRow(prefix) << QByteArray(prefix);
}

void tst_ExporterTls::takesEveryKindOfBcryptHash()
{
    REQUIRE_CRYPT();
    QFETCH(QByteArray, prefix);

    const QByteArray hash = bcryptHash(Password, 5, prefix.constData());
    QVERIFY2(hash.startsWith(prefix + "05$"), hash.constData());
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(users(hash)) });
    QVERIFY(httpExchange(HttpPort, request(User + ":guess")).startsWith("HTTP/1.1 401 "));
    QVERIFY(httpExchange(HttpPort, request(User + ':' + Password)).startsWith("HTTP/1.1 200 "));
}

void tst_ExporterTls::wrongPasswordsPastTheirShareOfTimeGet503()
{
    REQUIRE_CRYPT();
    // A quarter of a second of bcrypt for each check, so that a few wrong passwords use
    // up the exporter's reserve.
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file",
                               config(m_tlsSection + "basic_auth_users:\n  " + User + ": "
                                      + bcryptHash(Password, 12) + "\n" + ConfiguredHeaders) });
    auto status = [this](const QByteArray &credentials) {
        return tlsExchange(request(credentials), m_folder.path()).left(12);
    };
    QCOMPARE(status(User + ':' + Password), QByteArray("HTTP/1.1 200"));

    QByteArray response;
    for (int i = 0; i < 40 && !response.startsWith("HTTP/1.1 503 "); ++i)
        response = tlsExchange(request(User + ":guess"), m_folder.path());
    QVERIFY2(response.startsWith("HTTP/1.1 503 "), response.left(200).constData());
    QVERIFY(response.toLower().contains("\r\nretry-after: 1\r\n"));
    QVERIFY(!response.contains("talvex_"));
    QCOMPARE(configuredHeadersIn(response), ConfiguredHeaderLines);
    // The scraper that got in before still does.
    QCOMPARE(status(User + ':' + Password), QByteArray("HTTP/1.1 200"));
    QVERIFY(exporter.tool().waitForErr("more passwords to check"));
}

void tst_ExporterTls::asksForClientCertificatesAsConfigured_data()
{
    QTest::addColumn<QByteArray>("mode");
    // Whether client_ca_file names the test's authority; without it, a certificate that
    // is verified must come from one of the system's, which the test's is not.
    QTest::addColumn<bool>("authorities");
    // The client's certificate: none, one from the test's authority or a self-signed one.
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("answered");

    const struct
    {
        const char *mode;
        bool withoutCertificate;
        bool selfSigned;
        bool verified;
    } modes[] = {
        { "NoClientCert", true, true, false },
        { "RequestClientCert", true, true, false },
        { "RequireAnyClientCert", false, true, false },
        { "VerifyClientCertIfGiven", true, false, true },
        { "RequireAndVerifyClientCert", false, false, true },
    };
    for (const auto &mode : modes) {
        for (const bool authorities : { true, false }) {
            // NoClientCert takes no authorities.
            if (authorities && qstrcmp(mode.mode, "NoClientCert") == 0)
                continue;
            const char *from = authorities ? "client_ca_file" : "no client_ca_file";
            QTest::addRow("%s, %s, none", mode.mode, from)
                    << QByteArray(mode.mode) << authorities << QString() << mode.withoutCertificate;
            QTest::addRow("%s, %s, from the authority", mode.mode, from)
                    << QByteArray(mode.mode) << authorities << QStringLiteral("client")
                    << (authorities || !mode.verified);
            QTest::addRow("%s, %s, self-signed", mode.mode, from)
                    << QByteArray(mode.mode) << authorities << QStringLiteral("stranger")
                    << mode.selfSigned;
        }
    }
}

void tst_ExporterTls::asksForClientCertificatesAsConfigured()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, authorities);
    QFETCH(QString, certificate);
    QFETCH(bool, answered);

    const bool asks = mode != "NoClientCert";
    QByteArray section = m_tlsSection + "  client_auth_type: " + mode + "\n";
    if (authorities)
        section += "  client_ca_file: ca.crt\n";
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(section) });

    const OpensslClient client = opensslClient(m_folder.path(), certificateOptions(certificate));
    QVERIFY2(client.askedForCertificate() == asks, client.told().constData());
    QVERIFY2(client.answered() == answered, client.told().constData());
    // The request names client_ca_file's authority, and none without it: not the system's.
    if (asks)
        QCOMPARE(namedAuthorities(m_folder.path(), HttpPort),
                 authorities ? QByteArray("CN = Talvex test authority") : QByteArray("none"));
    // A certificate that fails ends the connection unanswered...
    if (!answered)
        QVERIFY2(!client.out.contains("HTTP/1."), client.told().constData());
    // ... and the server lives: where the test's authority is trusted, a client that
    // shows one of its certificates is answered after it, in every mode.
    if (authorities) {
        const OpensslClient trusted = opensslClient(m_folder.path(), certificateOptions("client"));
        QVERIFY2(trusted.answered(), trusted.told().constData());
    }
    QCOMPARE(exporter.tool().process().state(), QProcess::Running);
}

void tst_ExporterTls::speaksTheProtocolVersionsConfigured_data()
{
    QTest::addColumn<QByteArray>("versions");
    // openssl's option for the one version the client offers.
    QTest::addColumn<QString>("offered");
    // The version agreed on, none when the handshake fails.
    QTest::addColumn<QByteArray>("agreed");
    // What a client that offers every version gets.
    QTest::addColumn<QByteArray>("highest");

    const QByteArray standard;
    const QByteArray tls13 = "  min_version: TLS13\n";
    const QByteArray upToTls12 = "  max_version: TLS12\n";
    const QByteArray fromTls10 = "  min_version: TLS10\n";
    const QByteArray onlyTls11 = "  min_version: TLS11\n  max_version: TLS11\n";
    QTest::newRow("by default, TLS 1.3")
            << standard << "-tls1_3" << QByteArray("TLSv1.3") << QByteArray("TLSv1.3");
    QTest::newRow("by default, TLS 1.2")
            << standard << "-tls1_2" << QByteArray("TLSv1.2") << QByteArray("TLSv1.3");
    QTest::newRow("by default, not TLS 1.1")
            << standard << "-tls1_1" << QByteArray() << QByteArray("TLSv1.3");
    QTest::newRow("by default, not TLS 1.0")
            << standard << "-tls1" << QByteArray() << QByteArray("TLSv1.3");
    QTest::newRow("from TLS13, not TLS 1.2")
            << tls13 << "-tls1_2" << QByteArray() << QByteArray("TLSv1.3");
    QTest::newRow("up to TLS12, not TLS 1.3")
            << upToTls12 << "-tls1_3" << QByteArray() << QByteArray("TLSv1.2");
    QTest::newRow("up to TLS12, TLS 1.2")
            << upToTls12 << "-tls1_2" << QByteArray("TLSv1.2") << QByteArray("TLSv1.2");
    QTest::newRow("from TLS10, TLS 1.0")
            << fromTls10 << "-tls1" << QByteArray("TLSv1") << QByteArray("TLSv1.3");
    QTest::newRow("only TLS11, not TLS 1.0")
            << onlyTls11 << "-tls1" << QByteArray() << QByteArray("TLSv1.1");
    QTest::newRow("only TLS11, TLS 1.1")
            << onlyTls11 << "-tls1_1" << QByteArray("TLSv1.1") << QByteArray("TLSv1.1");
    QTest::newRow("only TLS11, not TLS 1.2")
            << onlyTls11 << "-tls1_2" << QByteArray() << QByteArray("TLSv1.1");
}

void tst_ExporterTls::speaksTheProtocolVersionsConfigured()
{
    QFETCH(QByteArray, versions);
    QFETCH(QString, offered);
    QFETCH(QByteArray, agreed);
    QFETCH(QByteArray, highest);

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file", config(m_tlsSection + versions) });
    // The client's own defaults leave out TLS 1.0 and 1.1: let it offer them, so that only
    // the server refuses.
    const QStringList anyStrength { "-cipher", "DEFAULT@SECLEVEL=0" };
    const OpensslClient client = opensslClient(m_folder.path(),
                                               QStringList { offered } + anyStrength);
    QVERIFY2(client.protocol() == agreed, client.told().constData());
    QVERIFY2(client.answered() == !agreed.isEmpty(), client.told().constData());
    const OpensslClient any = opensslClient(m_folder.path(),
                                            QStringList { "-min_protocol", "TLSv1" } + anyStrength);
    QVERIFY2(any.protocol() == highest && any.answered(), any.told().constData());
}

void tst_ExporterTls::negotiatesOnlyTheSuitesConfigured_data()
{
    // cipher_suites and prefer_server_cipher_suites, as lines of tls_server_config.
    QTest::addColumn<QByteArray>("suites");
    // The server's certificate: "server" has an ECDSA key, "rsaserver" an RSA one.
    QTest::addColumn<QByteArray>("server");
    // What the client offers for TLS 1.2, in openssl's names, most wanted first.
    QTest::addColumn<QString>("offered");
    // The suite agreed on, none when the handshake fails.
    QTest::addColumn<QByteArray>("agreed");

    const QByteArray standard;
    const QString everything = QStringLiteral("ALL");
    // Only forward secrecy and authenticated encryption, when no list is given.
    QTest::newRow("by default, not AES128-SHA")
            << standard << QByteArray("rsaserver") << "AES128-SHA" << QByteArray();
    QTest::newRow("by default, not RSA key exchange with AES-GCM")
            << standard << QByteArray("rsaserver") << "AES256-GCM-SHA384" << QByteArray();
    QTest::newRow("by default, not ECDHE-RSA with AES-CBC")
            << standard << QByteArray("rsaserver") << "ECDHE-RSA-AES128-SHA" << QByteArray();
    QTest::newRow("by default, not ECDHE-ECDSA with AES-CBC")
            << standard << QByteArray("server") << "ECDHE-ECDSA-AES256-SHA" << QByteArray();
    QTest::newRow("by default, ECDHE-RSA with AES-GCM")
            << standard << QByteArray("rsaserver") << "ECDHE-RSA-AES256-GCM-SHA384"
            << QByteArray("ECDHE-RSA-AES256-GCM-SHA384");
    QTest::newRow("by default, ECDHE-ECDSA with ChaCha20-Poly1305")
            << standard << QByteArray("server") << "ECDHE-ECDSA-CHACHA20-POLY1305"
            << QByteArray("ECDHE-ECDSA-CHACHA20-POLY1305");
    QTest::newRow("by default, the server's order")
            << standard << QByteArray("server")
            << "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-GCM-SHA256"
            << QByteArray("ECDHE-ECDSA-AES128-GCM-SHA256");

    // A suite of each family alone: a client that offers every suite gets it, one that
    // offers only a neighbour of it gets none.
    const struct
    {
        const char *family;
        const char *name;
        const char *server;
        const char *openssl;
        const char *neighbour;
    } families[] = {
        { "ECDHE-ECDSA, AES-GCM", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "server",
          "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES128-GCM-SHA256" },
        { "ECDHE-ECDSA, ChaCha20-Poly1305", "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
          "server", "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-ECDSA-AES256-GCM-SHA384" },
        { "ECDHE-ECDSA, AES-CBC", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "server",
          "ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA" },
        { "ECDHE-RSA, AES-GCM", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "rsaserver",
          "ECDHE-RSA-AES128-GCM-SHA256", "AES128-GCM-SHA256" },
        { "ECDHE-RSA, ChaCha20-Poly1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
          "rsaserver", "ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-AES128-GCM-SHA256" },
        { "ECDHE-RSA, AES-CBC", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "rsaserver",
          "ECDHE-RSA-AES256-SHA", "ECDHE-RSA-AES128-SHA" },
        { "RSA, AES-GCM", "TLS_RSA_WITH_AES_128_GCM_SHA256", "rsaserver", "AES128-GCM-SHA256",
          "ECDHE-RSA-AES128-GCM-SHA256" },
        { "RSA, AES-CBC", "TLS_RSA_WITH_AES_256_CBC_SHA", "rsaserver", "AES256-SHA", "AES128-SHA" },
    };
    for (const auto &family : families) {
        const QByteArray list = QByteArray("  cipher_suites: [") + family.name + "]\n";
        QTest::addRow("%s, offered everything", family.family)
                << list << QByteArray(family.server) << everything << QByteArray(family.openssl);
        QTest::addRow("%s, offered %s", family.family, family.neighbour)
                << list << QByteArray(family.server) << QString::fromLatin1(family.neighbour)
                << QByteArray();
    }

    const QByteArray twoSuites = "  cipher_suites:\n"
                                 "    - TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256\n"
                                 "    - TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384\n";
    const QString clientsOrder = QStringLiteral("ECDHE-ECDSA-AES256-GCM-SHA384:"
                                                "ECDHE-ECDSA-AES128-GCM-SHA256");
    QTest::newRow("the list's order") << twoSuites << QByteArray("server") << clientsOrder
                                      << QByteArray("ECDHE-ECDSA-AES128-GCM-SHA256");
    QTest::newRow("the client's order")
            << twoSuites + "  prefer_server_cipher_suites: false\n"
            << QByteArray("server") << clientsOrder << QByteArray("ECDHE-ECDSA-AES256-GCM-SHA384");
}

void tst_ExporterTls::negotiatesOnlyTheSuitesConfigured()
{
    QFETCH(QByteArray, suites);
    QFETCH(QByteArray, server);
    QFETCH(QString, offered);
    QFETCH(QByteArray, agreed);

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file", config(tlsSection(server) + suites) });
    const OpensslClient client = opensslClient(m_folder.path(), { "-tls1_2", "-cipher", offered });
    QVERIFY2(client.suite() == agreed, client.told().constData());
    QVERIFY2(client.answered() == !agreed.isEmpty(), client.told().constData());
    // Whatever the list, TLS 1.3 keeps its own suites.
    const OpensslClient tls13 = opensslClient(m_folder.path(), { "-tls1_3" });
    QVERIFY2(tls13.answered() && tls13.suite().startsWith("TLS_AES_"), tls13.told().constData());
}

void tst_ExporterTls::usesOnlyTheCurvesConfigured_data()
{
    QTest::addColumn<QByteArray>("curves");
    QTest::addColumn<QString>("version");
    // The groups the client offers, in openssl's names, most wanted first.
    QTest::addColumn<QString>("offered");
    // The group of the key exchange, none when the handshake fails.
    QTest::addColumn<QByteArray>("agreed");
    // Where it fails: the group that the same client gets in with, offered as well.
    QTest::addColumn<QString>("admitted");

    const QByteArray p384 = "  curve_preferences: [CurveP384]\n";
    const QByteArray x25519First = "  curve_preferences: [X25519, CurveP256]\n";
    QTest::newRow("P-384 only, TLS 1.3")
            << p384 << "-tls1_3"
            << "P-256:P-384" << QByteArray("ECDH, secp384r1") << QString();
    QTest::newRow("P-384 only, TLS 1.3, not the others")
            << p384 << "-tls1_3"
            << "P-256:X25519:P-521" << QByteArray() << "P-384";
    QTest::newRow("P-384 only, TLS 1.2")
            << p384 << "-tls1_2"
            << "P-256:P-384" << QByteArray("ECDH, secp384r1") << QString();
    QTest::newRow("P-521 only, TLS 1.2, not the others")
            << QByteArray("  curve_preferences: [CurveP521]\n") << "-tls1_2"
            << "P-256:P-384" << QByteArray() << "P-521";
    QTest::newRow("X25519 first, TLS 1.3") << x25519First << "-tls1_3"
                                           << "P-384:X25519" << QByteArray("X25519") << QString();
    QTest::newRow("X25519 first, TLS 1.2")
            << x25519First << "-tls1_2"
            << "P-384:P-256:X25519" << QByteArray("X25519") << QString();
    QTest::newRow("by default, P-521 too") << QByteArray() << "-tls1_3"
                                           << "P-521" << QByteArray("ECDH, secp521r1") << QString();
}

void tst_ExporterTls::usesOnlyTheCurvesConfigured()
{
    QFETCH(QByteArray, curves);
    QFETCH(QString, version);
    QFETCH(QString, offered);
    QFETCH(QByteArray, agreed);
    QFETCH(QString, admitted);

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file", config(m_tlsSection + curves) });
    const OpensslClient client = opensslClient(m_folder.path(), { version, "-groups", offered });
    if (!agreed.isEmpty()) {
        QVERIFY2(client.reported("Server Temp Key: ").startsWith(agreed), client.told().constData());
        QVERIFY2(client.answered(), client.told().constData());
        return;
    }
    QVERIFY2(!client.answered(), client.told().constData());
    QVERIFY2(client.reported("Server Temp Key: ").isEmpty(), client.told().constData());
    // Turned away for its groups and nothing else.
    const OpensslClient allowed = opensslClient(m_folder.path(),
                                                { version, "-groups", offered + ':' + admitted });
    QVERIFY2(allowed.answered(), allowed.told().constData());
}

void tst_ExporterTls::servesOnlyTheClientNamesAllowed_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("allowed");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("answered");

    const QByteArray verify = "RequireAndVerifyClientCert";
    // named.crt: DNS:scraper.example, email:ops@example.org,
    // URI:spiffe://example.org/prometheus, IP:192.0.2.7, IP:2001:db8::7; CN=named.
    const QString named = QStringLiteral("named");
    QTest::newRow("a DNS name") << verify << QByteArray("[scraper.example]") << named << true;
    QTest::newRow("an e-mail address")
            << verify << QByteArray("[ops@example.org]") << named << true;
    QTest::newRow("a URI") << verify << QByteArray("[\"spiffe://example.org/prometheus\"]") << named
                           << true;
    QTest::newRow("an IPv4 address") << verify << QByteArray("[192.0.2.7]") << named << true;
    QTest::newRow("an IPv6 address") << verify << QByteArray("[\"2001:db8::7\"]") << named << true;
    QTest::newRow("one of several")
            << verify << QByteArray("[other.example, ops@example.org]") << named << true;
    QTest::newRow("another name") << verify << QByteArray("[other.example]") << named << false;
    QTest::newRow("the name in other letters")
            << verify << QByteArray("[Scraper.example]") << named << false;
    QTest::newRow("a part of the URI") << verify << QByteArray("[example.org]") << named << false;
    QTest::newRow("the common name") << verify << QByteArray("[named]") << named << false;
    QTest::newRow("a certificate without names")
            << verify << QByteArray("[scraper.example]") << QStringLiteral("client") << false;
    QTest::newRow("the names, self-signed")
            << verify << QByteArray("[scraper.example]") << QStringLiteral("impostor") << false;
    // Without verification, as the mode says: the names are the client's own claim.
    const QByteArray any = "RequireAnyClientCert";
    QTest::newRow("any certificate, with the name")
            << any << QByteArray("[scraper.example]") << QStringLiteral("impostor") << true;
    QTest::newRow("any certificate, without it")
            << any << QByteArray("[scraper.example]") << QStringLiteral("stranger") << false;
}

void tst_ExporterTls::servesOnlyTheClientNamesAllowed()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, allowed);
    QFETCH(QString, certificate);
    QFETCH(bool, answered);

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file",
                               config(m_tlsSection + "  client_auth_type: " + mode
                                      + "\n  client_ca_file: ca.crt\n  client_allowed_sans: "
                                      + allowed + "\n") });
    const OpensslClient client = opensslClient(m_folder.path(), certificateOptions(certificate));
    QVERIFY2(client.answered() == answered, client.told().constData());
    if (!answered) {
        QVERIFY2(!client.out.contains("HTTP/1."), client.told().constData());
        // Told once the certificate is good otherwise.
        if (mode == "RequireAnyClientCert" || certificate != "impostor")
            QVERIFY(exporter.tool().waitForErr("a client certificate names none of "
                                               "client_allowed_sans"));
    }
    // One connection refused leaves the others served.
    if (answered) {
        const OpensslClient again = opensslClient(m_folder.path(), certificateOptions(certificate));
        QVERIFY2(again.answered(), again.told().constData());
    }
    QCOMPARE(exporter.tool().process().state(), QProcess::Running);
}

void tst_ExporterTls::takesCredentialsInlineOrAsFiles_data()
{
    QTest::addColumn<QByteArray>("section");
    // The certificate served.
    QTest::addColumn<QString>("served");

    const QString dir = m_folder.path();
    const QByteArray head = "tls_server_config:\n";
    QTest::newRow("both as files") << tlsSection("rotated") << "rotated";
    QTest::newRow("both inline") << head + inlinePem("cert", dir + "/rotated.crt")
                                            + inlinePem("key", dir + "/rotated.key")
                                 << "rotated";
    QTest::newRow("the certificate inline")
            << head + inlinePem("cert", dir + "/rotated.crt") + "  key_file: rotated.key\n"
            << "rotated";
    QTest::newRow("the key inline")
            << head + "  cert_file: rotated.crt\n" + inlinePem("key", dir + "/rotated.key")
            << "rotated";
    // The certificate followed by its chain, inline as in a file.
    QFile chain(m_folder.filePath("chain.crt"));
    QVERIFY(chain.open(QIODevice::WriteOnly));
    for (const char *part : { "/rotated.crt", "/ca.crt" }) {
        QFile file(dir + part);
        QVERIFY(file.open(QIODevice::ReadOnly));
        chain.write(file.readAll());
    }
    chain.close();
    QTest::newRow("a chain inline")
            << head + inlinePem("cert", chain.fileName()) + inlinePem("key", dir + "/rotated.key")
            << "rotated";
}

void tst_ExporterTls::takesCredentialsInlineOrAsFiles()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, served);

    {
        ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(section) });
        QSslCertificate certificate;
        const QByteArray response = tlsExchange(request(), m_folder.path(), {}, &certificate);
        QVERIFY2(response.startsWith("HTTP/1.1 200 "), response.left(200).constData());
        QCOMPARE(certificate,
                 QSslCertificate::fromPath(m_folder.filePath(served + ".crt")).value(0));
    }

    // The clients' authorities may stand inline too.
    ExporterProcess mutual(UdpPort, HttpPort,
                           { "--web.config.file",
                             config(section + "  client_auth_type: RequireAndVerifyClientCert\n"
                                    + inlinePem("client_ca", m_folder.filePath("ca.crt"))) });
    QVERIFY(!opensslClient(m_folder.path(), certificateOptions("stranger")).answered());
    const OpensslClient client = opensslClient(m_folder.path(), certificateOptions("client"));
    QVERIFY2(client.answered(), client.told().constData());
}

void tst_ExporterTls::addsTheConfiguredHeadersToEveryAnswer_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");

    const QByteArray right = User + ':' + Password;
    const QByteArray authorization = "Authorization: Basic " + right.toBase64() + "\r\n";
    const QByteArray host = "Host: 127.0.0.1\r\nConnection: close\r\n";
    for (const bool tls : { true, false }) {
        const char *over = tls ? "TLS" : "plain";
        QTest::addRow("%s, 200 of /metrics", over) << tls << request(right) << QByteArray("200");
        QTest::addRow("%s, 200 of the routers page", over)
                << tls << request(right, "/") << QByteArray("200");
        QTest::addRow("%s, 401", over) << tls << request("root:guess") << QByteArray("401");
        QTest::addRow("%s, 404", over)
                << tls << request(right, "/no/such/page") << QByteArray("404");
        QTest::addRow("%s, 405", over)
                << tls << "DELETE /metrics HTTP/1.1\r\n" + host + authorization + "\r\n"
                << QByteArray("405");
        QTest::addRow("%s, 400", over) << tls
                                       << "GET /metrics HTTP/1.1\r\n" + host + authorization
                                                  + "Content-Length: 5\r\n\r\nhello"
                                       << QByteArray("400");
    }
}

void tst_ExporterTls::addsTheConfiguredHeadersToEveryAnswer()
{
    REQUIRE_CRYPT();
    QFETCH(bool, tls);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file", config((tls ? m_tlsSection : QByteArray())
                                                           + users(m_hash) + ConfiguredHeaders) });
    const QByteArray response = tls ? tlsExchange(request, m_folder.path())
                                    : httpExchange(HttpPort, request);
    QVERIFY2(response.startsWith("HTTP/1.1 " + status + ' '), response.left(300).constData());
    // Each once, the page's own Content-Security-Policy replaced; Strict-Transport-Security
    // only over TLS.
    QByteArrayList expected = ConfiguredHeaderLines;
    if (!tls)
        expected.removeIf([](const QByteArray &line) { return line.startsWith("strict-"); });
    QCOMPARE(configuredHeadersIn(response), expected);
    QVERIFY2(tls || !response.toLower().contains("strict-transport-security"),
             response.left(600).constData());
    QVERIFY(!response.contains("frame-ancestors"));
}

void tst_ExporterTls::refusesFilesItCannotUse_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("fault");

    QTest::newRow("not YAML") << QByteArray("tls_server_config: [\n") << QByteArray("line ");
    QTest::newRow("unknown key") << QByteArray("tls_server_confg: {}\n")
                                 << QByteArray("unknown key 'tls_server_confg'");
    QTest::newRow("unknown TLS key") << m_tlsSection + "  min_versoin: TLS13\n"
                                     << QByteArray("unknown key 'min_versoin'");
    QTest::newRow("missing certificate")
            << QByteArray("tls_server_config:\n  cert_file: absent.crt\n  key_file: server.key\n")
            << QByteArray("absent.crt");
    QTest::newRow("key without certificate")
            << QByteArray("tls_server_config:\n  key_file: server.key\n")
            << QByteArray("missing cert_file");
    QTest::newRow("key of another certificate")
            << QByteArray("tls_server_config:\n  cert_file: server.crt\n  key_file: client.key\n")
            << QByteArray("cert_file and key_file");
    QTest::newRow("a NUL byte in the certificate")
            << QByteArray("tls_server_config:\n  cert_file: nul.crt\n  key_file: server.key\n")
            << QByteArray("nul.crt': holds a NUL byte");
    QTest::newRow("unknown TLS version") << m_tlsSection + "  min_version: TLS14\n"
                                         << QByteArray("min_version: 'TLS14'");
    QTest::newRow("min_version above max_version")
            << m_tlsSection + "  min_version: TLS13\n  max_version: TLS12\n"
            << QByteArray("min_version is above max_version");
    QTest::newRow("unknown client_auth_type")
            << m_tlsSection + "  client_auth_type: RequireClientCert\n  client_ca_file: ca.crt\n"
            << QByteArray("client_auth_type: 'RequireClientCert' is none of NoClientCert, "
                          "RequestClientCert, RequireAnyClientCert, VerifyClientCertIfGiven, "
                          "RequireAndVerifyClientCert");
    QTest::newRow("client_ca_file with NoClientCert")
            << m_tlsSection + "  client_auth_type: NoClientCert\n  client_ca_file: ca.crt\n"
            << QByteArray("client_ca_file: client CA's have been configured without a Client "
                          "Auth Policy");
    QTest::newRow("client_ca without client_auth_type")
            << m_tlsSection + inlinePem("client_ca", m_folder.filePath("ca.crt"))
            << QByteArray("client_ca: client CA's have been configured without a Client Auth "
                          "Policy");
    // Cipher suites and curves.
    QTest::newRow("an unknown cipher suite")
            << m_tlsSection
                       + "  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, TLS_FOO]\n"
            << QByteArray("cipher_suites: 'TLS_FOO' is not a suite of the format");
    QTest::newRow("an insecure cipher suite")
            << m_tlsSection + "  cipher_suites: [TLS_ECDHE_RSA_WITH_RC4_128_SHA]\n"
            << QByteArray("'TLS_ECDHE_RSA_WITH_RC4_128_SHA' is one of the suites that Go counts "
                          "as insecure");
    QTest::newRow("cipher suites for another key")
            << m_tlsSection + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256]\n"
            << QByteArray("none of them can be used with the certificate's ECDSA or EdDSA key");
    QTest::newRow("cipher suites GnuTLS cannot keep apart")
            << tlsSection("rsaserver")
                       + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, "
                         "TLS_RSA_WITH_AES_256_CBC_SHA]\n"
            << QByteArray("so it would offer TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA too");
    QTest::newRow("cipher suites not as a list")
            << m_tlsSection + "  cipher_suites: TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256\n"
            << QByteArray("cipher_suites: give a list");
    QTest::newRow("prefer_server_cipher_suites not a boolean")
            << m_tlsSection + "  prefer_server_cipher_suites: sure\n"
            << QByteArray("prefer_server_cipher_suites: give true or false");
    QTest::newRow("an unknown curve") << m_tlsSection + "  curve_preferences: [X25519, P256]\n"
                                      << QByteArray("curve_preferences: 'P256' has no "
                                                    "counterpart in GnuTLS");
    QTest::newRow("a curve GnuTLS lacks")
            << m_tlsSection + "  curve_preferences: [X25519MLKEM768]\n"
            << QByteArray("'X25519MLKEM768' has no counterpart");
    // Headers.
    const QByteArray headers = "http_server_config:\n  headers:\n";
    const QByteArray names = "the format takes Content-Security-Policy, "
                             "Strict-Transport-Security, X-Content-Type-Options, "
                             "X-Frame-Options, X-XSS-Protection";
    QTest::newRow("an unknown header") << headers + "    Server: talvex\n"
                                       << "headers: 'Server' cannot be set; " + names;
    QTest::newRow("a header in other letters") << headers + "    x-frame-options: deny\n"
                                               << QByteArray("'x-frame-options' cannot be set");
    QTest::newRow("X-Frame-Options in capitals")
            << headers + "    X-Frame-Options: DENY\n"
            << QByteArray("X-Frame-Options: 'DENY' is not deny or sameorigin");
    QTest::newRow("X-Frame-Options allow-from")
            << headers + "    X-Frame-Options: allow-from https://example.org\n"
            << QByteArray("X-Frame-Options: 'allow-from https://example.org' is not deny or "
                          "sameorigin");
    QTest::newRow("X-Frame-Options empty") << headers + "    X-Frame-Options: \"\"\n"
                                           << QByteArray("X-Frame-Options: '' is not deny");
    QTest::newRow("X-Content-Type-Options sniff")
            << headers + "    X-Content-Type-Options: sniff\n"
            << QByteArray("X-Content-Type-Options: 'sniff' is not nosniff");
    QTest::newRow("a line break in a header")
            << headers + "    Content-Security-Policy: \"default-src 'self'\\r\\nSet-Cookie: a=b\"\n"
            << QByteArray("Content-Security-Policy: holds a control character");
    QTest::newRow("a line break in a header's name")
            << headers + "    \"X-Frame\\nOptions\": deny\n"
            << QByteArray("'X-Frame?Options' cannot be set");
    QTest::newRow("headers too long")
            << headers + "    Content-Security-Policy: default-src " + QByteArray(9000, 'a') + "\n"
            << QByteArray("more than the 8192 that every answer makes room for");
    QTest::newRow("headers not as a map") << headers + "    - X-Frame-Options\n"
                                          << QByteArray("headers: give header names and values");
    QTest::newRow("an unknown key of http_server_config")
            << QByteArray("http_server_config:\n  http3: true\n")
            << QByteArray("http_server_config: unknown key 'http3'");
    QTest::newRow("http2 not a boolean") << QByteArray("http_server_config:\n  http2: maybe\n")
                                         << QByteArray("http2: give true or false");
    // Inline credentials and the clients' names.
    const QString dir = m_folder.path();
    QTest::newRow("cert and cert_file")
            << m_tlsSection + inlinePem("cert", dir + "/server.crt")
            << QByteArray("tls_server_config: give cert or cert_file, not both");
    QTest::newRow("key and key_file") << m_tlsSection + inlinePem("key", dir + "/server.key")
                                      << QByteArray("give key or key_file, not both");
    QTest::newRow("client_ca and client_ca_file")
            << m_tlsSection
                       + "  client_auth_type: RequireAndVerifyClientCert\n"
                         "  client_ca_file: ca.crt\n"
                       + inlinePem("client_ca", dir + "/ca.crt")
            << QByteArray("give client_ca or client_ca_file, not both");
    QTest::newRow("an inline key of another certificate")
            << "tls_server_config:\n  cert_file: server.crt\n"
                       + inlinePem("key", dir + "/client.key")
            << QByteArray("cert_file and key: ");
    QTest::newRow("a NUL byte in an inline certificate")
            << QByteArray("tls_server_config:\n  cert: \"-----BEGIN\\0\"\n  key_file: server.key\n")
            << QByteArray("cert: holds a NUL byte");
    QTest::newRow("an inline key without a certificate")
            << "tls_server_config:\n" + inlinePem("key", dir + "/server.key")
            << QByteArray("missing cert_file (or cert)");
    for (const char *mode : { "RequestClientCert", "VerifyClientCertIfGiven" })
        QTest::addRow("client_allowed_sans with %s", mode)
                << m_tlsSection + "  client_auth_type: "
                           + mode + "\n  client_ca_file: ca.crt\n  client_allowed_sans: [scraper.example]\n"
                << QByteArray("client_allowed_sans: needs client_auth_type "
                              "RequireAndVerifyClientCert (or RequireAnyClientCert)");
    QTest::newRow("client_allowed_sans without client certificates")
            << m_tlsSection + "  client_allowed_sans: [scraper.example]\n"
            << QByteArray("client_allowed_sans: needs client_auth_type");
    const QByteArray notBcrypt = "'x' is not a bcrypt hash ($2a$, $2b$ or $2y$, cost 04 to 31)";
    QTest::newRow("not a bcrypt hash")
            << QByteArray("basic_auth_users:\n  x: secret\n") << notBcrypt;
    QByteArray cost3 = m_hash;
    cost3.replace("$05$", "$03$");
    QTest::newRow("bcrypt cost 03") << "basic_auth_users:\n  x: " + cost3 + "\n" << notBcrypt;
    QByteArray unknownKind = m_hash;
    unknownKind.replace("$2b$", "$2x$");
    QTest::newRow("bcrypt of kind $2x$") << "basic_auth_users:\n  x: " + unknownKind + "\n"
                                         << notBcrypt;
}

void tst_ExporterTls::refusesFilesItCannotUse()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, fault);
    if (contents.contains("basic_auth_users"))
        REQUIRE_CRYPT();

    const QString path = config(contents);
    for (const QString &file : { path, path + ".absent" }) {
        const WebConfigRefusal refusal = webConfigRefusal(UdpPort, file);
        QVERIFY2(refusal.inOneLine, refusal.said.constData());
        if (file == path)
            QVERIFY2(refusal.said.contains(fault), refusal.said.constData());
    }
}

void tst_ExporterTls::readsTheFileAgainOnSighup_data()
{
    // The file at start, none for an exporter without --web.config.file, and the file at the
    // SIGHUP.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("told");
    // What holds after: the certificate served (none: plain HTTP), the credentials
    // answered (none: no password asked for) and some refused.
    QTest::addColumn<QString>("served");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QByteArray>("refused");
    // Whether a connection open before is served on, or closed.
    QTest::addColumn<bool>("keepsConnections");
    // The certificate that the test's own TLS clients show when asked, none if empty.
    QTest::addColumn<QString>("shown");
    // openssl's clients, by their options, that tell the two files apart: answered only
    // after, and only before. Each is tried on both addresses served.
    QTest::addColumn<QList<QStringList>>("welcomed");
    QTest::addColumn<QList<QStringList>>("turnedAway");
    // A header line of every answer after, not of those before; none if empty.
    QTest::addColumn<QByteArray>("header");

    const QByteArray password = users(m_hash);
    const QByteArray right = User + ':' + Password;
    const QByteArray again = "read the web configuration again";
    const QByteArray kept = "keeping the web configuration in use";
    const QByteArray guess = User + ":guess";
    const QString none;
    const QList<QStringList> nobody;
    QTest::newRow("a new password") << m_tlsSection + password << m_tlsSection + users(m_otherHash)
                                    << again << "server" << User + ':' + OtherPassword << right
                                    << false << none << nobody << nobody << QByteArray();
    QTest::newRow("a rotated certificate")
            << m_tlsSection + password
            << "tls_server_config:\n  cert_file: rotated.crt\n  key_file: rotated.key\n" + password
            << again << "rotated" << right << guess << false << none << nobody << nobody
            << QByteArray();
    QTest::newRow("TLS switched to plain")
            << m_tlsSection + password << password << again << "" << right << guess << false << none
            << nobody << nobody << QByteArray();
    QTest::newRow("plain switched to TLS")
            << password << m_tlsSection + password << again << "server" << right << guess << false
            << none << nobody << nobody << QByteArray();
    QTest::newRow("the password dropped")
            << m_tlsSection + password << m_tlsSection << again << "server" << QByteArray()
            << QByteArray() << false << none << nobody << nobody << QByteArray();
    QTest::newRow("without --web.config.file")
            << QByteArray() << QByteArray()
            << QByteArray("SIGHUP: no --web.config.file to read again") << "" << QByteArray()
            << QByteArray() << true << none << nobody << nobody << QByteArray();
    // A file that cannot be used leaves the one before in force.
    QTest::newRow("broken YAML") << m_tlsSection + password << QByteArray("basic_auth_users: [\n")
                                 << kept << "server" << right << guess << true << none << nobody
                                 << nobody << QByteArray();
    QTest::newRow("a missing certificate")
            << m_tlsSection + password
            << "tls_server_config:\n  cert_file: absent.crt\n  key_file: server.key\n" + password
            << kept << "server" << right << guess << true << none << nobody << nobody
            << QByteArray();
    QTest::newRow("a NUL byte in the certificate")
            << m_tlsSection + password
            << "tls_server_config:\n  cert_file: nul.crt\n  key_file: server.key\n" + password
            << kept << "server" << right << guess << true << none << nobody << nobody
            << QByteArray();
    QTest::newRow("an unknown cipher suite")
            << m_tlsSection + password << m_tlsSection + "  cipher_suites: [TLS_FOO]\n" + password
            << kept << "server" << right << guess << true << none << nobody << nobody
            << QByteArray();
    QTest::newRow("an unknown header")
            << m_tlsSection + password
            << m_tlsSection + password + "http_server_config:\n  headers:\n    Server: x\n"
            << kept << "server" << right << guess << true << none << nobody << nobody
            << QByteArray();
    QTest::newRow("a rotated certificate inline")
            << m_tlsSection + password
            << "tls_server_config:\n" + inlinePem("cert", m_folder.filePath("rotated.crt"))
                       + inlinePem("key", m_folder.filePath("rotated.key")) + password
            << again << "rotated" << right << guess << false << none << nobody << nobody
            << QByteArray();

    // Each TLS setting changed: the new one in force, the old one not.
    const QByteArray rsa = tlsSection("rsaserver") + "  max_version: TLS12\n";
    QTest::newRow("other cipher suites, TLS 1.3 too")
            << m_tlsSection + "  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256]\n"
            << m_tlsSection + "  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384]\n"
            << again << "server" << QByteArray() << QByteArray() << false << none
            << QList<QStringList> { { "-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384" } }
            << QList<QStringList> { { "-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256" } }
            << QByteArray();
    QTest::newRow("other cipher suites, up to TLS 1.2")
            << rsa + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256]\n"
            << rsa + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384]\n"
            << again << "rsaserver" << QByteArray() << QByteArray() << false << none
            << QList<QStringList> { { "-cipher", "ECDHE-RSA-AES256-GCM-SHA384" } }
            << QList<QStringList> { { "-cipher", "ECDHE-RSA-AES128-GCM-SHA256" } } << QByteArray();
    QTest::newRow("other protocol versions")
            << m_tlsSection + "  max_version: TLS12\n"
            << m_tlsSection + "  min_version: TLS13\n"
            << again << "server" << QByteArray() << QByteArray() << false << none
            << QList<QStringList> { { "-tls1_3" } } << QList<QStringList> { { "-tls1_2" } }
            << QByteArray();
    QTest::newRow("other curves") << m_tlsSection + "  curve_preferences: [CurveP384]\n"
                                  << m_tlsSection + "  curve_preferences: [CurveP521]\n"
                                  << again << "server" << QByteArray() << QByteArray() << false
                                  << none << QList<QStringList> { { "-groups", "P-521" } }
                                  << QList<QStringList> { { "-groups", "P-384" } } << QByteArray();
    const QByteArray verified = m_tlsSection
                                + "  client_auth_type: RequireAndVerifyClientCert\n"
                                  "  client_ca_file: ca.crt\n";
    const QStringList withoutCertificate;
    const QStringList selfSigned = certificateOptions("stranger");
    QTest::newRow("client certificates switched on")
            << m_tlsSection << verified << again << "server" << QByteArray() << QByteArray()
            << false << "client" << nobody
            << QList<QStringList> { withoutCertificate, selfSigned, certificateOptions("expired"),
                                    certificateOptions("early") }
            << QByteArray();
    QTest::newRow("client certificates switched off")
            << verified << m_tlsSection << again << "server" << QByteArray() << QByteArray()
            << false << "client" << QList<QStringList> { withoutCertificate, selfSigned } << nobody
            << QByteArray();
    QTest::newRow("another client_auth_type")
            << m_tlsSection
                       + "  client_auth_type: VerifyClientCertIfGiven\n  client_ca_file: ca.crt\n"
            << m_tlsSection + "  client_auth_type: RequireAnyClientCert\n  client_ca_file: ca.crt\n"
            << again << "server" << QByteArray() << QByteArray() << false << "client"
            << QList<QStringList> { selfSigned } << QList<QStringList> { withoutCertificate }
            << QByteArray();
    const QByteArray ifGiven = m_tlsSection + "  client_auth_type: VerifyClientCertIfGiven\n";
    QTest::newRow("another client_ca_file")
            << ifGiven + "  client_ca_file: ca.crt\n"
            << ifGiven + "  client_ca_file: other/ca.crt\n"
            << again << "server" << QByteArray() << QByteArray() << false << none
            << QList<QStringList> { certificateOptions("other/client") }
            << QList<QStringList> { certificateOptions("client") } << QByteArray();
    QTest::newRow("other client_allowed_sans")
            << verified + "  client_allowed_sans: [scraper.example]\n"
            << verified + "  client_allowed_sans: [ops@example.org]\n"
            << again << "server" << QByteArray() << QByteArray() << false << "named"
            << QList<QStringList> { certificateOptions("operator") }
            << QList<QStringList> { certificateOptions("scraper") } << QByteArray();
    QTest::newRow("other headers")
            << m_tlsSection + "http_server_config:\n  headers:\n    X-Frame-Options: deny\n"
            << m_tlsSection + "http_server_config:\n  headers:\n    X-Frame-Options: sameorigin\n"
            << again << "server" << QByteArray() << QByteArray() << false << none << nobody
            << nobody << QByteArray("x-frame-options: sameorigin");
    QTest::newRow("a client certificate besides the password")
            << m_tlsSection + password << verified + password << again << "server" << right << guess
            << false << "client" << nobody << QList<QStringList> { withoutCertificate, selfSigned }
            << QByteArray();
}

void tst_ExporterTls::readsTheFileAgainOnSighup()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, told);
    QFETCH(QString, served);
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, refused);
    QFETCH(bool, keepsConnections);
    QFETCH(QString, shown);
    QFETCH(QList<QStringList>, welcomed);
    QFETCH(QList<QStringList>, turnedAway);
    QFETCH(QByteArray, header);
    if ((before + after).contains("basic_auth_users"))
        REQUIRE_CRYPT();

    // A short header deadline, so that a TLS handshake with a plain server fails soon. Two
    // addresses, which must both serve what the file says.
    const QString second = QStringLiteral("127.0.0.2");
    QStringList arguments { "--http-header-timeout", "2", "--web.listen-address",
                            QStringLiteral("%1:%2").arg(second).arg(HttpPort) };
    const QString path = before.isNull() ? QString() : config(before);
    if (!path.isEmpty())
        arguments << "--web.config.file" << path;
    ExporterProcess exporter(UdpPort, HttpPort, arguments);
    const bool tlsBefore = before.contains("tls_server_config");
    const QByteArray credentialsBefore = before.contains("basic_auth_users") ? User + ':' + Password
                                                                             : QByteArray();
    KeptAlive early(tlsBefore, m_folder.path(), shown);
    const QByteArray ask = request(credentialsBefore, "/metrics", false);
    const QByteArray answerBefore = early.exchange(ask);
    QVERIFY(answerBefore.startsWith("HTTP/1.1 200 "));
    if (!header.isEmpty())
        QVERIFY2(!answerBefore.toLower().contains("\r\n" + header + "\r\n"),
                 answerBefore.left(600).constData());
    // Whether openssl's client with `options`, asking with `given` on `address`, is
    // answered or not as `answered` says, and asked for a certificate as `file` says; it
    // tells why not.
    const auto servedAsSaid = [this](const QStringList &options, const QByteArray &given,
                                     const QString &address, const QByteArray &file,
                                     bool answered) {
        const OpensslClient client = TlsTestKit::opensslClient(m_folder.path(), HttpPort,
                                                               request(given), options, address);
        const bool asks = file.contains("client_auth_type:") && !file.contains("NoClientCert");
        const bool asSaid = client.askedForCertificate() == asks && client.answered() == answered
                            && (answered || !client.out.contains("HTTP/1."));
        if (!asSaid)
            qWarning("%s", client.told().constData());
        return asSaid;
    };
    for (const QStringList &client : std::as_const(welcomed))
        QVERIFY2(servedAsSaid(client, credentialsBefore, "127.0.0.1", before, false),
                 qPrintable(client.join(' ')));
    for (const QStringList &client : std::as_const(turnedAway))
        QVERIFY2(servedAsSaid(client, credentialsBefore, "127.0.0.1", before, true),
                 qPrintable(client.join(' ')));

    if (!path.isEmpty())
        QVERIFY(write(path, after));
    ::kill(pid_t(exporter.tool().process().processId()), SIGHUP);
    QVERIFY2(exporter.tool().waitForErr(told), exporter.tool().err().constData());
    QCOMPARE(exporter.tool().err().count(told), 1);

    if (keepsConnections)
        QVERIFY(early.exchange(ask).startsWith("HTTP/1.1 200 "));
    else
        QVERIFY(early.closedWithin(5000));

    // Served as the configuration in force says, and not the other way; the refusal of
    // the other way is followed by an answer.
    const QByteArray right = request(credentials);
    if (served.isEmpty()) {
        QVERIFY(tlsExchange(right, m_folder.path()).startsWith("no TLS"));
        QVERIFY(httpExchange(HttpPort, right).startsWith("HTTP/1.1 200 "));
    } else {
        QVERIFY(!httpExchange(HttpPort, right, true, 3000).contains("HTTP/1."));
        QSslCertificate certificate;
        const QByteArray answer = tlsExchange(right, m_folder.path(), shown, &certificate);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.left(300).constData());
        QCOMPARE(certificate,
                 QSslCertificate::fromPath(m_folder.filePath(served + ".crt")).value(0));
        if (!header.isEmpty()) {
            const QByteArray lines = answer.left(answer.indexOf("\r\n\r\n") + 2).toLower();
            QVERIFY2(lines.contains("\r\n" + header + "\r\n"), lines.constData());
            QCOMPARE(lines.count("\r\n" + header.left(header.indexOf(':') + 1)), 1);
        }
    }
    if (!refused.isEmpty()) {
        const QByteArray response = served.isEmpty()
                                            ? httpExchange(HttpPort, request(refused))
                                            : tlsExchange(request(refused), m_folder.path(), shown);
        QVERIFY2(response.startsWith("HTTP/1.1 401 "), response.left(200).constData());
    }
    for (const QString &address : { QStringLiteral("127.0.0.1"), second }) {
        for (const QStringList &client : std::as_const(welcomed))
            QVERIFY2(servedAsSaid(client, credentials, address, after, true),
                     qPrintable(address + ": " + client.join(' ')));
        for (const QStringList &client : std::as_const(turnedAway))
            QVERIFY2(servedAsSaid(client, credentials, address, after, false),
                     qPrintable(address + ": " + client.join(' ')));
    }
    QCOMPARE(exporter.tool().process().state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_ExporterTls)
#include "tst_exportertls.moc"
