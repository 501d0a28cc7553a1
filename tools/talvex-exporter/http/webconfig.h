#pragma once

#include "requestrate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

class TlsCredentials;

// TLS, basic auth, the headers of every answer and the rate of requests for the HTTP side,
// read from a file in the format of the Prometheus exporters' web configuration
// (tls_server_config, basic_auth_users, http_server_config, rate_limit).
struct WebConfig
{
    // client_auth_type: whether clients must show a certificate, and whether it must be
    // signed by one of client_ca_file's authorities (without client_ca_file: of the
    // system's).
    enum class ClientAuth {
        NoClientCert,
        RequestClientCert,
        RequireAnyClientCert,
        VerifyClientCertIfGiven,
        RequireAndVerifyClientCert,
    };

    struct Tls
    {
        QByteArray certificatePem; // the server's certificate, then its chain
        QByteArray keyPem;
        QByteArray clientCaPem; // empty: the system's authorities, where verified
        ClientAuth clientAuth = ClientAuth::NoClientCert;
        // client_allowed_sans: a certificate must name one of these; empty: any will do.
        QSet<QString> clientNames;
        // GnuTLS's priority strings: the one every session starts with, and those for a
        // session that settles on TLS 1.2, or on 1.0 or 1.1 (empty: the first serves).
        QByteArray priorities;
        QByteArray tls12Priorities;
        QByteArray tls10Priorities;
        // All of the above that GnuTLS takes, for every session.
        std::shared_ptr<const TlsCredentials> credentials;
    };

    std::optional<Tls> tls;
    // User name to bcrypt hash; empty: no password asked for.
    QHash<QByteArray, QByteArray> users;
    // http_server_config's headers, name and value, for every answer; each takes the
    // place of a page's own header of that name.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // What the headers may take together, names and values: each connection's memory
    // is made larger by theirs.
    static constexpr int MaxHeaderBytes = 8 * 1024;
    // rate_limit: the most requests taken, of every client together; none by default.
    RequestRate::Limit rateLimit;
};

// Reads and checks the file: its configuration, or what is wrong with it in one line that
// names the file.
std::variant<WebConfig, QString> loadWebConfig(const QString &path);
