#include "tlshandshake.h"

#include <gnutls/gnutls.h>

#ifdef Q_OS_LINUX
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

// Whether the peer sent any data on `socket`, where the system tells (its end of the
// connection counts as none); elsewhere it is taken to have.
bool clientSpoke([[maybe_unused]] qintptr socket)
{
#ifdef Q_OS_LINUX
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(int(socket), IPPROTO_TCP, TCP_INFO, &info, &length) == 0
        && length >= offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in)
        return info.tcpi_data_segs_in > 0;
#endif
    return true;
}

} // namespace

void TlsHandshake::step(unsigned type, bool incoming, bool before)
{
    if (m_stage == Stage::Done)
        return;
    if (!incoming) {
        if (type == GNUTLS_HANDSHAKE_SERVER_HELLO && m_stage < Stage::Negotiated)
            m_stage = Stage::Negotiated;
        return;
    }
    // GnuTLS reads the client's hello between the hooks, and every other message after
    // both: the client's certificate, or its proof of the key, is being checked until
    // the next message comes.
    switch (type) {
    case GNUTLS_HANDSHAKE_CLIENT_HELLO:
    case GNUTLS_HANDSHAKE_CLIENT_HELLO_V2:
        // A second hello, after a retry request, keeps the version already agreed on.
        if (before && m_stage == Stage::Silent)
            m_stage = Stage::Hello;
        break;
    case GNUTLS_HANDSHAKE_CERTIFICATE_PKT:
    case GNUTLS_HANDSHAKE_CERTIFICATE_VERIFY:
        m_stage = Stage::ClientCertificate;
        break;
    case GNUTLS_HANDSHAKE_FINISHED:
        m_stage = Stage::Done;
        break;
    default:
        if (m_stage == Stage::ClientCertificate)
            m_stage = Stage::Negotiated;
        break;
    }
}

void TlsHandshake::versionAgreed()
{
    if (m_stage < Stage::VersionAgreed)
        m_stage = Stage::VersionAgreed;
}

std::optional<TlsHandshake::Failure> TlsHandshake::failure(qintptr socket) const
{
    switch (m_stage) {
    case Stage::Hello:
        return Failure::ProtocolVersion;
    case Stage::VersionAgreed:
        return Failure::NoSharedSuite;
    case Stage::ClientCertificate:
        return Failure::ClientCertificate;
    case Stage::Silent:
        return clientSpoke(socket) ? std::optional(Failure::Other) : std::nullopt;
    case Stage::Negotiated:
        return Failure::Other;
    case Stage::Done:
        break;
    }
    return std::nullopt;
}
