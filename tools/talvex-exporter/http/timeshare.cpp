#include "timeshare.h"

TimeShare::TimeShare(int divisor, qint64 reserveNs)
    : m_divisor(divisor), m_reserveNs(reserveNs), m_allowanceNs(reserveNs)
{
    m_clock.start();
}

bool TimeShare::allows(qint64 promisedNs)
{
    refill();
    return m_allowanceNs > promisedNs;
}

void TimeShare::spend(qint64 ns)
{
    refill();
    m_allowanceNs -= ns;
}

void TimeShare::refill()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_allowanceNs = qMin(m_reserveNs, m_allowanceNs + (now - m_refilledNs) / m_divisor);
    m_refilledNs = now;
}
