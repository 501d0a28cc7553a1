#include "bcrypthash.h"
#include "exporterprocess.h"
#include "prometheusserver.h"
#include "testports.h"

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
// client for the protocol versions and the client certificates, clients without the
// password or without TLS on every path, files it must refuse, and the file read again
// on SIGHUP.

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterTlsUdp;
constexpr quint16 HttpPort = TestPorts::ExporterTlsHttp;

const QByteArray User = "prometheus";
const QByteArray Password = "s3cret scrape";
const QByteArray OtherPassword = "0ther password";

bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool done = process.waitForFinished(ToolProcess::TimeoutMs) && process.exitCode() == 0;
    if (!done)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')),
                 process.readAll().constData());
    return done;
}

bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A TLS client that trusts the test's authority and shows the certificate of
// `clientName`, if one is given.
void configure(QSslSocket &socket, const QString &folder, const QString &clientName = {})
{
    socket.setProxy(QNetworkProxy::NoProxy);
    QSslConfiguration tls = socket.sslConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(folder + "/ca.crt"));
    if (!clientName.isEmpty()) {
        tls.setLocalCertificate(QSslCertificate::fromPath(folder + '/' + clientName + ".crt").value(0));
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
    KeptAlive(bool tls, const QString &folder)
    {
        if (tls) {
            configure(m_socket, folder);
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

// What openssl's own client saw of a GET /metrics: its handshake's messages and the
// answer on stdout, the protocol version it agreed on and its errors on stderr.
struct OpensslClient
{
    QByteArray out;
    QByteArray err;

    bool askedForCertificate() const { return out.contains(", CertificateRequest"); }
    bool answered() const { return out.contains("\nHTTP/1.1 200 "); }

    QByteArray protocol() const
    {
        const qsizetype start = err.indexOf("Protocol version: ");
        return start < 0 ? QByteArray() : err.mid(start + 18, err.indexOf('\n', start) - start - 18);
    }

    QByteArray told() const { return "stdout:\n" + out.right(1500) + "\nstderr:\n" + err; }
};

OpensslClient opensslClient(const QString &folder, const QStringList &options)
{
    QProcess client;
    client.setWorkingDirectory(folder);
    client.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
                 QStringList { "s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(HttpPort),
                               "-CAfile", "ca.crt", "-verify_return_error", "-brief", "-msg",
                               "-ign_eof" }
                         + options);
    client.write(request());
    client.closeWriteChannel();
    if (!client.waitForFinished(ToolProcess::TimeoutMs)) {
        client.kill();
        client.waitForFinished();
    }
    return { client.readAllStandardOutput(), client.readAllStandardError() };
}

QStringList certificateOptions(const QString &name)
{
    return name.isEmpty() ? QStringList() : QStringList { "-cert", name + ".crt", "-key", name + ".key" };
}

} // namespace

class tst_ExporterTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void promtoolAcceptsTheShippedExample();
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
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    const QStringList ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
    QVERIFY(run(openssl, QStringList { "req", "-x509" } + ec
                        + QStringList { "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
                                        "-subj", "/CN=Talvex test authority" },
                dir));
    QVERIFY(write(dir + "/server.ext", "subjectAltName=IP:127.0.0.1\n"));
    QVERIFY(write(dir + "/client.ext", "extendedKeyUsage=clientAuth\n"));
    // The rotated certificate takes the server's place on a reload.
    for (const QString name : { "server", "rotated", "client", "stranger" }) {
        QVERIFY(run(openssl, QStringList { "req" } + ec
                            + QStringList { "-keyout", name + ".key", "-out", name + ".csr",
                                            "-subj", "/CN=" + name },
                    dir));
        // The stranger signs its own certificate.
        const QStringList signer = name == "stranger"
                ? QStringList { "-signkey", name + ".key" }
                : QStringList { "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial" };
        QVERIFY(run(openssl, QStringList { "x509", "-req", "-in", name + ".csr", "-out", name + ".crt",
                                           "-days", "2", "-extfile",
                                           name == "server" || name == "rotated"
                                                   ? "server.ext"
                                                   : "client.ext" }
                            + signer,
                    dir));
    }
    QFile server(dir + "/server.crt");
    QVERIFY(server.open(QIODevice::ReadOnly));
    QVERIFY(write(dir + "/nul.crt", QByteArray(1, '\0') + server.readAll()));
    m_hash = bcryptHash(Password);
    QVERIFY(m_hash.startsWith("$2b$05$"));
    m_otherHash = bcryptHash(OtherPassword);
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

void tst_ExporterTls::promtoolAcceptsTheShippedExample()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed");
    // promtool loads the certificate that the example names beside itself.
    QTemporaryDir etc;
    QVERIFY(QFile::copy(QStringLiteral(WEB_CONFIG_EXAMPLE), etc.filePath("web-config.yml")));
    QVERIFY(QFile::copy(m_folder.filePath("server.crt"), etc.filePath("talvex-exporter.crt")));
    QVERIFY(QFile::copy(m_folder.filePath("server.key"), etc.filePath("talvex-exporter.key")));
    QVERIFY(run(promtool, { "check", "web-config", "web-config.yml" }, etc.path()));

    // And so does the exporter.
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", etc.filePath("web-config.yml") });
    QVERIFY2(exporter.tool().err().contains("over TLS"), exporter.tool().err().constData());
}

