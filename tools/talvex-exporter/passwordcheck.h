#pragma once

#include <QByteArray>
#include <QHash>

#include <memory>

// Checks basic auth against bcrypt hashes with the system's crypt. bcrypt is slow on
// purpose (tens of milliseconds), and a scraper sends the same password every few
// seconds: the last password that matched a user's hash is remembered, as a digest, so
// that only new or wrong passwords pay for bcrypt.
class PasswordCheck
{
public:
    // Whether crypt in this build knows bcrypt ($2b$ and $2y$ hashes).
    static bool available();

    explicit PasswordCheck(QHash<QByteArray, QByteArray> hashes);
    ~PasswordCheck();

    bool accepts(const QByteArray &user, const QByteArray &password);

private:
    struct Crypt;

    QHash<QByteArray, QByteArray> m_hashes;
    QHash<QByteArray, QByteArray> m_matched; // user to the digest of the last good password
    std::unique_ptr<Crypt> m_crypt;
};
