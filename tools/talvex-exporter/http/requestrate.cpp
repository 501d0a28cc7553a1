#include "requestrate.h"

#include <QtNumeric>

#include <limits>

RequestRate::RequestRate(const Limit &limit, qint64 nowNs) : m_limit(limit), m_atNs(nowNs) {}

bool RequestRate::take(qint64 nowNs)
{
    if (m_limit.intervalNs == 0)
        return true;
    refill(nowNs);
    // One token more lacking must still leave the bucket no emptier than empty.
    if (m_lackingNs > capacityNs() - m_limit.intervalNs)
        return false;
    m_lackingNs += m_limit.intervalNs;
    return true;
}

void RequestRate::setLimit(const Limit &limit, qint64 nowNs)
{
    refill(nowNs);
    if (m_limit.intervalNs != 0 && limit.intervalNs != 0) {
        // The tokens there are, in whole and in part.
        const double tokens = m_limit.burst - double(m_lackingNs) / double(m_limit.intervalNs);
        const double kept = qMin(tokens, double(limit.burst));
        const double lacking = (limit.burst - kept) * double(limit.intervalNs);
        m_limit = limit;
        m_lackingNs = qint64(qMin(lacking, double(capacityNs())));
        return;
    }
    m_limit = limit;
    m_lackingNs = 0;
}

void RequestRate::refill(qint64 nowNs)
{
    const qint64 elapsed = nowNs - m_atNs;
    m_atNs = nowNs;
    m_lackingNs = elapsed >= m_lackingNs ? 0 : m_lackingNs - elapsed;
}

qint64 RequestRate::capacityNs() const
{
    qint64 capacity = 0;
    // A bucket that would take longer than 2^63 ns (some 292 years) to fill holds what
    // fills in that time.
    if (qMulOverflow(m_limit.intervalNs, qint64(m_limit.burst), &capacity))
        return std::numeric_limits<qint64>::max();
    return capacity;
}