void tst_ExporterTls::prometheusScrapesOverHttpsWithBasicAuth()
{
    if (PrometheusServer::program().isEmpty())
        QSKIP("Prometheus is not installed");
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(m_tlsSection + users(m_hash)) });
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
    const QByteArrayList paths { "/metrics",    "/",           "/api/routers", "/routers.js",
                                 "/routers.css", "/favicon.svg", "/-/healthy",   "/-/ready",
                                 "/no/such/page" };
    for (const bool tls : { true, false }) {
        for (const QByteArray &path : paths) {
            for (const auto &[name, given] : credentials) {
                const QByteArray status = given != credentials[0].second ? "401"
                        : path == paths.last()                            ? "404"
                                                                          : "200";
                QTest::addRow("%s, %s, %s", tls ? "TLS" : "plain", path.constData(), name)
                        << tls << path << given << status;
            }
        }
    }
}

void tst_ExporterTls::answersEveryPathOnlyWithTheRightPassword()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, status);

    if (!m_shared || m_sharedTls != tls) {
        m_shared.reset();
        m_shared = std::make_unique<ExporterProcess>(
                UdpPort, HttpPort,
                QStringList { "--web.config.file",
                              config((tls ? m_tlsSection : QByteArray()) + users(m_hash)) });
        m_sharedTls = tls;
    }
    const QByteArray ask = request(credentials, path);
    if (tls) {
        // Plain HTTP on the TLS port gets nothing; what follows shows that the server
        // lives.
        const QByteArray plain = httpExchange(HttpPort, ask, true, 3000);
        QVERIFY2(!plain.contains("HTTP/1."), plain.left(200).constData());
    }
    const QByteArray response = tls ? tlsExchange(ask, m_folder.path()) : httpExchange(HttpPort, ask);
    QVERIFY2(response.startsWith("HTTP/1.1 " + status + ' '), response.left(200).constData());
    if (status == "401") {
        QVERIFY(response.toLower().contains("\r\nwww-authenticate: basic realm=\"talvex-exporter\""));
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
    QFETCH(QByteArray, prefix);

    const QByteArray hash = bcryptHash(Password, 5, prefix.constData());
    QVERIFY2(hash.startsWith(prefix + "05$"), hash.constData());
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(users(hash)) });
    QVERIFY(httpExchange(HttpPort, request(User + ":guess")).startsWith("HTTP/1.1 401 "));
    QVERIFY(httpExchange(HttpPort, request(User + ':' + Password)).startsWith("HTTP/1.1 200 "));
}

void tst_ExporterTls::wrongPasswordsPastTheirShareOfTimeGet503()
{
    // A quarter of a second of bcrypt for each check, so that a few wrong passwords use
    // up the exporter's reserve.
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file",
                               config(m_tlsSection + "basic_auth_users:\n  " + User + ": "
                                      + bcryptHash(Password, 12) + "\n") });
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
    // The scraper that got in before still does.
    QCOMPARE(status(User + ':' + Password), QByteArray("HTTP/1.1 200"));
    QVERIFY(exporter.tool().waitForErr("more passwords to check"));
}

void tst_ExporterTls::asksForClientCertificatesAsConfigured_data()
{
    QTest::addColumn<QByteArray>("mode");
    // The client's certificate: none, one from the test's authority or a self-signed one.
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("answered");

    const struct
    {
        const char *mode;
        bool withoutCertificate;
        bool selfSigned;
    } modes[] = {
        { "NoClientCert", true, true },
        { "RequestClientCert", true, true },
        { "RequireAnyClientCert", false, true },
        { "VerifyClientCertIfGiven", true, false },
        { "RequireAndVerifyClientCert", false, false },
    };
    for (const auto &mode : modes) {
        QTest::addRow("%s, none", mode.mode) << QByteArray(mode.mode) << QString()
                                             << mode.withoutCertificate;
        QTest::addRow("%s, from the authority", mode.mode)
                << QByteArray(mode.mode) << QStringLiteral("client") << true;
        QTest::addRow("%s, self-signed", mode.mode)
                << QByteArray(mode.mode) << QStringLiteral("stranger") << mode.selfSigned;
    }
}

