#pragma once

#include "timeshare.h"
#include "workerthread.h"

#include <QByteArray>
#include <QHash>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Checks basic auth against bcrypt hashes with the system's crypt. bcrypt is slow on
// purpose (tens of milliseconds), and a scraper sends the same password every few
// seconds: the last password that matched a user's hash is remembered, as a digest, so
// that only new or wrong passwords pay for bcrypt.
//
// bcrypt runs on a thread of its own, one check after the other, so that no answer waits
// for another client's check. Wrong passwords are never remembered: a client sending them
// over and over would keep that thread busy for good. So bcrypt gets at most a quarter of
// the time, with a second in reserve for a burst; a check beyond that is put off instead
// of done.
class PasswordCheck
{
public:
    enum class Verdict { Accepted, Refused, PutOff };
    using Done = std::function<void(Verdict)>;

    static constexpr qint64 CryptReserveMs = 1000;
    static constexpr int CryptShareDivisor = 4;

    // Whether crypt in this build knows bcrypt ($2a$, $2b$ and $2y$ hashes).
    static bool available();

    explicit PasswordCheck(QHash<QByteArray, QByteArray> hashes);
    ~PasswordCheck();

    // The verdict at once for a remembered password, or when bcrypt has used up its share;
    // otherwise nothing, and `done` gets it on this thread once bcrypt has run (unless the
    // check goes first).
    std::optional<Verdict> check(const QByteArray &user, const QByteArray &password, Done done);

private:
    struct Crypt;
    struct Pending
    {
        QByteArray user;
        QByteArray password;
        Done done;
    };

    void checkNext();
    void checked(bool matched, qint64 tookNs);

    QHash<QByteArray, QByteArray> m_hashes;
    QHash<QByteArray, QByteArray> m_matched; // user to the digest of the last good password
    TimeShare m_share { CryptShareDivisor, CryptReserveMs * 1000000 };
    std::deque<Pending> m_pending;
    std::optional<Pending> m_checking; // the one bcrypt works on
    // Used on the worker alone, one check at a time.
    std::shared_ptr<Crypt> m_crypt;
    // Last, so that it goes first: no job of it runs once the rest is gone.
    std::unique_ptr<WorkerThread> m_worker;
};
