#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>

#include <memory>

// Checks basic auth against bcrypt hashes with the system's crypt. bcrypt is slow on
// purpose (tens of milliseconds), and a scraper sends the same password every few
// seconds: the last password that matched a user's hash is remembered, as a digest, so
// that only new or wrong passwords pay for bcrypt.
//
// bcrypt runs on the thread that also receives the datagrams and writes the pages, and
// wrong passwords are never remembered: a client sending them over and over would keep
// that thread busy for good. So bcrypt gets at most a quarter of the time, with a second
// in reserve for a burst; a check beyond that is put off instead of done.
class PasswordCheck
{
public:
    enum class Verdict { Accepted, Refused, PutOff };

    static constexpr qint64 CryptReserveMs = 1000;
    static constexpr int CryptShareDivisor = 4;

    // Whether crypt in this build knows bcrypt ($2a$, $2b$ and $2y$ hashes).
    static bool available();

    explicit PasswordCheck(QHash<QByteArray, QByteArray> hashes);
    ~PasswordCheck();

    Verdict check(const QByteArray &user, const QByteArray &password);

private:
    struct Crypt;

    bool cryptAllowed();
    bool matches(const QByteArray &password, const QByteArray &hash);

    QHash<QByteArray, QByteArray> m_hashes;
    QHash<QByteArray, QByteArray> m_matched; // user to the digest of the last good password
    std::unique_ptr<Crypt> m_crypt;
    QElapsedTimer m_clock;
    qint64 m_refilledNs = 0;
    qint64 m_allowanceNs = CryptReserveMs * 1000000;
};
