#include "passwordcheck.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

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
        // A NUL would end the password early for crypt.
        if (password.contains('\0'))
            return false;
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
    : m_hashes(std::move(hashes)), m_crypt(std::make_shared<Crypt>()),
      m_worker(std::make_unique<WorkerThread>("bcrypt"))
{}

PasswordCheck::~PasswordCheck() = default;

std::optional<PasswordCheck::Verdict> PasswordCheck::check(const QByteArray &user,
                                                           const QByteArray &password, Done done)
{
    const auto matched = m_matched.constFind(user);
    if (matched != m_matched.cend() && sameBytes(*matched, digest(password)))
        return Verdict::Accepted;
    if (!m_share.allows())
        return Verdict::PutOff;
    m_pending.push_back({ user, password, std::move(done) });
    checkNext();
    return std::nullopt;
}

void PasswordCheck::checkNext()
{
    while (!m_checking && !m_pending.empty()) {
        Pending pending = std::move(m_pending.front());
        m_pending.pop_front();
        // The share is looked at again as the check's turn comes: the checks before it
        // may have used it up.
        if (!m_share.allows()) {
            pending.done(Verdict::PutOff);
            continue;
        }
        // A user who does not exist costs as much as a known user's wrong password, so
        // that the time does not tell which user names exist.
        const auto known = m_hashes.constFind(pending.user);
        const QByteArray hash = known != m_hashes.cend() ? *known
                                : m_hashes.isEmpty()     ? QByteArray()
                                                         : m_hashes.cbegin().value();
        const bool exists = known != m_hashes.cend();
        m_worker->post([this, crypt = m_crypt, password = pending.password, hash, exists] {
            QElapsedTimer took;
            took.start();
            const bool matched = !hash.isEmpty() && crypt->matches(password, hash) && exists;
            const qint64 tookNs = took.nsecsElapsed();
            return [this, matched, tookNs] { checked(matched, tookNs); };
        });
        m_checking = std::move(pending);
    }
}

void PasswordCheck::checked(bool matched, qint64 tookNs)
{
    const Pending pending = *std::exchange(m_checking, std::nullopt);
    m_share.spend(tookNs);
    if (matched)
        m_matched.insert(pending.user, digest(pending.password));
    pending.done(matched ? Verdict::Accepted : Verdict::Refused);
    checkNext();
}
