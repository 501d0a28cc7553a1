#pragma once

#include <QByteArray>
#include <QStringList>

#include <variant>

// What tls_server_config asks of the handshake, in the web configuration's words: cipher
// suites and curves by their names in Go's crypto/tls, which the format took over.
struct TlsChoices
{
    // TLS 1.<lowest> to TLS 1.<highest>.
    int lowest = 2;
    int highest = 3;
    // cipher_suites, for TLS 1.2 and below; empty: the defaults.
    QStringList cipherSuites;
    // curve_preferences, most wanted first; empty: GnuTLS's groups.
    QStringList curves;
    // prefer_server_cipher_suites: the order above, rather than the client's.
    bool serverPrecedence = true;
};

// The kind of the server's key, which decides the TLS 1.2 key exchanges it can take part in.
enum class ServerKey { Rsa, RsaPss, Ecdsa, Other };

// The same in GnuTLS's priority strings. GnuTLS offers every combination of the key
// exchanges, ciphers and MACs that a string enables, and TLS 1.3 takes its ciphers from
// the same list; so a session is given other priorities once it has settled on a version
// (GnuTLS negotiates the version before it chooses the suite).
struct TlsPriorities
{
    // Every session starts with these; TLS 1.3 sessions keep them.
    QByteArray initial;
    // For a session on TLS 1.2, and on TLS 1.0 or 1.1; empty: initial serves.
    QByteArray tls12;
    QByteArray tls10;
};

// The priorities, or what is wrong with the choices in one line.
std::variant<TlsPriorities, QString> tlsPriorities(const TlsChoices &choices, ServerKey key);
