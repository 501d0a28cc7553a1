#pragma once

#include "prerequisite.h"

#include <QByteArray>

#ifdef TALVEX_HAVE_LIBCRYPT
#include <crypt.h>
#endif

// Whether this build can make and check bcrypt hashes: it needs the system's crypt.
inline constexpr bool HaveCrypt =
#ifdef TALVEX_HAVE_LIBCRYPT
        true;
#else
        false;
#endif

// A bcrypt hash of `password`, made by the system's crypt as htpasswd makes one; `cost`
// is the logarithm of its rounds, `prefix` its variant ($2a$, $2b$ or $2y$). Empty
// without crypt.
inline QByteArray bcryptHash(const QByteArray &password, int cost = 5, const char *prefix = "$2b$")
{
#ifdef TALVEX_HAVE_LIBCRYPT
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_data data {};
    if (!crypt_gensalt_rn(prefix, cost, nullptr, 0, salt, sizeof salt))
        return {};
    const char *hash = crypt_rn(password.constData(), salt, &data, int(sizeof data));
    return hash ? QByteArray(hash) : QByteArray();
#else
    Q_UNUSED(password)
    Q_UNUSED(cost)
    Q_UNUSED(prefix)
    return {};
#endif
}

// For a test that checks passwords: fails it under CI, skips it elsewhere, without crypt.
#define REQUIRE_CRYPT() \
    do { \
        if (!HaveCrypt) \
            MISSING_PREREQUISITE("this build has no crypt for bcrypt hashes (libcrypt-dev)"); \
    } while (false)
