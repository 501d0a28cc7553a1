#include "webconfig.h"

#include "passwordcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gnutls/gnutls.h>
#include <yaml-cpp/yaml.h>

#include <initializer_list>
#include <memory>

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

// Keys of the format that this exporter does not implement, told apart from misspellings.
const QStringList &unsupportedKeys()
{
    static const QStringList keys { "http_server_config", "cert",  "key",
                                    "cipher_suites",      "curve_preferences",
                                    "prefer_server_cipher_suites", "client_allowed_sans" };
    return keys;
}

void onlyKeys(const YAML::Node &map, const QString &where, std::initializer_list<const char *> known)
{
    for (const auto &entry : map) {
        const QString key = text(entry.first.as<std::string>());
        if (std::find(known.begin(), known.end(), key) != known.end())
            continue;
        if (unsupportedKeys().contains(key))
            refuse(QStringLiteral("%1'%2' is not supported by talvex-exporter").arg(where, key));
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

class TlsReader
{
public:
    TlsReader(const YAML::Node &section, const QDir &base) : m_section(section), m_base(base) { }

    std::optional<WebConfig::Tls> read()
    {
        onlyKeys(m_section, QStringLiteral("tls_server_config: "),
                 { "cert_file", "key_file", "client_auth_type", "client_ca_file", "min_version",
                   "max_version" });
        const QString certFile = scalar(m_section, "cert_file");
        const QString keyFile = scalar(m_section, "key_file");
        if (certFile.isEmpty() && keyFile.isEmpty()) {
            if (m_section.size() > 0)
                refuse(QStringLiteral("tls_server_config: missing cert_file and key_file"));
            return std::nullopt;
        }
        if (certFile.isEmpty() || keyFile.isEmpty())
            refuse(QStringLiteral("tls_server_config: missing %1")
                           .arg(certFile.isEmpty() ? "cert_file" : "key_file"));
        WebConfig::Tls tls;
        tls.certificatePem = contents("cert_file", certFile);
        tls.keyPem = contents("key_file", keyFile);
        tls.clientAuth = clientAuth();
        const QString caFile = scalar(m_section, "client_ca_file");
        if (!caFile.isEmpty())
            tls.clientCaPem = contents("client_ca_file", caFile);
        checkClientAuth(tls);
        tls.priorities = priorities();
        checkWithGnuTls(tls);
        return tls;
    }

private:
    // The file's contents, NUL-terminated for libmicrohttpd, which takes them as a C
    // string: it would read a file with a NUL in it only up to there.
    QByteArray contents(const char *key, const QString &name)
    {
        QFile file(m_base.absoluteFilePath(name));
        if (!file.open(QIODevice::ReadOnly))
            refuse(QStringLiteral("%1 '%2': %3").arg(QLatin1String(key), file.fileName(),
                                                      file.errorString()));
        const QByteArray pem = file.readAll();
        if (pem.contains('\0'))
            refuse(QStringLiteral("%1 '%2': holds a NUL byte, which PEM text never has")
                           .arg(QLatin1String(key), file.fileName()));
        return pem;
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

    static void checkClientAuth(const WebConfig::Tls &tls)
    {
        using Auth = WebConfig::ClientAuth;
        // libmicrohttpd asks for a client certificate only with authorities to trust:
        // without them, RequestClientCert would ask for none.
        const bool needsCa = tls.clientAuth != Auth::NoClientCert;
        if (needsCa && tls.clientCaPem.isEmpty())
            refuse(QStringLiteral("client_auth_type: asking for client certificates needs "
                                  "client_ca_file"));
        if (tls.clientAuth == Auth::NoClientCert && !tls.clientCaPem.isEmpty())
            refuse(QStringLiteral("client_ca_file is given, but client_auth_type asks for no "
                                  "client certificate"));
    }

    QByteArray priorities()
    {
        static const QStringList versions { "TLS10", "TLS11", "TLS12", "TLS13" };
        auto version = [&](const char *key, const QString &fallback) {
            const QString given = scalar(m_section, key);
            const qsizetype index = versions.indexOf(given.isEmpty() ? fallback : given);
            if (index < 0)
                refuse(QStringLiteral("%1: '%2' is none of %3")
                               .arg(QLatin1String(key), given, versions.join(", ")));
            return index;
        };
        const qsizetype lowest = version("min_version", QStringLiteral("TLS12"));
        const qsizetype highest = version("max_version", QStringLiteral("TLS13"));
        if (lowest > highest)
            refuse(QStringLiteral("min_version is above max_version"));
        QByteArray priorities = "NORMAL:-VERS-TLS-ALL";
        for (qsizetype v = highest; v >= lowest; --v)
            priorities += ":+VERS-TLS1." + QByteArray::number(v);
        return priorities;
    }

    // libmicrohttpd would only say that it does not start; GnuTLS says why.
    static void checkWithGnuTls(const WebConfig::Tls &tls)
    {
        gnutls_certificate_credentials_t credentials = nullptr;
        gnutls_certificate_allocate_credentials(&credentials);
        const std::unique_ptr<gnutls_certificate_credentials_st,
                              decltype(&gnutls_certificate_free_credentials)>
                owner(credentials, &gnutls_certificate_free_credentials);
        auto datum = [](const QByteArray &pem) {
            return gnutls_datum_t { reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                                    unsigned(pem.size()) };
        };
        const gnutls_datum_t certificate = datum(tls.certificatePem);
        const gnutls_datum_t key = datum(tls.keyPem);
        const int loaded = gnutls_certificate_set_x509_key_mem(credentials, &certificate, &key,
                                                               GNUTLS_X509_FMT_PEM);
        if (loaded < 0)
            refuse(QStringLiteral("cert_file and key_file: %1")
                           .arg(QLatin1String(gnutls_strerror(loaded))));
        if (!tls.clientCaPem.isEmpty()) {
            const gnutls_datum_t authorities = datum(tls.clientCaPem);
            const int count = gnutls_certificate_set_x509_trust_mem(credentials, &authorities,
                                                                    GNUTLS_X509_FMT_PEM);
            if (count <= 0)
                refuse(QStringLiteral("client_ca_file: %1")
                               .arg(count < 0 ? QLatin1String(gnutls_strerror(count))
                                              : QLatin1String("no certificate in it")));
        }
        gnutls_priority_t priority = nullptr;
        const int parsed = gnutls_priority_init(&priority, tls.priorities.constData(), nullptr);
        if (parsed < 0)
            refuse(QStringLiteral("min_version and max_version: %1")
                           .arg(QLatin1String(gnutls_strerror(parsed))));
        gnutls_priority_deinit(priority);
    }

    YAML::Node m_section;
    QDir m_base;
};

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

WebConfig read(const YAML::Node &root, const QDir &base)
{
    WebConfig config;
    if (root.IsNull())
        return config;
    if (!root.IsMap())
        refuse(QStringLiteral("give tls_server_config and basic_auth_users as keys"));
    onlyKeys(root, QString(), { "tls_server_config", "basic_auth_users" });
    if (const YAML::Node tls = root["tls_server_config"]; tls && !tls.IsNull()) {
        if (!tls.IsMap())
            refuse(QStringLiteral("tls_server_config: give cert_file, key_file and so on"));
        config.tls = TlsReader(tls, base).read();
    }
    if (const YAML::Node section = root["basic_auth_users"]; section && !section.IsNull())
        config.users = users(section);
    return config;
}

} // namespace

std::variant<WebConfig, QString> loadWebConfig(const QString &path)
{
    auto fault = [&](const QString &what) { return QStringLiteral("%1: %2").arg(path, what); };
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
