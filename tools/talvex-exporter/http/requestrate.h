#pragma once

#include <QtGlobal>

// The rate at which the HTTP side takes requests, as a token bucket: it holds at most
// `burst` tokens, gains one every `intervalNs`, and every request taken costs one. The
// bucket starts full. Times are a steady clock's nanoseconds, given by the caller.
class RequestRate
{
public:
    struct Limit
    {
        qint64 intervalNs = 0; // 0: no limit
        int burst = 0;         // at least 1 where intervalNs is set
    };

    // With `limit` from `nowNs`, a full bucket.
    RequestRate(const Limit &limit, qint64 nowNs);

    // Whether a request at `nowNs` is taken; if so, it costs a token.
    bool take(qint64 nowNs);

    // From `nowNs` on with `limit`, keeping the tokens there are, as many as the new burst
    // holds: a reload that only rotates a certificate lets no flood through, and a lower
    // rate holds at once. A limit switched on starts full, as at start.
    void setLimit(const Limit &limit, qint64 nowNs);

private:
    // Refills the bucket for the time since it was last looked at.
    void refill(qint64 nowNs);
    // How long an empty bucket takes to fill.
    qint64 capacityNs() const;

    Limit m_limit;
    // How many nanoseconds of refilling the bucket lacks to be full, at m_atNs.
    qint64 m_lackingNs = 0;
    qint64 m_atNs;
};
