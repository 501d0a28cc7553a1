#include "bcrypthash.h"
#include "exporterprocess.h"
#include "testports.h"
#include "tlstestkit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The web configuration's cases as the format's reference implementation tests its own
// loader and server, one row each, in four tables: files taken or refused, what TLS
// clients get, users with and without TLS, the file read again. The files and the
// certificates are the test's own, made by openssl here; the clients are openssl's and
// curl. Where the exporter parts from the reference, the row says so.
//
// Every client-auth mode, with and without client_ca_file, with and without a
// certificate, is held by tst_exportertls's asksForClientCertificatesAsConfigured; the
// suites, versions and curves beyond the reference's rows by its tables of those.

namespace {

using namespace TlsTestKit;

constexpr quint16 UdpPort = TestPorts::WebConfigSuiteUdp;
constexpr quint16 HttpPort = TestPorts::WebConfigSuiteHttp;

const QByteArray Request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The two users of the user tables, and their passwords.
const QByteArray FirstUser = "scraper";
const QByteArray FirstPassword = "first s3cret";
const QByteArray SecondUser = "backup";
const QByteArray SecondPassword = "second s3cret";

// The server's certificate, as the reference's own files mostly say it: a client's
// certificate verified if it shows one, against the system's authorities.
const QByteArray GoodTls = tlsSection("server") + "  client_auth_type: VerifyClientCertIfGiven\n";

// The HTTP status that curl got for /metrics, "000" when it got no answer.
QByteArray curlStatus(const QString &folder, bool tls, const QByteArray &credentials)
{
    QStringList arguments { "--silent", "--noproxy", "*",           "--max-time",  "10",
                            "--output", "/dev/null", "--write-out", "%{http_code}" };
    if (!credentials.isEmpty())
        arguments << "--user" << QString::fromUtf8(credentials);
    if (tls)
        arguments << "--cacert"
                  << "ca.crt";
    arguments << QStringLiteral("%1://127.0.0.1:%2/metrics")
                         .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                         .arg(HttpPort);
    QProcess curl;
    curl.setWorkingDirectory(folder);
    curl.start(QStandardPaths::findExecutable(QStringLiteral("curl")), arguments);
    if (!curl.waitForFinished(ToolProcess::TimeoutMs))
        curl.kill();
    return curl.readAllStandardOutput();
}

} // namespace

class tst_WebConfigSuite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsOrRefusesTheFiles_data();
    void loadsOrRefusesTheFiles();
    void servesTlsClientsAsConfigured_data();
    void servesTlsClientsAsConfigured();
    void asksUsersForTheirPasswords_data();
    void asksUsersForTheirPasswords();
    void readsTheFileAgainOnSighup();
    void refusesACertificateThatMayNotSign_data();
    void refusesACertificateThatMayNotSign();

private:
    QString config(const QByteArray &text);
    void verifyRefused(const QString &path, const QByteArray &fault);
    QTemporaryDir m_folder;
    QByteArray m_users;
};

void tst_WebConfigSuite::initTestCase()
{
    QVERIFY(m_folder.isValid());
    TLSTESTKIT_REQUIRE_OPENSSL();
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        MISSING_PREREQUISITE("curl is not installed");
    QVERIFY(makeCertificates(
            m_folder.path(),
            {
                    { "server", ServerExtensions, false, false },
                    // For the suites with RSA.
                    { "rsaserver", ServerExtensions, true, false },
                    // As some company authorities issue them: a key that may encrypt and
                    // not sign.
                    { "encipherer", ServerExtensions + "keyUsage=critical,keyEncipherment\n", true,
                      false },
                    // Its own authority, as a client_ca_file of one.
                    { "selfsigned", ClientExtensions, false, true },
                    { "named", ClientExtensions + "subjectAltName=DNS:scraper.example\n", false,
                      true },
            }));
    if (HaveCrypt) {
        m_users = "basic_auth_users:\n  " + FirstUser + ": " + bcryptHash(FirstPassword) + "\n  "
                  + SecondUser + ": " + bcryptHash(SecondPassword) + "\n";
        QVERIFY(m_users.count("$2b$05$") == 2);
    }
}

