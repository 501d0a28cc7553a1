#include "tlscredentials.h"

TlsCredentials::TlsCredentials()
{
    gnutls_certificate_allocate_credentials(&m_credentials);
}

TlsCredentials::~TlsCredentials()
{
    gnutls_certificate_free_credentials(m_credentials);
}

void TlsCredentials::askClients(gnutls_certificate_request_t request, bool nameAuthorities)
{
    m_request = request;
    m_nameAuthorities = nameAuthorities;
}

void TlsCredentials::applyTo(gnutls_session_t session) const
{
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, m_credentials);
    gnutls_certificate_server_set_request(session, m_request);
    if (!m_nameAuthorities)
        gnutls_certificate_send_x509_rdn_sequence(session, 1);
}
