#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <variant>

// TLS and basic auth for the HTTP side, read from a file in the format of the Prometheus
// exporters' web configuration (tls_server_config, basic_auth_users).
struct WebConfig
{
    // client_auth_type: whether clients must show a certificate, and whether it must be
    // signed by one of client_ca_file's authorities.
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
        QByteArray clientCaPem; // empty: no client certificate is asked for
        ClientAuth clientAuth = ClientAuth::NoClientCert;
        // GnuTLS's priority string, naming the protocol versions allowed.
        QByteArray priorities;
    };

    std::optional<Tls> tls;
    // User name to bcrypt hash; empty: no password asked for.
    QHash<QByteArray, QByteArray> users;
};

// Reads and checks the file: its configuration, or what is wrong with it in one line that
// names the file.
std::variant<WebConfig, QString> loadWebConfig(const QString &path);
