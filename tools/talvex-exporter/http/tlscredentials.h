#pragma once

#include <gnutls/gnutls.h>

// What every TLS session of a web configuration is given: the server's certificate and
// key, the authorities that a client's certificate is verified against, and whether a
// client is asked for one. libmicrohttpd's own credentials hold no authorities but those
// it is handed, and ask a client for a certificate only with them.
class TlsCredentials
{
public:
    TlsCredentials();
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials &) = delete;
    TlsCredentials &operator=(const TlsCredentials &) = delete;

    gnutls_certificate_credentials_t get() const { return m_credentials; }

    // How a client is asked for its certificate, and whether the request names the
    // authorities: not where they are the system's, a hundred names or more.
    void askClients(gnutls_certificate_request_t request, bool nameAuthorities);

    // In place of libmicrohttpd's, before the handshake.
    void applyTo(gnutls_session_t session) const;

private:
    gnutls_certificate_credentials_t m_credentials = nullptr;
    gnutls_certificate_request_t m_request = GNUTLS_CERT_IGNORE;
    bool m_nameAuthorities = true;
};
