#include "connectiondeadlines.h"

#include <utility>

ConnectionDeadlines::ConnectionDeadlines(Expired expired, QObject *parent)
    : QObject(parent), m_expired(std::move(expired))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionDeadlines::fire);
}

void ConnectionDeadlines::arm(Key key, int inMs)
{
    disarm(key);
    m_byKey.insert(key, m_queue.emplace(m_clock.elapsed() + inMs, key));
    schedule();
}

void ConnectionDeadlines::disarm(Key key)
{
    const auto found = m_byKey.constFind(key);
    if (found == m_byKey.cend())
        return;
    m_queue.erase(*found);
    m_byKey.erase(found);
}

void ConnectionDeadlines::fire()
{
    const qint64 now = m_clock.elapsed();
    // `expired` may arm or disarm others, so each one due is taken off before it is told.
    while (!m_queue.empty() && m_queue.begin()->first <= now) {
        const Key key = m_queue.begin()->second;
        disarm(key);
        m_expired(key);
    }
    schedule();
}

void ConnectionDeadlines::schedule()
{
    if (m_queue.empty()) {
        m_timer.stop();
        return;
    }
    const qint64 wait = qMax<qint64>(0, m_queue.begin()->first - m_clock.elapsed());
    if (!m_timer.isActive() || m_timer.remainingTime() > wait)
        m_timer.start(int(wait));
}
