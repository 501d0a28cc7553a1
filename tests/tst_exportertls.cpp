#include "bcrypthash.h"
#include "exporterprocess.h"
#include "prometheusserver.h"
#include "testports.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// talvex-exporter behind TLS and basic auth from a web configuration file: with a
// certificate authority made by openssl, a real Prometheus scraping over HTTPS, clients
// without the password or without TLS, and files it must refuse.

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterTlsUdp;
constexpr quint16 HttpPort = TestPorts::ExporterTlsHttp;

const QByteArray User = "prometheus";
const QByteArray Password = "s3cret scrape";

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

// What a client sent over TLS gets back: everything until the server closes or is quiet.
QByteArray tlsExchange(const QByteArray &request, const QString &folder,
                       const QString &clientName = {})
{
    QSslSocket socket;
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
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), HttpPort);
    if (!socket.waitForEncrypted(5000))
        return "no TLS: " + socket.errorString().toUtf8();
    socket.write(request);
    QByteArray response;
    while (socket.waitForReadyRead(2000))
        response += socket.readAll();
    return response + socket.readAll();
}

QByteArray request(const QByteArray &credentials = {})
{
    QByteArray authorization;
    if (!credentials.isEmpty())
        authorization = "Authorization: Basic " + credentials.toBase64() + "\r\n";
    return "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + authorization
            + "\r\n";
}

} // namespace

class tst_ExporterTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void promtoolAcceptsTheShippedExample();
    void prometheusScrapesOverHttpsWithBasicAuth();
    void answersOnlyWithTheRightPasswordOverTls_data();
    void answersOnlyWithTheRightPasswordOverTls();
    void wrongPasswordsPastTheirShareOfTimeGet503();
    void mutualTlsWantsACertificateFromTheAuthority();
    void refusesFilesItCannotUse_data();
    void refusesFilesItCannotUse();
    void readsTheFileAgainOnSighup();

private:
    QString config(const QByteArray &text);
    QTemporaryDir m_folder;
    QByteArray m_hash;
    QByteArray m_tlsSection;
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
    for (const QString name : { "server", "client", "stranger" }) {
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
                                           name == "server" ? "server.ext" : "client.ext" }
                            + signer,
                    dir));
    }
    m_hash = bcryptHash(Password);
    QVERIFY(m_hash.startsWith("$2b$"));
    m_tlsSection = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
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
    ExporterProcess exporter(UdpPort, HttpPort, { "--web-config", etc.filePath("web-config.yml") });
    QVERIFY2(exporter.tool().err().contains("over TLS"), exporter.tool().err().constData());
}

void tst_ExporterTls::prometheusScrapesOverHttpsWithBasicAuth()
{
    if (PrometheusServer::program().isEmpty())
        QSKIP("Prometheus is not installed");
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web-config",
                               config(m_tlsSection + "basic_auth_users:\n  " + User + ": "
                                      + m_hash + "\n") });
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

void tst_ExporterTls::answersOnlyWithTheRightPasswordOverTls_data()
{
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("right password") << User + ':' + Password << QByteArray("200");
    QTest::newRow("wrong password") << User + ":guess" << QByteArray("401");
    QTest::newRow("unknown user") << QByteArray("root:") + Password << QByteArray("401");
    QTest::newRow("no password") << QByteArray() << QByteArray("401");
}

void tst_ExporterTls::answersOnlyWithTheRightPasswordOverTls()
{
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, status);

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web-config",
                               config(m_tlsSection + "basic_auth_users:\n  " + User + ": "
                                      + m_hash + "\n") });
    const QByteArray response = tlsExchange(request(credentials), m_folder.path());
    QVERIFY2(response.startsWith("HTTP/1.1 " + status + ' '), response.left(200).constData());
    QCOMPARE(response.contains("talvex_exporter_routers"), status == "200");
    if (status == "401")
        QVERIFY(response.toLower().contains("\r\nwww-authenticate: basic realm="));

    // Plain HTTP on the TLS port gets nothing.
    const QByteArray plain = httpExchange(HttpPort, request(credentials), true, 3000);
    QVERIFY2(!plain.contains("talvex_"), plain.left(200).constData());
}