void tst_ExporterTls::asksForClientCertificatesAsConfigured()
{
    QFETCH(QByteArray, mode);
    QFETCH(QString, certificate);
    QFETCH(bool, answered);

    const bool asks = mode != "NoClientCert";
    QByteArray section = m_tlsSection + "  client_auth_type: " + mode + "\n";
    if (asks)
        section += "  client_ca_file: ca.crt\n";
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(section) });

    const OpensslClient client = opensslClient(m_folder.path(), certificateOptions(certificate));
    QVERIFY2(client.askedForCertificate() == asks, client.told().constData());
    QVERIFY2(client.answered() == answered, client.told().constData());
    // A certificate that fails ends the connection unanswered...
    if (!answered)
        QVERIFY2(!client.out.contains("HTTP/1."), client.told().constData());
    // ... and a client that shows one from the authority is answered after it, in every
    // mode: the server lives.
    const OpensslClient trusted = opensslClient(m_folder.path(), certificateOptions("client"));
    QVERIFY2(trusted.answered(), trusted.told().constData());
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
    QTest::newRow("by default, TLS 1.3") << standard << "-tls1_3" << QByteArray("TLSv1.3")
                                         << QByteArray("TLSv1.3");
    QTest::newRow("by default, TLS 1.2") << standard << "-tls1_2" << QByteArray("TLSv1.2")
                                         << QByteArray("TLSv1.3");
    QTest::newRow("by default, not TLS 1.1") << standard << "-tls1_1" << QByteArray()
                                             << QByteArray("TLSv1.3");
    QTest::newRow("by default, not TLS 1.0") << standard << "-tls1" << QByteArray()
                                             << QByteArray("TLSv1.3");
    QTest::newRow("from TLS13, not TLS 1.2") << tls13 << "-tls1_2" << QByteArray()
                                             << QByteArray("TLSv1.3");
    QTest::newRow("up to TLS12, not TLS 1.3") << upToTls12 << "-tls1_3" << QByteArray()
                                              << QByteArray("TLSv1.2");
    QTest::newRow("up to TLS12, TLS 1.2") << upToTls12 << "-tls1_2" << QByteArray("TLSv1.2")
                                          << QByteArray("TLSv1.2");
    QTest::newRow("from TLS10, TLS 1.0") << fromTls10 << "-tls1" << QByteArray("TLSv1")
                                         << QByteArray("TLSv1.3");
    QTest::newRow("only TLS11, not TLS 1.0") << onlyTls11 << "-tls1" << QByteArray()
                                             << QByteArray("TLSv1.1");
    QTest::newRow("only TLS11, TLS 1.1") << onlyTls11 << "-tls1_1" << QByteArray("TLSv1.1")
                                         << QByteArray("TLSv1.1");
    QTest::newRow("only TLS11, not TLS 1.2") << onlyTls11 << "-tls1_2" << QByteArray()
                                             << QByteArray("TLSv1.1");
}

