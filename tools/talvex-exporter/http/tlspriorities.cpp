#include "tlspriorities.h"

#include <algorithm>
#include <vector>

namespace {

// A suite for TLS 1.2 and below, as GnuTLS composes it: a key exchange and a cipher, whose
// MAC follows from the cipher.
struct Suite
{
    const char *name; // Go's
    const char *keyExchange;
    const char *cipher;
};

// The suites that Go's crypto/tls lists as secure for TLS 1.2 and below, the ones the
// format takes. GnuTLS has each of them; it has none that combines RSA key exchange with
// ChaCha20-Poly1305, and neither has Go.
constexpr Suite Suites[] = {
    { "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDHE-ECDSA", "AES-128-GCM" },
    { "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA", "AES-256-GCM" },
    { "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA", "CHACHA20-POLY1305" },
    { "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", "ECDHE-ECDSA", "AES-128-CBC" },
    { "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA", "AES-256-CBC" },
    { "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA", "AES-128-GCM" },
    { "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA", "AES-256-GCM" },
    { "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA", "CHACHA20-POLY1305" },
    { "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA", "AES-128-CBC" },
    { "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", "ECDHE-RSA", "AES-256-CBC" },
    { "TLS_RSA_WITH_AES_128_GCM_SHA256", "RSA", "AES-128-GCM" },
    { "TLS_RSA_WITH_AES_256_GCM_SHA384", "RSA", "AES-256-GCM" },
    { "TLS_RSA_WITH_AES_128_CBC_SHA", "RSA", "AES-128-CBC" },
    { "TLS_RSA_WITH_AES_256_CBC_SHA", "RSA", "AES-256-CBC" },
};

// TLS 1.3's suites, which the format takes in the list and which change nothing: TLS 1.3
// always offers these three.
const QStringList &tls13Suites()
{
    static const QStringList names { "TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384",
                                     "TLS_CHACHA20_POLY1305_SHA256" };
    return names;
}

// Suites that Go knows but counts as insecure; the format refuses them.
const QStringList &insecureSuites()
{
    static const QStringList names {
        "TLS_RSA_WITH_RC4_128_SHA",
        "TLS_RSA_WITH_3DES_EDE_CBC_SHA",
        "TLS_RSA_WITH_AES_128_CBC_SHA256",
        "TLS_ECDHE_ECDSA_WITH_RC4_128_SHA",
        "TLS_ECDHE_RSA_WITH_RC4_128_SHA",
        "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA",
        "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256",
        "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256",
    };
    return names;
}

// Go's curve names and GnuTLS's groups.
constexpr std::pair<const char *, const char *> Curves[] = {
    { "X25519", "GROUP-X25519" },
    { "CurveP256", "GROUP-SECP256R1" },
    { "CurveP384", "GROUP-SECP384R1" },
    { "CurveP521", "GROUP-SECP521R1" },
};

// Without cipher_suites: forward secrecy and authenticated encryption only. TLS 1.0 and
// 1.1 have no such suite; where min_version lets them in, they get ECDHE with AES-CBC.
constexpr const char *DefaultKeyExchanges[] = { "ECDHE-ECDSA", "ECDHE-RSA" };
constexpr const char *AeadCiphers[] = { "AES-128-GCM", "AES-256-GCM", "CHACHA20-POLY1305" };
constexpr const char *CbcCiphers[] = { "AES-128-CBC", "AES-256-CBC" };

bool isCbc(const char *cipher)
{
    return QByteArray(cipher).endsWith("-CBC");
}

template<typename Range>
QList<const char *> listOf(const Range &range)
{
    return QList<const char *>(std::begin(range), std::end(range));
}

class PriorityWriter
{
public:
    PriorityWriter(const TlsChoices &choices) : m_choices(choices) {}

    // A priority string for the versions chosen and these key exchanges and ciphers, with
    // the MACs that the ciphers need.
    QByteArray operator()(const QList<const char *> &keyExchanges,
                          const QList<const char *> &ciphers) const
    {
        QByteArray priority = "NORMAL:-VERS-TLS-ALL";
        for (int v = m_choices.highest; v >= m_choices.lowest; --v)
            priority += ":+VERS-TLS1." + QByteArray::number(v);
        priority += ":-KX-ALL";
        for (const char *keyExchange : keyExchanges)
            priority += QByteArray(":+") + keyExchange;
        priority += ":-CIPHER-ALL";
        QList<QByteArray> macs;
        for (const char *cipher : ciphers) {
            priority += QByteArray(":+") + cipher;
            const QByteArray mac = isCbc(cipher) ? "SHA1" : "AEAD";
            if (!macs.contains(mac))
                macs.append(mac);
        }
        priority += ":-MAC-ALL";
        for (const QByteArray &mac : macs)
            priority += ":+" + mac;
        if (!m_groups.isEmpty())
            priority += ":-GROUP-ALL" + m_groups;
        if (m_choices.serverPrecedence)
            priority += ":%SERVER_PRECEDENCE";
        return priority;
    }