void tst_ExporterTls::wrongPasswordsPastTheirShareOfTimeGet503()
{
    // A quarter of a second of bcrypt for each check, so that a few wrong passwords use
    // up the exporter's reserve.
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web-config",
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

void tst_ExporterTls::mutualTlsWantsACertificateFromTheAuthority()
{
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web-config",
                               config(m_tlsSection
                                      + "  client_auth_type: RequireAndVerifyClientCert\n"
                                        "  client_ca_file: ca.crt\n") });
    QVERIFY(tlsExchange(request(), m_folder.path(), "client").startsWith("HTTP/1.1 200 "));
    QVERIFY(!tlsExchange(request(), m_folder.path()).contains("HTTP/1.1"));
    QVERIFY(!tlsExchange(request(), m_folder.path(), "stranger").contains("HTTP/1.1"));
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
    QTest::newRow("unknown TLS version") << m_tlsSection + "  min_version: TLS14\n"
                                         << QByteArray("min_version: 'TLS14'");
    QTest::newRow("verifying without authorities")
            << m_tlsSection + "  client_auth_type: RequireAndVerifyClientCert\n"
            << QByteArray("needs client_ca_file");
    QTest::newRow("not a bcrypt hash") << QByteArray("basic_auth_users:\n  x: secret\n")
                                       << QByteArray("'x' is not a bcrypt hash");
}

void tst_ExporterTls::refusesFilesItCannotUse()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, fault);

    const QString path = config(contents);
    for (const QString &file : { path, path + ".absent" }) {
        ToolProcess exporter(QStringLiteral(TALVEX_EXPORTER_PATH),
                             { "--port", QString::number(UdpPort), "--web-config", file });
        QVERIFY(exporter.finished());
        QCOMPARE(exporter.process().exitCode(), 2);
        QVERIFY2(exporter.err().startsWith("talvex-exporter: " + file.toUtf8() + ": "),
                 exporter.err().constData());
        if (file == path)
            QVERIFY2(exporter.err().contains(fault), exporter.err().constData());
        QCOMPARE(exporter.err().count('\n'), 1);
    }
}

void tst_ExporterTls::readsTheFileAgainOnSighup()
{
    const QString path = config(m_tlsSection + "basic_auth_users:\n  " + User + ": " + m_hash + "\n");
    ExporterProcess exporter(UdpPort, HttpPort, { "--web-config", path });
    const qint64 pid = exporter.tool().process().processId();
    const QByteArray other = "0ther password";
    QVERIFY(write(path, m_tlsSection + "basic_auth_users:\n  " + User + ": " + bcryptHash(other) + "\n"));
    ::kill(pid_t(pid), SIGHUP);
    QVERIFY(exporter.tool().waitForErr("read the web configuration again"));
    QVERIFY(tlsExchange(request(User + ':' + other), m_folder.path()).startsWith("HTTP/1.1 200 "));
    QVERIFY(tlsExchange(request(User + ':' + Password), m_folder.path()).startsWith("HTTP/1.1 401 "));

    // A broken file leaves the one before in force, told in one line.
    QVERIFY(write(path, "basic_auth_users: [\n"));
    ::kill(pid_t(pid), SIGHUP);
    QVERIFY(exporter.tool().waitForErr("keeping the web configuration in use"));
    QCOMPARE(exporter.tool().err().count("keeping the web configuration in use"), 1);
    QVERIFY(tlsExchange(request(User + ':' + other), m_folder.path()).startsWith("HTTP/1.1 200 "));
    QCOMPARE(exporter.tool().process().state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_ExporterTls)
#include "tst_exportertls.moc"