QString tst_WebConfigSuite::config(const QByteArray &text)
{
    static int count = 0;
    const QString path = m_folder.filePath(QStringLiteral("web-%1.yml").arg(++count));
    if (!write(path, text))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// The exporter does not start with the file, and says why in one line that names it.
void tst_WebConfigSuite::verifyRefused(const QString &path, const QByteArray &fault)
{
    const WebConfigRefusal refusal = webConfigRefusal(UdpPort, path);
    QVERIFY2(refusal.inOneLine, refusal.said.constData());
    QVERIFY2(refusal.said.contains(fault), refusal.said.constData());
}

void tst_WebConfigSuite::loadsOrRefusesTheFiles_data()
{
    // The file's text, null for a file that is not there; what the one line says when it
    // is refused, null when it is taken.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("fault");

    const QByteArray taken;
    const QByteArray keys = "  cert_file: server.crt\n  key_file: server.key\n";
    const QByteArray head = "tls_server_config:\n";
    QTest::newRow("no such file") << QByteArray() << QByteArray("No such file or directory");
    QTest::newRow("an empty file") << QByteArray("") << taken;
    QTest::newRow("not YAML's structure")
            << QByteArray("tls_server_config:\n  - cert_file: server.crt\n -\n")
            << QByteArray("line 3");
    QTest::newRow("an unknown key") << QByteArray("tls_server_config: {}\nbasic_auth: {}\n")
                                    << QByteArray("unknown key 'basic_auth'");
    const QByteArray missingCertificate = "tls_server_config: missing cert_file (or cert)";
    const QByteArray missingKey = "tls_server_config: missing key_file (or key)";
    QTest::newRow("cert_file empty") << head + "  cert_file: \"\"\n  key_file: server.key\n"
                                     << missingCertificate;
    QTest::newRow("cert empty") << head + "  cert: \"\"\n  key_file: server.key\n"
                                << missingCertificate;
    QTest::newRow("key_file empty") << head + "  cert_file: server.crt\n  key_file: \"\"\n"
                                    << missingKey;
    QTest::newRow("key empty") << head + "  cert_file: server.crt\n  key: \"\"\n" << missingKey;
    QTest::newRow("cert_file and key_file empty")
            << head + "  cert_file: \"\"\n  key_file: \"\"\n"
            << QByteArray("missing cert_file and key_file (or cert and key)");
    QTest::newRow("cert_file not there")
            << head + "  cert_file: absent.crt\n  key_file: server.key\n"
            << QByteArray("cert_file '" + m_folder.filePath("absent.crt").toUtf8() + "': ");
    QTest::newRow("key_file not there")
            << head + "  cert_file: server.crt\n  key_file: absent.key\n"
            << QByteArray("key_file '" + m_folder.filePath("absent.key").toUtf8() + "': ");
    QTest::newRow("cert_file and key_file not there")
            << head + "  cert_file: absent.crt\n  key_file: absent.key\n"
            << QByteArray("cert_file '" + m_folder.filePath("absent.crt").toUtf8() + "': ");
    QTest::newRow("client_ca_file without client_auth_type")
            << head + keys + "  client_ca_file: ca.crt\n"
            << QByteArray("client_ca_file: client CA's have been configured without a Client "
                          "Auth Policy");
    QTest::newRow("client_ca_file not there")
            << head + keys
                       + "  client_auth_type: RequireAndVerifyClientCert\n"
                         "  client_ca_file: absent-ca.crt\n"
            << QByteArray("client_ca_file '" + m_folder.filePath("absent-ca.crt").toUtf8() + "': ");
    QTest::newRow("a password not hashed")
            << QByteArray("basic_auth_users:\n  scraper: plain\n")
            << QByteArray("basic_auth_users: the password of 'scraper' is not a bcrypt hash");
    QTest::newRow("an invented cipher suite")
            << head + keys + "  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_512_GCM_SHA768]\n"
            << QByteArray("cipher_suites: 'TLS_ECDHE_ECDSA_WITH_AES_512_GCM_SHA768' is not a "
                          "suite of the format");
    QTest::newRow("an invented curve") << head + keys + "  curve_preferences: [CurveP1024]\n"
                                       << QByteArray("curve_preferences: 'CurveP1024'");
    QTest::newRow("an invented TLS version")
            << head + keys + "  min_version: TLS15\n"
            << QByteArray("min_version: 'TLS15' is none of TLS10, TLS11, TLS12, TLS13");
}

void tst_WebConfigSuite::loadsOrRefusesTheFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, fault);
    if (contents.contains("basic_auth_users"))
        REQUIRE_CRYPT();

    const QString path = contents.isNull() ? m_folder.filePath("absent.yml") : config(contents);
    if (!fault.isNull()) {
        verifyRefused(path, fault);
        return;
    }
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", path });
    QCOMPARE(curlStatus(m_folder.path(), false, {}), QByteArray("200"));
}

