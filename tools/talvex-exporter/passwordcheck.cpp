#include "passwordcheck.h"

#include <QCryptographicHash>

#include <utility>

#ifdef TALVEX_HAVE_LIBCRYPT
#include <crypt.h>
#endif

namespace {

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Time that tells nothing of where the first difference lies.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= uchar(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray digest(const QByteArray &password)
{
    return QCryptographicHash::hash(password, QCryptographicHash::Sha256);
}

} // namespace

struct PasswordCheck::Crypt
{
#ifdef TALVEX_HAVE_LIBCRYPT
    crypt_data data {};

    bool matches(const QByteArray &password, const QByteArray &hash)
    {
        const char *computed = crypt_rn(password.constData(), hash.constData(), &data,
                                        int(sizeof data));
        return computed && sameBytes(QByteArray(computed), hash);
    }
#else
    bool matches(const QByteArray &, const QByteArray &) { return false; }
#endif
};

bool PasswordCheck::available()
{
#ifdef TALVEX_HAVE_LIBCRYPT
    return true;
#else
    return false;
#endif
}

PasswordCheck::PasswordCheck(QHash<QByteArray, QByteArray> hashes)
    : m_hashes(std::move(hashes)), m_crypt(std::make_unique<Crypt>())
{
}

PasswordCheck::~PasswordCheck() = default;

bool PasswordCheck::accepts(const QByteArray &user, const QByteArray &password)
{
    const auto hash = m_hashes.constFind(user);
    if (hash == m_hashes.cend()) {
        // As slow as a known user's wrong password, so that the time does not tell
        // which user names exist.
        if (!m_hashes.isEmpty())
            m_crypt->matches(password, m_hashes.cbegin().value());
        return false;
    }
    const QByteArray given = digest(password);
    const auto matched = m_matched.constFind(user);
    if (matched != m_matched.cend() && sameBytes(*matched, given))
        return true;
    // A NUL would end the password early for crypt.
    if (password.contains('\0') || !m_crypt->matches(password, *hash))
        return false;
    m_matched.insert(user, given);
    return true;
}
