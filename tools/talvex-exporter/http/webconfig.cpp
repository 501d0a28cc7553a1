#include "webconfig.h"

#include "goduration.h"
#include "passwordcheck.h"
#include "tlscredentials.h"
#include "tlspriorities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace {

// What is wrong with the file, thrown up to loadWebConfig, which names the file.
struct Refusal
{
    QString text;
};

[[noreturn]] void refuse(const QString &text)
{
    throw Refusal { text };
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

void onlyKeys(const YAML::Node &map, const QString &where, std::initializer_list<const char *> known)
{
    for (const auto &entry : map) {
        const QString key = text(entry.first.as<std::string>());
        if (std::find(known.begin(), known.end(), key) == known.end())
            refuse(QStringLiteral("%1unknown key '%2'").arg(where, key));
    }
}

// A string value, or an empty one for a key that is absent or has none.
QString scalar(const YAML::Node &map, const char *key)
{
    const YAML::Node value = map[key];
    if (!value || value.IsNull())
        return {};
    if (!value.IsScalar())
        refuse(QStringLiteral("%1: give a string").arg(QLatin1String(key)));
    return text(value.Scalar());
}

// A list of strings, empty for a key that is absent or has none.
QStringList list(const YAML::Node &map, const char *key)
{
    const YAML::Node value = map[key];
    if (!value || value.IsNull())
        return {};
    if (!value.IsSequence())
        refuse(QStringLiteral("%1: give a list").arg(QLatin1String(key)));
    QStringList items;
    for (const YAML::Node &item : value) {
        if (!item.IsScalar())
            refuse(QStringLiteral("%1: give a list of strings").arg(QLatin1String(key)));
        items.append(text(item.Scalar()));
    }
    return items;
}

bool boolean(const YAML::Node &map, const char *key, bool fallback)
{
    const YAML::Node value = map[key];
    if (!value || value.IsNull())
        return fallback;
    bool given = fallback;
    if (!value.IsScalar() || !YAML::convert<bool>::decode(value, given))
        refuse(QStringLiteral("%1: give true or false").arg(QLatin1String(key)));
    return given;
}

// PEM text as GnuTLS and libmicrohttpd take it: the latter reads it as a C string, and so
// only up to a NUL.
QByteArray checkedPem(QByteArray pem, const QString &source)
{
    if (pem.contains('\0'))
        refuse(QStringLiteral("%1: holds a NUL byte, which PEM text never has").arg(source));
    return pem;
}

class TlsReader
{
public:
    TlsReader(const YAML::Node &section, const QDir &base) : m_section(section), m_base(base) {}

    std::optional<WebConfig::Tls> read()
    {
        onlyKeys(m_section, QStringLiteral("tls_server_config: "),
                 { "cert", "cert_file", "key", "key_file", "client_auth_type", "client_ca",
                   "client_ca_file", "client_allowed_sans", "min_version", "max_version",
                   "cipher_suites", "prefer_server_cipher_suites", "curve_preferences" });
        const Pem certificate = pem("cert", "cert_file");
        const Pem key = pem("key", "key_file");
        if (certificate.from.isEmpty() && key.from.isEmpty()) {
            if (m_section.size() > 0)
                refuse(QStringLiteral("tls_server_config: missing cert_file and key_file (or "
                                      "cert and key)"));
            return std::nullopt;
        }
        if (certificate.from.isEmpty() || key.from.isEmpty())
            refuse(QStringLiteral("tls_server_config: missing %1")
                           .arg(certificate.from.isEmpty() ? "cert_file (or cert)"
                                                           : "key_file (or key)"));
        WebConfig::Tls tls;
        tls.certificatePem = certificate.text;
        tls.keyPem = key.text;
        tls.clientAuth = clientAuth();
        const Pem authorities = pem("client_ca", "client_ca_file");
        tls.clientCaPem = authorities.text;
        checkClientAuth(tls, authorities.from);
        tls.clientNames = clientNames(tls.clientAuth);
        const ServerKey serverKey = checkWithGnuTls(tls, certificate, key, authorities);
        const auto priorities = tlsPriorities(choices(), serverKey);
        if (const QString *fault = std::get_if<QString>(&priorities))
            refuse(*fault);
        const TlsPriorities &strings = std::get<TlsPriorities>(priorities);
        for (const QByteArray &priority : { strings.initial, strings.tls12, strings.tls10 })
            checkPriority(priority);
        tls.priorities = strings.initial;
        tls.tls12Priorities = strings.tls12;
        tls.tls10Priorities = strings.tls10;
        return tls;
    }

private:
    // PEM text and the key that gave it, inline or as a file's name.
    struct Pem
    {
        QByteArray text;
        QString from; // empty: neither was given
    };

    Pem pem(const char *inlineKey, const char *fileKey)
    {
        const QString pemText = scalar(m_section, inlineKey);
        const QString name = scalar(m_section, fileKey);
        if (!pemText.isEmpty() && !name.isEmpty())
            refuse(QStringLiteral("tls_server_config: give %1 or %2, not both")
                           .arg(QLatin1String(inlineKey), QLatin1String(fileKey)));
        if (!name.isEmpty())
            return { contents(fileKey, name), QLatin1String(fileKey) };
        if (pemText.isEmpty())
            return {};
        return { checkedPem(pemText.toUtf8(), QLatin1String(inlineKey)), QLatin1String(inlineKey) };
    }

    QByteArray contents(const char *key, const QString &name)
    {
        QFile file(m_base.absoluteFilePath(name));
        if (!file.open(QIODevice::ReadOnly))
            refuse(QStringLiteral("%1 '%2': %3")
                           .arg(QLatin1String(key), file.fileName(), file.errorString()));
        return checkedPem(file.readAll(),
                          QStringLiteral("%1 '%2'").arg(QLatin1String(key), file.fileName()));
    }

    WebConfig::ClientAuth clientAuth()
    {
        using Auth = WebConfig::ClientAuth;
        static const std::pair<const char *, Auth> names[] = {
            { "NoClientCert", Auth::NoClientCert },
            { "RequestClientCert", Auth::RequestClientCert },
            { "RequireAnyClientCert", Auth::RequireAnyClientCert },
            { "VerifyClientCertIfGiven", Auth::VerifyClientCertIfGiven },
            { "RequireAndVerifyClientCert", Auth::RequireAndVerifyClientCert },
        };
        const QString given = scalar(m_section, "client_auth_type");
        if (given.isEmpty())
            return Auth::NoClientCert;
        QStringList known;
        for (const auto &[name, auth] : names) {
            if (given == QLatin1String(name))
                return auth;
            known.append(QLatin1String(name));
        }
        refuse(QStringLiteral("client_auth_type: '%1' is none of %2")
                       .arg(given, known.join(QStringLiteral(", "))));
    }

    static void checkClientAuth(const WebConfig::Tls &tls, const QString &authoritiesFrom)
    {
        // Authorities that would verify nothing: the operator meant some client_auth_type.
        if (tls.clientAuth == WebConfig::ClientAuth::NoClientCert && !tls.clientCaPem.isEmpty())
            refuse(QStringLiteral("%1: client CA's have been configured without a Client Auth "
                                  "Policy")
                           .arg(authoritiesFrom));
    }

    QSet<QString> clientNames(WebConfig::ClientAuth auth)
    {
        using Auth = WebConfig::ClientAuth;
        const QStringList names = list(m_section, "client_allowed_sans");
        // Where a client may come without a certificate, there is no name to check.
        if (!names.isEmpty() && auth != Auth::RequireAndVerifyClientCert
            && auth != Auth::RequireAnyClientCert)
            refuse(QStringLiteral("client_allowed_sans: needs client_auth_type "
                                  "RequireAndVerifyClientCert (or RequireAnyClientCert), so "
                                  "that every client shows a certificate"));
        return QSet<QString>(names.begin(), names.end());
    }

    TlsChoices choices()
    {
        static const QStringList versions { "TLS10", "TLS11", "TLS12", "TLS13" };
        auto version = [&](const char *key, const QString &fallback) {
            const QString given = scalar(m_section, key);
            const qsizetype index = versions.indexOf(given.isEmpty() ? fallback : given);
            if (index < 0)
                refuse(QStringLiteral("%1: '%2' is none of %3")
                               .arg(QLatin1String(key), given, versions.join(", ")));
            return int(index);
        };
        TlsChoices choices;
        choices.lowest = version("min_version", QStringLiteral("TLS12"));
        choices.highest = version("max_version", QStringLiteral("TLS13"));
        if (choices.lowest > choices.highest)
            refuse(QStringLiteral("min_version is above max_version"));
        choices.cipherSuites = list(m_section, "cipher_suites");
        choices.curves = list(m_section, "curve_preferences");
        choices.serverPrecedence = boolean(m_section, "prefer_server_cipher_suites", true);
        return choices;
    }

    // libmicrohttpd would only say that it does not start; GnuTLS says why. The kind of
    // the certificate's key decides which suites it can serve. The credentials checked
    // are those the sessions are given.
    static ServerKey checkWithGnuTls(WebConfig::Tls &tls, const Pem &certificatePem,
                                     const Pem &keyPem, const Pem &authoritiesPem)
    {
        using Auth = WebConfig::ClientAuth;
        auto credentials = std::make_shared<TlsCredentials>();
        const gnutls_datum_t certificate = datum(tls.certificatePem);
        const gnutls_datum_t key = datum(tls.keyPem);
        const int loaded = gnutls_certificate_set_x509_key_mem(credentials->get(), &certificate,
                                                               &key, GNUTLS_X509_FMT_PEM);
        if (loaded < 0)
            refuse(QStringLiteral("%1 and %2: %3")
                           .arg(certificatePem.from, keyPem.from,
                                QLatin1String(gnutls_strerror(loaded))));
        const bool verifies = tls.clientAuth == Auth::VerifyClientCertIfGiven
                              || tls.clientAuth == Auth::RequireAndVerifyClientCert;
        if (!tls.clientCaPem.isEmpty()) {
            const gnutls_datum_t authorities = datum(tls.clientCaPem);
            const int count = gnutls_certificate_set_x509_trust_mem(credentials->get(),
                                                                    &authorities,
                                                                    GNUTLS_X509_FMT_PEM);
            if (count <= 0)
                refuse(QStringLiteral("%1: %2").arg(authoritiesPem.from,
                                                    count < 0 ? QLatin1String(gnutls_strerror(count))
                                                              : QLatin1String(
                                                                      "no certificate in it")));
        } else if (verifies) {
            const int count = gnutls_certificate_set_x509_system_trust(credentials->get());
            if (count <= 0)
                refuse(QStringLiteral("client_auth_type: without client_ca_file a client's "
                                      "certificate is verified against the system's "
                                      "authorities, and GnuTLS finds none: %1")
                               .arg(count < 0 ? QLatin1String(gnutls_strerror(count))
                                              : QLatin1String("the store is empty")));
        }
        // Asked for in the handshake, a certificate is checked once the request has come
        // (HttpServer::clientCertificateAccepted): one that a mode wants and does not get
        // closes the connection unanswered there.
        credentials->askClients(tls.clientAuth == Auth::NoClientCert ? GNUTLS_CERT_IGNORE
                                                                     : GNUTLS_CERT_REQUEST,
                                !tls.clientCaPem.isEmpty());
        tls.credentials = std::move(credentials);
        return serverKey(certificate, certificatePem.from);
    }

    static gnutls_datum_t datum(const QByteArray &pem)
    {
        return gnutls_datum_t { reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                                unsigned(pem.size()) };
    }

    // The key of the first certificate, the server's own.
    static ServerKey serverKey(const gnutls_datum_t &pem, const QString &from)
    {
        gnutls_x509_crt_t certificate = nullptr;
        gnutls_x509_crt_init(&certificate);
        const std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>,
                              decltype(&gnutls_x509_crt_deinit)>
                owner(certificate, &gnutls_x509_crt_deinit);
        if (gnutls_x509_crt_import(certificate, &pem, GNUTLS_X509_FMT_PEM) < 0)
            return ServerKey::Other;
        checkKeyUsage(certificate, from);
        switch (gnutls_x509_crt_get_pk_algorithm(certificate, nullptr)) {
        case GNUTLS_PK_RSA:
            return ServerKey::Rsa;
        case GNUTLS_PK_RSA_PSS:
            return ServerKey::RsaPss;
        case GNUTLS_PK_ECDSA:
        case GNUTLS_PK_EDDSA_ED25519:
        case GNUTLS_PK_EDDSA_ED448:
            return ServerKey::Ecdsa;
        default:
            return ServerKey::Other;
        }
    }

    // GnuTLS makes no signature with a key whose certificate does not allow it, and
    // every TLS 1.3 handshake and every suite with forward secrecy needs one: such a
    // server would start, then fail every handshake.
    static void checkKeyUsage(gnutls_x509_crt_t certificate, const QString &from)
    {
        unsigned usage = 0;
        if (gnutls_x509_crt_get_key_usage(certificate, &usage, nullptr) < 0)
            return; // no key usage: any will do
        // GnuTLS signs with a key that may sign certificates too.
        if (usage & (GNUTLS_KEY_DIGITAL_SIGNATURE | GNUTLS_KEY_KEY_CERT_SIGN))
            return;
        static const std::pair<unsigned, const char *> names[] = {
            { GNUTLS_KEY_NON_REPUDIATION, "nonRepudiation" },
            { GNUTLS_KEY_KEY_ENCIPHERMENT, "keyEncipherment" },
            { GNUTLS_KEY_DATA_ENCIPHERMENT, "dataEncipherment" },
            { GNUTLS_KEY_KEY_AGREEMENT, "keyAgreement" },
            { GNUTLS_KEY_CRL_SIGN, "cRLSign" },
            { GNUTLS_KEY_ENCIPHER_ONLY, "encipherOnly" },
            { GNUTLS_KEY_DECIPHER_ONLY, "decipherOnly" },
        };
        QStringList given;
        for (const auto &[bit, name] : names) {
            if (usage & bit)
                given.append(QLatin1String(name));
        }
        refuse(QStringLiteral("%1: the certificate's key usage is %2, so GnuTLS signs no "
                              "handshake with its key, which TLS 1.3 and every suite with "
                              "forward secrecy need: the certificate needs key usage "
                              "digitalSignature")
                       .arg(from, given.isEmpty() ? QStringLiteral("empty")
                                                  : given.join(QStringLiteral(", ")) + " only"));
    }

    static void checkPriority(const QByteArray &priority)
    {
        if (priority.isEmpty())
            return;
        gnutls_priority_t parsed = nullptr;
        const char *at = nullptr;
        const int result = gnutls_priority_init(&parsed, priority.constData(), &at);
        if (result < 0)
            refuse(QStringLiteral("GnuTLS takes no priorities '%1': %2 at '%3'")
                           .arg(QLatin1String(priority), QLatin1String(gnutls_strerror(result)),
                                QLatin1String(at ? at : "")));
        gnutls_priority_deinit(parsed);
    }

    YAML::Node m_section;
    QDir m_base;
};

// The headers that http_server_config may add to every answer, and the values the format
// allows for some of them; the others take any text.
const std::pair<const char *, QStringList> ConfigurableHeaders[] = {
    { "Content-Security-Policy", {} },
    { "Strict-Transport-Security", {} },
    { "X-Content-Type-Options", { "nosniff" } },
    { "X-Frame-Options", { "deny", "sameorigin" } },
    { "X-XSS-Protection", {} },
};

QList<std::pair<QByteArray, QByteArray>> headers(const YAML::Node &section)
{
    if (!section.IsMap())
        refuse(QStringLiteral("http_server_config: give http2 and headers as keys"));
    onlyKeys(section, QStringLiteral("http_server_config: "), { "http2", "headers" });
    // HTTP/2 stays off whatever it says: libmicrohttpd speaks HTTP/1.1, and offers
    // nothing else in the handshake.
    boolean(section, "http2", true);
    const YAML::Node given = section["headers"];
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!given || given.IsNull())
        return headers;
    if (!given.IsMap())
        refuse(QStringLiteral("http_server_config: headers: give header names and values"));
    QStringList names;
    for (const auto &[name, values] : ConfigurableHeaders)
        names.append(QLatin1String(name));
    for (const auto &entry : given) {
        const QString name = text(entry.first.as<std::string>());
        const qsizetype known = names.indexOf(name);
        if (known < 0)
            refuse(QStringLiteral("http_server_config: headers: '%1' cannot be set; the "
                                  "format takes %2")
                           .arg(name, names.join(QStringLiteral(", "))));
        if (!entry.second.IsNull() && !entry.second.IsScalar())
            refuse(QStringLiteral("http_server_config: headers: %1: give a string").arg(name));
        const QString value = entry.second.IsNull() ? QString() : text(entry.second.Scalar());
        if (std::any_of(value.begin(), value.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
            refuse(QStringLiteral("http_server_config: headers: %1: holds a control "
                                  "character, which a header line cannot carry")
                           .arg(name));
        const QStringList &allowed = ConfigurableHeaders[known].second;
        if (!allowed.isEmpty() && !allowed.contains(value))
            refuse(QStringLiteral("http_server_config: headers: %1: '%2' is not %3")
                           .arg(name, value, allowed.join(QStringLiteral(" or "))));
        // The format leaves a header with an empty value unset.
        if (value.isEmpty())
            continue;
        headers.append({ name.toLatin1(), value.toUtf8() });
    }
    qsizetype bytes = 0;
    for (const auto &[name, value] : headers)
        bytes += name.size() + value.size();
    if (bytes > WebConfig::MaxHeaderBytes)
        refuse(QStringLiteral("http_server_config: headers: %1 bytes, more than the %2 "
                              "that every answer makes room for")
                       .arg(bytes)
                       .arg(WebConfig::MaxHeaderBytes));
    return headers;
}

QHash<QByteArray, QByteArray> users(const YAML::Node &section)
{
    if (!section.IsMap())
        refuse(QStringLiteral("basic_auth_users: give user names and their bcrypt hashes"));
    if (section.size() > 0 && !PasswordCheck::available())
        refuse(QStringLiteral("basic_auth_users: this build of talvex-exporter cannot check "
                              "passwords: it has no libcrypt"));
    static const QRegularExpression bcrypt(
            QStringLiteral("^\\$2[aby]\\$(0[4-9]|[12][0-9]|3[01])\\$[./A-Za-z0-9]{53}$"));
    QHash<QByteArray, QByteArray> users;
    for (const auto &entry : section) {
        const QString user = text(entry.first.as<std::string>());
        const QString hash = entry.second.IsScalar() ? text(entry.second.Scalar()) : QString();
        if (!bcrypt.match(hash).hasMatch())
            refuse(QStringLiteral("basic_auth_users: the password of '%1' is not a bcrypt hash "
                                  "($2a$, $2b$ or $2y$, cost 04 to 31)")
                           .arg(user));
        users.insert(user.toUtf8(), hash.toUtf8());
    }
    return users;
}

// One token every interval, bursts of burst; an interval of 0 (or none) takes every
// request. A bucket that never holds a token, and a rate beyond every bound, are refused:
// they are slips, not wishes.
RequestRate::Limit rateLimit(const YAML::Node &section)
{
    if (!section.IsMap())
        refuse(QStringLiteral("rate_limit: give interval and burst as keys"));
    onlyKeys(section, QStringLiteral("rate_limit: "), { "interval", "burst" });
    RequestRate::Limit limit;
    const QString interval = scalar(section, "interval");
    if (!interval.isEmpty()) {
        const std::optional<qint64> ns = goDurationNs(interval);
        if (!ns || *ns < 0)
            refuse(QStringLiteral("rate_limit: interval: '%1' is no duration of 0 or more, "
                                  "such as 1s, 100ms or 1m")
                           .arg(interval));
        limit.intervalNs = *ns;
    }
    const QString burst = scalar(section, "burst");
    bool whole = true;
    limit.burst = burst.isEmpty() ? 0 : burst.toInt(&whole);
    if (!whole)
        refuse(QStringLiteral("rate_limit: burst: '%1' is no whole number").arg(burst));
    if (limit.intervalNs != 0 && limit.burst < 1)
        refuse(QStringLiteral("rate_limit: burst: give 1 or more with an interval, or no "
                              "request would ever be taken"));
    return limit;
}

WebConfig read(const YAML::Node &root, const QDir &base)
{
    WebConfig config;
    if (root.IsNull())
        return config;
    if (!root.IsMap())
        refuse(QStringLiteral("give tls_server_config, basic_auth_users, "
                              "http_server_config and rate_limit as keys"));
    onlyKeys(root, QString(),
             { "tls_server_config", "basic_auth_users", "http_server_config", "rate_limit" });
    if (const YAML::Node tls = root["tls_server_config"]; tls && !tls.IsNull()) {
        if (!tls.IsMap())
            refuse(QStringLiteral("tls_server_config: give cert_file, key_file and so on"));
        config.tls = TlsReader(tls, base).read();
    }
    if (const YAML::Node section = root["basic_auth_users"]; section && !section.IsNull())
        config.users = users(section);
    if (const YAML::Node section = root["http_server_config"]; section && !section.IsNull())
        config.headers = headers(section);
    if (const YAML::Node section = root["rate_limit"]; section && !section.IsNull())
        config.rateLimit = rateLimit(section);
    // Browsers take Strict-Transport-Security only over TLS, and a server may send it only
    // there (RFC 6797).
    if (!config.tls)
        config.headers.removeIf(
                [](const auto &header) { return header.first == "Strict-Transport-Security"; });
    return config;
}

} // namespace

std::variant<WebConfig, QString> loadWebConfig(const QString &path)
{
    // One line, whatever the file holds: a name quoted from it may hold a line break.
    auto fault = [&](const QString &what) {
        QString line = QStringLiteral("%1: %2").arg(path, what);
        std::replace_if(
                line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x20; }, QChar('?'));
        return line;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fault(file.errorString());
    try {
        // Paths in the file are taken from its folder, as the Prometheus exporters do.
        return read(YAML::Load(file.readAll().toStdString()), QFileInfo(path).absoluteDir());
    } catch (const YAML::Exception &error) {
        return fault(QStringLiteral("line %1, column %2: %3")
                             .arg(error.mark.line + 1)
                             .arg(error.mark.column + 1)
                             .arg(text(error.msg)));
    } catch (const Refusal &refusal) {
        return fault(refusal.text);
    }
}