void tst_WebConfigSuite::servesTlsClientsAsConfigured_data()
{
    // The file, none for an exporter without --web.config.file; what a file that is
    // refused says (null: it is taken).
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("fault");
    // The client: curl over plain HTTP (no options) or openssl's, with these options.
    QTest::addColumn<QStringList>("client");
    QTest::addColumn<bool>("answered");
    // The suite agreed on, where the row is about it.
    QTest::addColumn<QByteArray>("suite");

    const QByteArray taken;
    const QStringList plain;
    const QStringList tls { "-CAfile", "ca.crt" };
    QTest::newRow("no file, a plain client") << QByteArray() << taken << plain << true << taken;
    QTest::newRow("no file, a TLS client") << QByteArray() << taken << tls << false << taken;
    QTest::newRow("TLS, a plain client") << GoodTls << taken << plain << false << taken;
    QTest::newRow("TLS, a TLS client") << GoodTls << taken << tls << true << taken;
    QTest::newRow("TLS with the certificate and key inline, a TLS client")
            << "tls_server_config:\n  client_auth_type: VerifyClientCertIfGiven\n"
                       + inlinePem("cert", m_folder.filePath("server.crt"))
                       + inlinePem("key", m_folder.filePath("server.key"))
            << taken << tls << true << taken;
    QTest::newRow("TLS, a client of TLS 1.1 at most")
            << GoodTls << taken << QStringList { "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0" }
            << false << taken;

    // The suites of TLS 1.2, which all need the server's RSA key but two.
    const QByteArray rsa = tlsSection("rsaserver") + "  max_version: TLS12\n";
    QTest::newRow("every suite of the format")
            << rsa
                       + "  cipher_suites: [TLS_RSA_WITH_AES_128_CBC_SHA, "
                         "TLS_RSA_WITH_AES_256_CBC_SHA, TLS_RSA_WITH_AES_128_GCM_SHA256, "
                         "TLS_RSA_WITH_AES_256_GCM_SHA384, TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA, "
                         "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA, "
                         "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, "
                         "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384, "
                         "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, "
                         "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, "
                         "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256]\n"
            << taken << tls << true << taken;
    const QByteArray one = rsa + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256]\n";
    QTest::newRow("one suite, a client offering it")
            << one << taken << tls + QStringList { "-cipher", "ECDHE-RSA-AES128-GCM-SHA256" }
            << true << QByteArray("ECDHE-RSA-AES128-GCM-SHA256");
    QTest::newRow("one suite, a client offering another")
            << one << taken << tls + QStringList { "-cipher", "ECDHE-RSA-AES256-SHA" } << false
            << taken;
    const QByteArray two = rsa
                           + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256, "
                             "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384]\n";
    const QStringList clientsOrder = tls
                                     + QStringList { "-cipher", "ECDHE-RSA-AES256-GCM-SHA384:"
                                                                "ECDHE-RSA-AES128-GCM-SHA256" };
    QTest::newRow("two suites, the server's order")
            << two << taken << clientsOrder << true << QByteArray("ECDHE-RSA-AES128-GCM-SHA256");
    QTest::newRow("two suites, the client's order")
            << two + "  prefer_server_cipher_suites: false\n"
            << taken << clientsOrder << true << QByteArray("ECDHE-RSA-AES256-GCM-SHA384");

    QTest::newRow("every curve")
            << GoodTls + "  curve_preferences: [CurveP256, CurveP384, CurveP521, X25519]\n"
            << taken << tls << true << taken;
    const QByteArray p521 = GoodTls + "  curve_preferences: [CurveP521]\n";
    QTest::newRow("one curve, a client offering it")
            << p521 << taken << tls + QStringList { "-groups", "P-521" } << true << taken;
    QTest::newRow("one curve, a client offering another")
            << p521 << taken << tls + QStringList { "-groups", "P-384" } << false << taken;

    // HTTP/2 is never spoken, so a suite list without the one HTTP/2 needs is taken with
    // http2 on too, where the reference refuses it.
    const QByteArray withoutHttp2Suite
            = rsa + "  cipher_suites: [TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA]\n";
    QTest::newRow("no suite of HTTP/2, http2 off")
            << withoutHttp2Suite + "http_server_config:\n  http2: false\n"
            << taken << tls << true << QByteArray("ECDHE-RSA-AES128-SHA");
    QTest::newRow("no suite of HTTP/2, http2 on")
            << withoutHttp2Suite + "http_server_config:\n  http2: true\n"
            << taken << tls << true << QByteArray("ECDHE-RSA-AES128-SHA");

    const QByteArray headers = "http_server_config:\n  headers:\n";
    QTest::newRow("headers") << headers
                                        + "    X-Frame-Options: deny\n    X-Content-Type-Options: "
                                          "nosniff\n"
                             << taken << plain << true << taken;
    QTest::newRow("X-Content-Type-Options of another value")
            << headers + "    X-Content-Type-Options: sniff\n"
            << QByteArray("X-Content-Type-Options: 'sniff' is not nosniff") << plain << false
            << taken;
    QTest::newRow("X-Frame-Options of another value")
            << headers + "    X-Frame-Options: everywhere\n"
            << QByteArray("X-Frame-Options: 'everywhere' is not deny or sameorigin") << plain
            << false << taken;
    QTest::newRow("a header that cannot be set")
            << headers + "    Content-Type: text/html\n"
            << QByteArray("headers: 'Content-Type' cannot be set") << plain << false << taken;

    const QStringList selfSigned = tls + certificateOptions("selfsigned");
    QTest::newRow("RequireAnyClientCert, a certificate")
            << tlsSection("server") + "  client_auth_type: RequireAnyClientCert\n"
            << taken << selfSigned << true << taken;
    QTest::newRow("RequireAnyClientCert with the key inline, a certificate")
            << "tls_server_config:\n  cert_file: server.crt\n"
                       + inlinePem("key", m_folder.filePath("server.key"))
                       + "  client_auth_type: RequireAnyClientCert\n"
            << taken << selfSigned << true << taken;
    QTest::newRow("RequireAndVerifyClientCert, a certificate of client_ca_file")
            << tlsSection("server")
                       + "  client_auth_type: RequireAndVerifyClientCert\n"
                         "  client_ca_file: selfsigned.crt\n"
            << taken << selfSigned << true << taken;
    const QByteArray sans = tlsSection("server")
                            + "  client_auth_type: RequireAndVerifyClientCert\n"
                              "  client_ca_file: named.crt\n";
    const QStringList named = tls + certificateOptions("named");
    QTest::newRow("client_allowed_sans, a certificate with one of them")
            << sans + "  client_allowed_sans: [other.example, scraper.example]\n"
            << taken << named << true << taken;
    QTest::newRow("client_allowed_sans, a certificate with none of them")
            << sans + "  client_allowed_sans: [other.example, prometheus.example]\n"
            << taken << named << false << taken;
    // The reference's rows of rate_limit, none set and one request a second, are
    // tst_exporterratelimit's, beside every other case of the rate.
}

