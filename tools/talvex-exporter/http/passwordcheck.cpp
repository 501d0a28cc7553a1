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
    bool matches(const QByteArray &, const QByteArray &)
    {
        return false;
    }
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
    m_clock.start();
}

PasswordCheck::~PasswordCheck() = default;

PasswordCheck::Verdict PasswordCheck::check(const QByteArray &user, const QByteArray &password)
{
    const auto hash = m_hashes.constFind(user);
    const QByteArray given = digest(password);
    if (hash != m_hashes.cend()) {
        const auto matched = m_matched.constFind(user);
        if (matched != m_matched.cend() && sameBytes(*matched, given))
            return Verdict::Accepted;
    }
    if (!cryptAllowed())
        return Verdict::PutOff;
    if (hash == m_hashes.cend()) {
        // As slow as a known user's wrong password, so that the time does not tell
        // which user names exist.
        if (!m_hashes.isEmpty())
            matches(password, m_hashes.cbegin().value());
        return Verdict::Refused;
    }
    if (!matches(password, *hash))
        return Verdict::Refused;
    m_matched.insert(user, given);
    return Verdict::Accepted;
}

bool PasswordCheck::cryptAllowed()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_allowanceNs = qMin(CryptReserveMs * 1000000,
                         m_allowanceNs + (now - m_refilledNs) / CryptShareDivisor);
    m_refilledNs = now;
    return m_allowanceNs > 0;
}

bool PasswordCheck::matches(const QByteArray &password, const QByteArray &hash)
{
    const qint64 start = m_clock.nsecsElapsed();
    // A NUL would end the password early for crypt.
    const bool matched = !password.contains('\0') && m_crypt->matches(password, hash);
    m_allowanceNs -= m_clock.nsecsElapsed() - start;
    return matched;
}
