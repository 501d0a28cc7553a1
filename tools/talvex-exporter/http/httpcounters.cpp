#include "httpcounters.h"

#include <QDateTime>

HttpCounters::HttpCounters()
{
    m_figures.lastReadSuccessMs = QDateTime::currentMSecsSinceEpoch();
}

void HttpCounters::expect(const QByteArray &pathLabel, int code)
{
    std::lock_guard lock(m_lock);
    m_figures.answered.try_emplace({ pathLabel, code }, 0);
}

void HttpCounters::answered(const QByteArray &pathLabel, int code)
{
    std::lock_guard lock(m_lock);
    ++m_figures.answered[{ pathLabel, code }];
    ++m_changes;
    ++m_answers[pathLabel];
}

void HttpCounters::refused(Refusal reason)
{
    count(m_figures.refused[size_t(reason)]);
}

void HttpCounters::setInFlight(qint64 requests)
{
    std::lock_guard lock(m_lock);
    m_figures.inFlight = requests;
}

void HttpCounters::passwordFailed()
{
    count(m_figures.passwordFailures);
}

void HttpCounters::webConfigRead(bool successful)
{
    std::lock_guard lock(m_lock);
    m_figures.lastReadSuccessful = successful;
    if (successful)
        m_figures.lastReadSuccessMs = QDateTime::currentMSecsSinceEpoch();
    ++m_changes;
}

void HttpCounters::connectionRefused(ConnectionRefusal reason)
{
    count(m_figures.connectionsRefused[size_t(reason)]);
}

void HttpCounters::connectionCut(Deadline deadline)
{
    count(m_figures.connectionsCut[size_t(deadline)]);
}

void HttpCounters::handshakeFailed(HandshakeFailure reason)
{
    count(m_figures.handshakesFailed[size_t(reason)]);
}

void HttpCounters::count(quint64 &counter)
{
    std::lock_guard lock(m_lock);
    ++counter;
    ++m_changes;
}

HttpCounters::Figures HttpCounters::figures() const
{
    std::lock_guard lock(m_lock);
    return m_figures;
}

quint64 HttpCounters::changesBesides(const QByteArray &besides) const
{
    std::lock_guard lock(m_lock);
    const auto own = m_answers.find(besides);
    return m_changes - (own == m_answers.end() ? 0 : own->second);
}
