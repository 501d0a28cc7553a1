#pragma once

#include <QByteArray>

#include <crypt.h>

// A bcrypt hash of `password`, made by the system's crypt as htpasswd makes one; `cost`
// is the logarithm of its rounds, `prefix` its variant ($2a$, $2b$ or $2y$).
inline QByteArray bcryptHash(const QByteArray &password, int cost = 5, const char *prefix = "$2b$")
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_data data {};
    if (!crypt_gensalt_rn(prefix, cost, nullptr, 0, salt, sizeof salt))
        return {};
    const char *hash = crypt_rn(password.constData(), salt, &data, int(sizeof data));
    return hash ? QByteArray(hash) : QByteArray();
}
