#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// client_allowed_sans: whether a client's certificate (DER) gives one of `allowed` as a
// subject alternative name, a DNS name, an IP address, an e-mail address or a URI,
// compared as the exact text, IP addresses in their usual form (192.0.2.1, 2001:db8::1).
bool certificateNamesOneOf(const QByteArray &certificate, const QSet<QString> &allowed);
