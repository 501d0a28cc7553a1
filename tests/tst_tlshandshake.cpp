#include "tlshandshake.h"

#include <QTest>

#include <gnutls/gnutls.h>

#include <map>

using Failure = HttpCounters::HandshakeFailure;
Q_DECLARE_METATYPE(std::optional<Failure>)

// Why a handshake failed, from the hooks' steps, where GnuTLS itself refuses the client's
// certificate or its proof of the key: the exporter's own configurations leave that check
// to the exporter after the handshake, so a real client cannot make GnuTLS refuse it.
class tst_TlsHandshake : public QObject
{
    Q_OBJECT

private slots:
    void failsOnTheMessageBeingChecked_data();
    void failsOnTheMessageBeingChecked();
};

namespace {

struct Message
{
    gnutls_handshake_description_t type;
    bool incoming;
};

// The messages of a handshake as the server's hooks see them; each is told before and
// after, as GnuTLS does.
const std::map<QString, Message> Messages {
    { "client hello", { GNUTLS_HANDSHAKE_CLIENT_HELLO, true } },
    { "server hello", { GNUTLS_HANDSHAKE_SERVER_HELLO, false } },
    { "server certificate", { GNUTLS_HANDSHAKE_CERTIFICATE_PKT, false } },
    { "server certificate verify", { GNUTLS_HANDSHAKE_CERTIFICATE_VERIFY, false } },
    { "server finished", { GNUTLS_HANDSHAKE_FINISHED, false } },
    { "client certificate", { GNUTLS_HANDSHAKE_CERTIFICATE_PKT, true } },
    { "client key exchange", { GNUTLS_HANDSHAKE_CLIENT_KEY_EXCHANGE, true } },
    { "client certificate verify", { GNUTLS_HANDSHAKE_CERTIFICATE_VERIFY, true } },
    { "client finished", { GNUTLS_HANDSHAKE_FINISHED, true } },
};

} // namespace

void tst_TlsHandshake::failsOnTheMessageBeingChecked_data()
{
    // "version agreed" is the post-hello function's call, the rest messages.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<std::optional<Failure>>("failure");

    const QStringList tls13 { "client hello",
                              "version agreed",
                              "server hello",
                              "server certificate",
                              "server certificate verify",
                              "server finished" };
    const QStringList tls12 { "client hello", "version agreed", "server hello",
                              "server certificate" };
    QTest::newRow("TLS 1.3, the client's certificate")
            << tls13 + QStringList { "client certificate" }
            << std::optional(Failure::ClientCertificate);
    QTest::newRow("TLS 1.3, the client's proof of its key")
            << tls13 + QStringList { "client certificate", "client certificate verify" }
            << std::optional(Failure::ClientCertificate);
    QTest::newRow("TLS 1.3, done")
            << tls13
                       + QStringList { "client certificate", "client certificate verify",
                                       "client finished" }
            << std::optional<Failure>();
    QTest::newRow("TLS 1.2, the client's certificate")
            << tls12 + QStringList { "client certificate" }
            << std::optional(Failure::ClientCertificate);
    QTest::newRow("TLS 1.2, the key exchange after the certificate")
            << tls12 + QStringList { "client certificate", "client key exchange" }
            << std::optional(Failure::Other);
    QTest::newRow("TLS 1.2, the client's proof of its key")
            << tls12
                       + QStringList { "client certificate", "client key exchange",
                                       "client certificate verify" }
            << std::optional(Failure::ClientCertificate);
    QTest::newRow("TLS 1.2, done")
            << tls12 + QStringList { "client key exchange", "client finished" }
            << std::optional<Failure>();
}

void tst_TlsHandshake::failsOnTheMessageBeingChecked()
{
    QFETCH(QStringList, steps);
    QFETCH(std::optional<Failure>, failure);

    TlsHandshake handshake;
    for (const QString &step : steps) {
        if (step == QLatin1String("version agreed")) {
            handshake.versionAgreed();
            continue;
        }
        const Message &message = Messages.at(step);
        handshake.step(message.type, message.incoming, true);
        handshake.step(message.type, message.incoming, false);
    }
    // A hello came, so the socket is not asked whether the client spoke.
    QCOMPARE(handshake.failure(-1), failure);
}

QTEST_APPLESS_MAIN(tst_TlsHandshake)
#include "tst_tlshandshake.moc"