void tst_ExporterTls::speaksTheProtocolVersionsConfigured()
{
    QFETCH(QByteArray, versions);
    QFETCH(QString, offered);
    QFETCH(QByteArray, agreed);
    QFETCH(QByteArray, highest);

    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(m_tlsSection + versions) });
    // The client's own defaults leave out TLS 1.0 and 1.1: let it offer them, so that only
    // the server refuses.
    const QStringList anyStrength { "-cipher", "DEFAULT@SECLEVEL=0" };
    const OpensslClient client = opensslClient(m_folder.path(), QStringList { offered } + anyStrength);
    QVERIFY2(client.protocol() == agreed, client.told().constData());
    QVERIFY2(client.answered() == !agreed.isEmpty(), client.told().constData());
    const OpensslClient any = opensslClient(m_folder.path(),
                                            QStringList { "-min_protocol", "TLSv1" } + anyStrength);
    QVERIFY2(any.protocol() == highest && any.answered(), any.told().constData());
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
    for (const char *mode : { "RequestClientCert", "RequireAnyClientCert",
                              "VerifyClientCertIfGiven", "RequireAndVerifyClientCert" })
        QTest::addRow("%s without authorities", mode)
                << m_tlsSection + "  client_auth_type: " + mode + "\n"
                << QByteArray("needs client_ca_file");
    QTest::newRow("client_ca_file with NoClientCert")
            << m_tlsSection + "  client_auth_type: NoClientCert\n  client_ca_file: ca.crt\n"
            << QByteArray("client_ca_file is given, but client_auth_type asks for no client "
                          "certificate");
    QTest::newRow("client_ca_file without client_auth_type")
            << m_tlsSection + "  client_ca_file: ca.crt\n"
            << QByteArray("client_ca_file is given, but client_auth_type asks for no client "
                          "certificate");
    const QByteArray notBcrypt = "'x' is not a bcrypt hash ($2a$, $2b$ or $2y$, cost 04 to 31)";
    QTest::newRow("not a bcrypt hash") << QByteArray("basic_auth_users:\n  x: secret\n")
                                       << notBcrypt;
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

    const QString path = config(contents);
    for (const QString &file : { path, path + ".absent" }) {
        ToolProcess exporter(QStringLiteral(TALVEX_EXPORTER_PATH),
                             { "--port", QString::number(UdpPort), "--web.config.file", file });
        QVERIFY(exporter.finished());
        QCOMPARE(exporter.process().exitCode(), 2);
        QVERIFY2(exporter.err().startsWith("talvex-exporter: " + file.toUtf8() + ": "),
                 exporter.err().constData());
        if (file == path)
            QVERIFY2(exporter.err().contains(fault), exporter.err().constData());
        QCOMPARE(exporter.err().count('\n'), 1);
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

    const QByteArray password = users(m_hash);
    const QByteArray right = User + ':' + Password;
    const QByteArray again = "read the web configuration again";
    const QByteArray kept = "keeping the web configuration in use";
    const QByteArray guess = User + ":guess";
    QTest::newRow("a new password")
            << m_tlsSection + password << m_tlsSection + users(m_otherHash) << again << "server"
            << User + ':' + OtherPassword << right << false;
    QTest::newRow("a rotated certificate")
            << m_tlsSection + password
            << "tls_server_config:\n  cert_file: rotated.crt\n  key_file: rotated.key\n" + password
            << again << "rotated" << right << guess << false;
    QTest::newRow("TLS switched to plain") << m_tlsSection + password << password << again << ""
                                           << right << guess << false;
    QTest::newRow("plain switched to TLS") << password << m_tlsSection + password << again
                                           << "server" << right << guess << false;
    QTest::newRow("the password dropped") << m_tlsSection + password << m_tlsSection << again
                                          << "server" << QByteArray() << QByteArray() << false;
    QTest::newRow("without --web.config.file")
            << QByteArray() << QByteArray()
            << QByteArray("SIGHUP: no --web.config.file to read again") << "" << QByteArray()
            << QByteArray() << true;
    // A file that cannot be used leaves the one before in force.
    QTest::newRow("broken YAML") << m_tlsSection + password << QByteArray("basic_auth_users: [\n")
                                 << kept << "server" << right << guess << true;
    QTest::newRow("a missing certificate")
            << m_tlsSection + password
            << "tls_server_config:\n  cert_file: absent.crt\n  key_file: server.key\n" + password
            << kept << "server" << right << guess << true;
    QTest::newRow("a NUL byte in the certificate")
            << m_tlsSection + password
            << "tls_server_config:\n  cert_file: nul.crt\n  key_file: server.key\n" + password
            << kept << "server" << right << guess << true;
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

    // A short header deadline, so that a TLS handshake with a plain server fails soon.
    QStringList arguments { "--http-header-timeout", "2" };
    const QString path = before.isNull() ? QString() : config(before);
    if (!path.isEmpty())
        arguments << "--web.config.file" << path;
    ExporterProcess exporter(UdpPort, HttpPort, arguments);
    const bool tlsBefore = before.contains("tls_server_config");
    const QByteArray credentialsBefore =
            before.contains("basic_auth_users") ? User + ':' + Password : QByteArray();
    KeptAlive early(tlsBefore, m_folder.path());
    const QByteArray ask = request(credentialsBefore, "/metrics", false);
    QVERIFY(early.exchange(ask).startsWith("HTTP/1.1 200 "));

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
        QVERIFY(tlsExchange(right, m_folder.path(), {}, &certificate).startsWith("HTTP/1.1 200 "));
        QCOMPARE(certificate,
                 QSslCertificate::fromPath(m_folder.filePath(served + ".crt")).value(0));
    }
    if (!refused.isEmpty()) {
        const QByteArray response = served.isEmpty()
                ? httpExchange(HttpPort, request(refused))
                : tlsExchange(request(refused), m_folder.path());
        QVERIFY2(response.startsWith("HTTP/1.1 401 "), response.left(200).constData());
    }
    QCOMPARE(exporter.tool().process().state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_ExporterTls)
#include "tst_exportertls.moc"