    void setGroups(const QByteArray &groups) { m_groups = groups; }

private:
    const TlsChoices &m_choices;
    QByteArray m_groups;
};

QList<const char *> keyExchangesFor(ServerKey key)
{
    switch (key) {
    case ServerKey::Rsa:
        return { "ECDHE-RSA", "RSA" };
    case ServerKey::RsaPss:
        return { "ECDHE-RSA" };
    case ServerKey::Ecdsa:
        return { "ECDHE-ECDSA" };
    case ServerKey::Other:
        break;
    }
    return {};
}

QString keyName(ServerKey key)
{
    switch (key) {
    case ServerKey::Rsa:
        return QStringLiteral("RSA");
    case ServerKey::RsaPss:
        return QStringLiteral("RSA-PSS");
    case ServerKey::Ecdsa:
        return QStringLiteral("ECDSA or EdDSA");
    case ServerKey::Other:
        break;
    }
    return QStringLiteral("DSA or other");
}

const Suite *suiteOf(const char *keyExchange, const char *cipher)
{
    for (const Suite &suite : Suites) {
        if (qstrcmp(suite.keyExchange, keyExchange) == 0 && qstrcmp(suite.cipher, cipher) == 0)
            return &suite;
    }
    return nullptr;
}

template<typename T>
void appendOnce(QList<T> &list, T value)
{
    if (!list.contains(value))
        list.append(value);
}

} // namespace

std::variant<TlsPriorities, QString> tlsPriorities(const TlsChoices &choices, ServerKey key)
{
    PriorityWriter write(choices);
    QByteArray groups;
    for (const QString &curve : choices.curves) {
        const auto known = std::find_if(std::begin(Curves), std::end(Curves),
                                        [&](const auto &pair) { return curve == pair.first; });
        if (known == std::end(Curves))
            return QStringLiteral("curve_preferences: '%1' has no counterpart in GnuTLS; give "
                                  "X25519, CurveP256, CurveP384 or CurveP521")
                    .arg(curve);
        if (!groups.contains(QByteArray(":+") + known->second))
            groups += QByteArray(":+") + known->second;
    }
    write.setGroups(groups);

    QList<const Suite *> listed;
    for (const QString &name : choices.cipherSuites) {
        const auto known = std::find_if(std::begin(Suites), std::end(Suites),
                                        [&](const Suite &suite) { return name == suite.name; });
        if (known != std::end(Suites))
            appendOnce(listed, &*known);
        else if (insecureSuites().contains(name))
            return QStringLiteral("cipher_suites: '%1' is one of the suites that Go counts as "
                                  "insecure, which the format does not take")
                    .arg(name);
        else if (!tls13Suites().contains(name))
            return QStringLiteral("cipher_suites: '%1' is not a suite of the format (Go's "
                                  "names, such as TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256)")
                    .arg(name);
    }

    TlsPriorities priorities;
    priorities.initial = write(listOf(DefaultKeyExchanges), listOf(AeadCiphers));
    // TLS 1.3 only: the list changes nothing.
    if (choices.cipherSuites.isEmpty() || choices.lowest > 2) {
        if (choices.lowest <= 1)
            priorities.tls10 = write(listOf(DefaultKeyExchanges), listOf(CbcCiphers));
        return priorities;
    }

    const QList<const char *> keyExchanges = keyExchangesFor(key);
    QList<const Suite *> usable;
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(usable), [&](const Suite *suite) {
        return std::any_of(keyExchanges.begin(), keyExchanges.end(), [&](const char *keyExchange) {
            return qstrcmp(keyExchange, suite->keyExchange) == 0;
        });
    });
    if (listed.isEmpty())
        return QStringLiteral("cipher_suites: names TLS 1.3 suites only, which are not "
                              "configurable; name one for TLS 1.2 as well, or set min_version: "
                              "TLS13");
    if (usable.isEmpty())
        return QStringLiteral("cipher_suites: none of them can be used with the certificate's "
                              "%1 key")
                .arg(keyName(key));

    // In the list's order, which GnuTLS follows key exchange first.
    QList<const char *> usedKeyExchanges;
    QList<const char *> usedCiphers;
    for (const Suite *suite : usable) {
        appendOnce(usedKeyExchanges, suite->keyExchange);
        appendOnce(usedCiphers, suite->cipher);
    }
    for (const char *keyExchange : usedKeyExchanges) {
        for (const char *cipher : usedCiphers) {
            const Suite *implied = suiteOf(keyExchange, cipher);
            if (implied && !usable.contains(implied))
                return QStringLiteral("cipher_suites: GnuTLS offers every key exchange listed "
                                      "with every cipher listed, so it would offer %1 too; add "
                                      "it, or leave out a suite that brings it in")
                        .arg(QLatin1String(implied->name));
        }
    }
    const QByteArray listedOnly = write(usedKeyExchanges, usedCiphers);
    if (choices.highest <= 2) {
        priorities.initial = listedOnly;
        return priorities;
    }
    priorities.tls12 = listedOnly;
    if (choices.lowest <= 1)
        priorities.tls10 = listedOnly;
    return priorities;
}