void tst_WebConfigSuite::servesTlsClientsAsConfigured()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, fault);
    QFETCH(QStringList, client);
    QFETCH(bool, answered);
    QFETCH(QByteArray, suite);

    const QString path = contents.isNull() ? QString() : config(contents);
    if (!fault.isNull()) {
        verifyRefused(path, fault);
        return;
    }
    ExporterProcess exporter(UdpPort, HttpPort,
                             path.isNull() ? QStringList()
                                           : QStringList { "--web.config.file", path });
    if (client.isEmpty()) {
        QCOMPARE(curlStatus(m_folder.path(), false, {}) == "200", answered);
        if (contents.contains("headers:"))
            QVERIFY(httpExchange(HttpPort, Request).toLower().contains("\r\nx-frame-options: deny"));
        return;
    }
    const OpensslClient tls = opensslClient(m_folder.path(), HttpPort, Request, client);
    QVERIFY2(tls.answered() == answered, tls.told().constData());
    if (!suite.isEmpty())
        QVERIFY2(tls.suite() == suite, tls.told().constData());
    if (!answered)
        QVERIFY2(!tls.out.contains("HTTP/1."), tls.told().constData());
    QCOMPARE(exporter.tool().process().state(), QProcess::Running);
}

void tst_WebConfigSuite::asksUsersForTheirPasswords_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("credentials");
    QTest::addColumn<QByteArray>("status");

    const QByteArray first = FirstUser + ':' + FirstPassword;
    QTest::newRow("plain, no password") << false << QByteArray() << QByteArray("401");
    QTest::newRow("plain, the right password") << false << first << QByteArray("200");
    QTest::newRow("TLS, no password") << true << QByteArray() << QByteArray("401");
    QTest::newRow("TLS, the right password") << true << first << QByteArray("200");
    QTest::newRow("TLS, the other user's right password")
            << true << SecondUser + ':' + SecondPassword << QByteArray("200");
    QTest::newRow("TLS, a wrong password") << true << FirstUser + ":wrong" << QByteArray("401");
    QTest::newRow("TLS, an unknown user")
            << true << QByteArray("nobody:nothing") << QByteArray("401");
}

