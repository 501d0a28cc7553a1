#include "httpserver.h"
#include "testports.h"
#include "tlstestkit.h"
#include "webconfig.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

// The HTTP server in this process given a web configuration that libmicrohttpd refuses,
// as the file's loader never gives it: the loader asks GnuTLS what libmicrohttpd asks it
// later, of the same text, so no file leads there. The server serves on as before, its
// certificate, suites and headers; openssl's client tells.

namespace {

using namespace TlsTestKit;

constexpr quint16 HttpPort = TestPorts::WebConfigRollbackHttp;

const HttpLimits Limits { 64, 16, 32, 16, 10000, 10000 };

const QByteArray Request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The server on a thread of its own, so that the test may wait for openssl's client
// while it serves.
class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }

    ~ServerThread()
    {
        there([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    // `call` with the server, made there at the first call, on its thread, once done.
    template<typename Call>
    void onIt(Call call)
    {
        there([this, &call] {
            if (!m_server) {
                HttpPages pages;
                pages.insert({ "/metrics", { "text/plain", {}, unchanging("served\n") } });
                m_server = std::make_unique<HttpServer>(std::move(pages), Limits);
            }
            call(*m_server);
        });
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<HttpServer> m_server;

    void there(const std::function<void()> &call)
    {
        QMetaObject::invokeMethod(&m_context, call, Qt::BlockingQueuedConnection);
    }
};

} // namespace

class tst_WebConfigRollback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void servesOnAsBeforeWhenLibmicrohttpdRefuses_data();
    void servesOnAsBeforeWhenLibmicrohttpdRefuses();

private:
    OpensslClient client(const QStringList &options) const
    {
        return opensslClient(m_folder.path(), HttpPort, Request, options);
    }

    QTemporaryDir m_folder;
    WebConfig m_before;
};

void tst_WebConfigRollback::initTestCase()
{
    QVERIFY(m_folder.isValid());
    TLSTESTKIT_REQUIRE_OPENSSL();
    QVERIFY(makeCertificates(m_folder.path(), { { "server", ServerExtensions, false, false } }));
    // TLS 1.2 with one suite, which the server gives the session once the version is
    // agreed on, and a header of every answer.
    const QString file = m_folder.filePath("web.yml");
    QVERIFY(write(file, tlsSection("server")
                                + "  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256]\n"
                                  "http_server_config:\n  headers:\n    X-Frame-Options: deny\n"));
    const auto loaded = loadWebConfig(file);
    const QString *fault = std::get_if<QString>(&loaded);
    QVERIFY2(!fault, qPrintable(fault ? *fault : QString()));
    m_before = std::get<WebConfig>(loaded);
}

void tst_WebConfigRollback::servesOnAsBeforeWhenLibmicrohttpdRefuses_data()
{
    // What takes the place of the configuration's own (none if empty).
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<QByteArray>("priorities");

    QTest::newRow("a certificate that is not PEM") << QByteArray("no certificate") << QByteArray();
    QTest::newRow("priorities that GnuTLS does not take")
            << QByteArray() << QByteArray("NO-SUCH-PRIORITY");
}

void tst_WebConfigRollback::servesOnAsBeforeWhenLibmicrohttpdRefuses()
{
    QFETCH(QByteArray, certificate);
    QFETCH(QByteArray, priorities);

    ServerThread serving;
    bool started = false;
    serving.onIt([&](HttpServer &server) {
        started = server.setWebConfig(m_before)
                  && server.listen({ QHostAddress(QHostAddress::LocalHost), HttpPort });
    });
    QVERIFY(started);
    const QStringList suiteListed { "-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256" };
    const QStringList suiteNotListed { "-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384" };
    const OpensslClient first = client(suiteListed);
    QVERIFY2(first.answered(), first.told().constData());

    WebConfig refused = m_before;
    if (!certificate.isEmpty())
        refused.tls->certificatePem = certificate;
    if (!priorities.isEmpty())
        refused.tls->priorities = priorities;
    refused.headers = { { "X-Frame-Options", "sameorigin" } };
    bool taken = true;
    QString error;
    serving.onIt([&](HttpServer &server) {
        taken = server.setWebConfig(refused);
        error = server.errorString();
    });
    QVERIFY(!taken);
    QCOMPARE(error, QStringLiteral("libmicrohttpd does not start with this configuration"));

    // The certificate before (openssl verifies it), its suite for TLS 1.2 and no other,
    // TLS 1.3, and the header before.
    const OpensslClient listed = client(suiteListed);
    QVERIFY2(listed.answered(), listed.told().constData());
    QVERIFY2(listed.out.toLower().contains("\nx-frame-options: deny\r\n"),
             listed.told().constData());
    const OpensslClient notListed = client(suiteNotListed);
    QVERIFY2(!notListed.out.contains("HTTP/1."), notListed.told().constData());
    const OpensslClient tls13 = client({ "-tls1_3" });
    QVERIFY2(tls13.answered(), tls13.told().constData());

    // And it takes a configuration again.
    serving.onIt([&](HttpServer &server) { taken = server.setWebConfig(m_before); });
    QVERIFY(taken);
    const OpensslClient again = client(suiteListed);
    QVERIFY2(again.answered(), again.told().constData());
}

QTEST_GUILESS_MAIN(tst_WebConfigRollback)
#include "tst_webconfigrollback.moc"
