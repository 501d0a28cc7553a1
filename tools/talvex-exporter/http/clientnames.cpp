#include "clientnames.h"

#include <QHostAddress>
#include <QtEndian>

#include <gnutls/x509-ext.h>
#include <gnutls/x509.h>

#include <memory>
#include <type_traits>

namespace {

struct GnuTlsFree
{
    void operator()(unsigned char *data) const { gnutls_free(data); }
};

// An IP address as written: IPv4 dotted, also where the certificate holds it as IPv6
// mapped, IPv6 in its short form.
QString addressText(const gnutls_datum_t &raw)
{
    if (raw.size == 4)
        return QHostAddress(qFromBigEndian<quint32>(raw.data)).toString();
    if (raw.size != 16)
        return {};
    Q_IPV6ADDR bytes;
    std::copy(raw.data, raw.data + 16, bytes.c);
    const QHostAddress address(bytes);
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

bool certificateNamesOneOf(const QByteArray &certificate, const QSet<QString> &allowed)
{
    gnutls_x509_crt_t parsed = nullptr;
    if (gnutls_x509_crt_init(&parsed) < 0)
        return false;
    const std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, decltype(&gnutls_x509_crt_deinit)>
            crtOwner(parsed, &gnutls_x509_crt_deinit);
    const gnutls_datum_t der { reinterpret_cast<unsigned char *>(
                                       const_cast<char *>(certificate.data())),
                               unsigned(certificate.size()) };
    if (gnutls_x509_crt_import(parsed, &der, GNUTLS_X509_FMT_DER) < 0)
        return false;

    // The extension read once and its names taken by index: asking the certificate for
    // its n-th name walks the names before it every time, which a client could make long.
    gnutls_datum_t extension { nullptr, 0 };
    if (gnutls_x509_crt_get_extension_by_oid2(parsed, GNUTLS_X509EXT_OID_SAN, 0, &extension, nullptr)
        < 0)
        return false;
    const std::unique_ptr<unsigned char, GnuTlsFree> extensionOwner(extension.data);
    gnutls_subject_alt_names_t names = nullptr;
    if (gnutls_subject_alt_names_init(&names) < 0)
        return false;
    const std::unique_ptr<std::remove_pointer_t<gnutls_subject_alt_names_t>,
                          decltype(&gnutls_subject_alt_names_deinit)>
            namesOwner(names, &gnutls_subject_alt_names_deinit);
    if (gnutls_x509_ext_import_subject_alt_names(&extension, names, 0) < 0)
        return false;

    for (unsigned index = 0;; ++index) {
        unsigned type = 0;
        gnutls_datum_t value { nullptr, 0 };
        if (gnutls_subject_alt_names_get(names, index, &type, &value, nullptr) < 0)
            return false;
        QString text;
        switch (type) {
        case GNUTLS_SAN_DNSNAME:
        case GNUTLS_SAN_RFC822NAME:
        case GNUTLS_SAN_URI:
            text = QString::fromUtf8(reinterpret_cast<const char *>(value.data), int(value.size));
            break;
        case GNUTLS_SAN_IPADDRESS:
            text = addressText(value);
            break;
        default:
            continue;
        }
        if (!text.isEmpty() && allowed.contains(text))
            return true;
    }
}
