#include "tlspriorities.h"

#include <QTest>

#include <gnutls/gnutls.h>

// The web configuration's cipher suites and curves, by Go's names, as GnuTLS priority
// strings: GnuTLS itself says which suites and groups each string offers, and they are
// compared with the suites' numbers from the IANA registry, which the names stand for.

namespace {

using Suites = QList<quint16>;

// Go's names of the suites for TLS 1.2 and below that the format takes, and their numbers.
const std::pair<const char *, quint16> Registry[] = {
    { "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 0xc02b },
    { "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 0xc02c },
    { "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", 0xcca9 },
    { "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 0xc009 },
    { "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", 0xc00a },
    { "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0xc02f },
    { "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0xc030 },
    { "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0xcca8 },
    { "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 0xc013 },
    { "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", 0xc014 },
    { "TLS_RSA_WITH_AES_128_GCM_SHA256", 0x009c },
    { "TLS_RSA_WITH_AES_256_GCM_SHA384", 0x009d },
    { "TLS_RSA_WITH_AES_128_CBC_SHA", 0x002f },
    { "TLS_RSA_WITH_AES_256_CBC_SHA", 0x0035 },
};

// The suites a priority string offers, in its order: TLS 1.3's (0x13..) or the others.
Suites offered(const QByteArray &priority, bool tls13)
{
    gnutls_priority_t parsed = nullptr;
    if (gnutls_priority_init(&parsed, priority.constData(), nullptr) < 0) {
        qWarning("GnuTLS takes no %s", priority.constData());
        return { 0 };
    }
    Suites suites;
    for (unsigned i = 0;; ++i) {
        unsigned index = 0;
        const int found = gnutls_priority_get_cipher_suite_index(parsed, i, &index);
        if (found == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE)
            break;
        if (found < 0)
            continue;
        unsigned char id[2];
        gnutls_cipher_suite_info(index, id, nullptr, nullptr, nullptr, nullptr);
        const quint16 suite = quint16(id[0] << 8 | id[1]);
        if ((id[0] == 0x13) == tls13)
            suites.append(suite);
    }
    gnutls_priority_deinit(parsed);
    return suites;
}

QStringList groups(const QByteArray &priority)
{
    gnutls_priority_t parsed = nullptr;
    if (gnutls_priority_init(&parsed, priority.constData(), nullptr) < 0)
        return { "none" };
    const unsigned *list = nullptr;
    const int count = gnutls_priority_group_list(parsed, &list);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QLatin1String(gnutls_group_get_name(gnutls_group_t(list[i]))));
    gnutls_priority_deinit(parsed);
    return names;
}

TlsPriorities priorities(const TlsChoices &choices, ServerKey key)
{
    const auto result = tlsPriorities(choices, key);
    if (const QString *fault = std::get_if<QString>(&result))
        qWarning("refused: %s", qPrintable(*fault));
    return result.index() == 0 ? std::get<TlsPriorities>(result) : TlsPriorities {};
}

} // namespace

Q_DECLARE_METATYPE(ServerKey)

class tst_TlsPriorities : public QObject
{
    Q_OBJECT

private slots:
    void offersTheSuitesListed_data();
    void offersTheSuitesListed();
    void offersTheCurvesListed_data();
    void offersTheCurvesListed();
    void refusesWhatGnuTlsCannotOffer_data();
    void refusesWhatGnuTlsCannotOffer();
};

void tst_TlsPriorities::offersTheSuitesListed_data()
{
    QTest::addColumn<QStringList>("suites");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::addColumn<ServerKey>("key");
    // What a session gets on TLS 1.2, in the server's order, and on TLS 1.0 and 1.1.
    QTest::addColumn<Suites>("tls12");
    QTest::addColumn<Suites>("tls10");

    const Suites forwardSecretAead { 0xc02b, 0xc02c, 0xcca9, 0xc02f, 0xc030, 0xcca8 };
    const Suites forwardSecretCbc { 0xc009, 0xc00a, 0xc013, 0xc014 };
    QTest::newRow("by default: ECDHE with AES-GCM or ChaCha20-Poly1305")
            << QStringList() << 2 << 3 << ServerKey::Ecdsa << forwardSecretAead << Suites();
    QTest::newRow("by default, from TLS10: ECDHE with AES-CBC below TLS 1.2")
            << QStringList() << 0 << 3 << ServerKey::Rsa << forwardSecretAead << forwardSecretCbc;
    QTest::newRow("by default, up to TLS12")
            << QStringList() << 2 << 2 << ServerKey::Rsa << forwardSecretAead << Suites();
    for (const auto &[name, value] : Registry) {
        const ServerKey key = QByteArray(name).contains("ECDSA") ? ServerKey::Ecdsa
                                                                 : ServerKey::Rsa;
        QTest::addRow("%s alone", name)
                << QStringList { name } << 2 << 3 << key << Suites { value } << Suites();
    }
    const QStringList rsaMix { "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
                               "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
                               "TLS_RSA_WITH_AES_256_GCM_SHA384" };
    QTest::newRow("RSA key exchange has no ChaCha20")
            << rsaMix << 2 << 3 << ServerKey::Rsa << Suites { 0xcca8, 0xc030, 0x009d } << Suites();
    QTest::newRow("an RSA-PSS key takes no RSA key exchange")
            << rsaMix << 2 << 3 << ServerKey::RsaPss << Suites { 0xcca8, 0xc030 } << Suites();
    QTest::newRow("an ECDSA key takes only ECDSA's suites")
            << QStringList { "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
                             "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384" }
            << 2 << 3 << ServerKey::Ecdsa << Suites { 0xc02c } << Suites();
    QTest::newRow("in the list's order")
            << QStringList { "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA",
                             "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
                             "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256" }
            << 2 << 3 << ServerKey::Ecdsa << Suites { 0xc00a, 0xcca9, 0xc02b } << Suites();
    QTest::newRow("TLS 1.3's names change nothing")
            << QStringList { "TLS_AES_128_GCM_SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA",
                             "TLS_CHACHA20_POLY1305_SHA256" }
            << 2 << 3 << ServerKey::Ecdsa << Suites { 0xc009 } << Suites();
    QTest::newRow("from TLS10, the same for every version")
            << QStringList { "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA" } << 0 << 3 << ServerKey::Rsa
            << Suites { 0xc013 } << Suites { 0xc013 };
    QTest::newRow("up to TLS12") << QStringList { "TLS_RSA_WITH_AES_128_GCM_SHA256" } << 1 << 2
                                 << ServerKey::Rsa << Suites { 0x009c } << Suites { 0x009c };
}

void tst_TlsPriorities::offersTheSuitesListed()
{
    QFETCH(QStringList, suites);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QFETCH(ServerKey, key);
    QFETCH(Suites, tls12);
    QFETCH(Suites, tls10);

    TlsChoices choices;
    choices.lowest = lowest;
    choices.highest = highest;
    choices.cipherSuites = suites;
    const TlsPriorities result = priorities(choices, key);
    QVERIFY(!result.initial.isEmpty());
    QVERIFY(result.initial.contains(":%SERVER_PRECEDENCE"));
    const QByteArray forTls12 = result.tls12.isEmpty() ? result.initial : result.tls12;
    QCOMPARE(offered(forTls12, false), tls12);
    if (lowest <= 1) {
        const QByteArray forTls10 = result.tls10.isEmpty() ? result.initial : result.tls10;
        QCOMPARE(offered(forTls10, false), tls10);
    } else {
        QVERIFY(result.tls10.isEmpty());
    }
    // Whatever the list, TLS 1.3 offers its three suites, as the format has it.
    const Suites tls13 = highest == 3 ? Suites { 0x1301, 0x1302, 0x1303 } : Suites();
    QCOMPARE(offered(result.initial, true), tls13);
    QVERIFY(result.initial.contains(highest == 3 ? "+VERS-TLS1.3" : "+VERS-TLS1.2"));

    choices.serverPrecedence = false;
    const TlsPriorities clientsOrder = priorities(choices, key);
    QVERIFY(!clientsOrder.initial.contains("SERVER_PRECEDENCE"));
    QCOMPARE(offered(clientsOrder.tls12.isEmpty() ? clientsOrder.initial : clientsOrder.tls12,
                     false),
             tls12);
}

void tst_TlsPriorities::offersTheCurvesListed_data()
{
    QTest::addColumn<QStringList>("curves");
    QTest::addColumn<QStringList>("groups");

    QTest::newRow("one") << QStringList { "CurveP384" } << QStringList { "SECP384R1" };
    QTest::newRow("all four, in their order")
            << QStringList { "CurveP521", "X25519", "CurveP256", "CurveP384" }
            << QStringList { "SECP521R1", "X25519", "SECP256R1", "SECP384R1" };
    QTest::newRow("twice the same")
            << QStringList { "X25519", "X25519" } << QStringList { "X25519" };
}

void tst_TlsPriorities::offersTheCurvesListed()
{
    QFETCH(QStringList, curves);
    QFETCH(QStringList, groups);

    TlsChoices choices;
    choices.lowest = 0;
    choices.curves = curves;
    choices.cipherSuites = QStringList { "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256" };
    const TlsPriorities result = priorities(choices, ServerKey::Ecdsa);
    for (const QByteArray &priority : { result.initial, result.tls12, result.tls10 })
        QCOMPARE(::groups(priority), groups);

    // Without the list, GnuTLS's own.
    choices.curves.clear();
    const TlsPriorities standard = priorities(choices, ServerKey::Ecdsa);
    for (const char *group : { "X25519", "SECP256R1", "SECP384R1", "SECP521R1" })
        QVERIFY(::groups(standard.initial).contains(QLatin1String(group)));
}

void tst_TlsPriorities::refusesWhatGnuTlsCannotOffer_data()
{
    QTest::addColumn<QStringList>("suites");
    QTest::addColumn<QStringList>("curves");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<ServerKey>("key");
    QTest::addColumn<QString>("fault");

    const QStringList none;
    QTest::newRow("an unknown suite")
            << QStringList { "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "TLS_FOO" } << none << 2
            << ServerKey::Ecdsa << "cipher_suites: 'TLS_FOO' is not a suite of the format";
    QTest::newRow("OpenSSL's name")
            << QStringList { "ECDHE-ECDSA-AES128-GCM-SHA256" } << none << 2 << ServerKey::Ecdsa
            << "'ECDHE-ECDSA-AES128-GCM-SHA256' is not a suite";
    QTest::newRow("Go's older name of ChaCha20")
            << QStringList { "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305" } << none << 2 << ServerKey::Rsa
            << "'TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305' is not a suite";
    for (const char *insecure : { "TLS_RSA_WITH_RC4_128_SHA", "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA",
                                  "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256" })
        QTest::addRow("insecure %s", insecure)
                << QStringList { insecure } << none << 2 << ServerKey::Rsa
                << QStringLiteral("'%1' is one of the suites that Go counts as insecure")
                           .arg(QLatin1String(insecure));
    QTest::newRow("TLS 1.3's only") << QStringList { "TLS_AES_128_GCM_SHA256" } << none << 2
                                    << ServerKey::Ecdsa << "names TLS 1.3 suites only";
    QTest::newRow("none for the key")
            << QStringList { "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" } << none << 2
            << ServerKey::Ecdsa
            << "none of them can be used with the certificate's ECDSA or EdDSA key";
    QTest::newRow("RSA key exchange with an RSA-PSS key")
            << QStringList { "TLS_RSA_WITH_AES_128_GCM_SHA256" } << none << 2 << ServerKey::RsaPss
            << "certificate's RSA-PSS key";
    QTest::newRow("a combination GnuTLS cannot keep apart") << QStringList {
        "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_RSA_WITH_AES_256_CBC_SHA"
    } << none << 2 << ServerKey::Rsa << "so it would offer TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA too";
    QTest::newRow("an unknown curve")
            << none << QStringList { "X25519", "P256" } << 2 << ServerKey::Ecdsa
            << "curve_preferences: 'P256' has no counterpart in GnuTLS";
    QTest::newRow("a curve GnuTLS lacks")
            << none << QStringList { "X25519MLKEM768" } << 2 << ServerKey::Ecdsa
            << "'X25519MLKEM768' has no counterpart in GnuTLS";
    QTest::newRow("a curve in lower case") << none << QStringList { "x25519" } << 2
                                           << ServerKey::Ecdsa << "'x25519' has no counterpart";
    // Even where the list changes nothing, its names are checked.
    QTest::newRow("an unknown suite with TLS 1.3 only")
            << QStringList { "TLS_FOO" } << none << 3 << ServerKey::Ecdsa << "'TLS_FOO'";
}

void tst_TlsPriorities::refusesWhatGnuTlsCannotOffer()
{
    QFETCH(QStringList, suites);
    QFETCH(QStringList, curves);
    QFETCH(int, lowest);
    QFETCH(ServerKey, key);
    QFETCH(QString, fault);

    TlsChoices choices;
    choices.lowest = lowest;
    choices.cipherSuites = suites;
    choices.curves = curves;
    const auto result = tlsPriorities(choices, key);
    QVERIFY(std::holds_alternative<QString>(result));
    QVERIFY2(std::get<QString>(result).contains(fault), qPrintable(std::get<QString>(result)));
    QVERIFY(!std::get<QString>(result).contains('\n'));
}

QTEST_GUILESS_MAIN(tst_TlsPriorities)
#include "tst_tlspriorities.moc"
