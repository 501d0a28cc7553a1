#pragma once

#include "httpcounters.h"

#include <QtGlobal>

#include <optional>

// How far one connection's TLS handshake got, told step by step by GnuTLS's hooks, and so
// why it failed if the connection ends before it is done: libmicrohttpd runs the
// handshake itself and tells every failure in the same words, without GnuTLS's reason.
class TlsHandshake
{
public:
    using Failure = HttpCounters::HandshakeFailure;

    // A handshake message that GnuTLS is about to take or send (`before`), or has; its
    // type is GnuTLS's gnutls_handshake_description_t.
    void step(unsigned type, bool incoming, bool before);
    // GnuTLS took the client's hello far enough to agree on the version.
    void versionAgreed();
    // The server cuts the connection itself, at a deadline: however far the handshake
    // got, it did not fail.
    void closedByServer() { m_stage = Stage::Done; }

    // Why the handshake failed, for the connection on `socket` ending before it is done;
    // nothing when the client never sent a byte (a port check, which tries no handshake).
    std::optional<Failure> failure(qintptr socket) const;

private:
    enum class Stage {
        Silent,            // no whole handshake message yet: garbage, or plain HTTP
        Hello,             // the client's hello read, the version not agreed on
        VersionAgreed,     // the suite, curve and signature being chosen
        Negotiated,        // the server's hello sent: keys, certificates, Finished
        ClientCertificate, // the client's certificate, or its proof of the key, being checked
        Done,              // the client's Finished taken, or the connection cut
    };

    Stage m_stage = Stage::Silent;
};