void tst_WebConfigSuite::asksUsersForTheirPasswords()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, status);
    REQUIRE_CRYPT();

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file",
                               config((tls ? GoodTls : QByteArray()) + m_users) });
    QCOMPARE(curlStatus(m_folder.path(), tls, credentials), status);
}

void tst_WebConfigSuite::readsTheFileAgainOnSighup()
{
    // At first a client without a certificate is refused; once the file says that it need
    // not show one, and the exporter has read it again, it is served.
    const QString path = config(tlsSection("server")
                                + "  client_auth_type: RequireAndVerifyClientCert\n"
                                  "  client_ca_file: ca.crt\n");
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", path });
    QCOMPARE(curlStatus(m_folder.path(), true, {}), QByteArray("000"));
    QVERIFY(write(path, GoodTls));
    ::kill(pid_t(exporter.tool().process().processId()), SIGHUP);
    QVERIFY(exporter.tool().waitForErr("read the web configuration again"));
    QCOMPARE(curlStatus(m_folder.path(), true, {}), QByteArray("200"));
}

void tst_WebConfigSuite::refusesACertificateThatMayNotSign_data()
{
    QTest::addColumn<bool>("onSighup");

    QTest::newRow("at start") << false;
    QTest::newRow("on SIGHUP, keeping the certificate before") << true;
}

void tst_WebConfigSuite::refusesACertificateThatMayNotSign()
{
    QFETCH(bool, onSighup);

    // GnuTLS would take it, then sign no handshake with it.
    const QByteArray fault = "cert_file: the certificate's key usage is keyEncipherment only, "
                             "so GnuTLS signs no handshake with its key, which TLS 1.3 and "
                             "every suite with forward secrecy need: the certificate needs "
                             "key usage digitalSignature";
    const QByteArray encipherer = tlsSection("encipherer");
    if (!onSighup) {
        verifyRefused(config(encipherer), fault);
        return;
    }
    const QString path = config(tlsSection("server"));
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", path });
    QVERIFY(write(path, encipherer));
    ::kill(pid_t(exporter.tool().process().processId()), SIGHUP);
    QVERIFY2(exporter.tool().waitForErr("keeping the web configuration in use"),
             exporter.tool().err().constData());
    QVERIFY2(exporter.tool().err().contains(fault), exporter.tool().err().constData());
    QCOMPARE(curlStatus(m_folder.path(), true, {}), QByteArray("200"));
}

QTEST_GUILESS_MAIN(tst_WebConfigSuite)
#include "tst_webconfigsuite.moc"
