#include "httpcounters.h"

#include <QDateTime>

HttpCounters::HttpCounters()
{
    m_figures.lastReadSuccessMs = QDateTime::currentMSecsSinceEpoch();
}

void HttpCounters::answered(const QByteArray &pathLabel, int code)
{
    std::lock_guard lock(m_lock);
    ++m_figures.answered[{ pathLabel, code }];
    ++m_changes;
}

void HttpCounters::refused(Refusal reason)
{
    std::lock_guard lock(m_lock);
    ++m_figures.refused[size_t(reason)];
    ++m_changes;
}

void HttpCounters::setInFlight(qint64 requests)
{
    std::lock_guard lock(m_lock);
    m_figures.inFlight = requests;
    ++m_changes;
}

void HttpCounters::passwordFailed()
{
    std::lock_guard lock(m_lock);
    ++m_figures.passwordFailures;
    ++m_changes;
}

void HttpCounters::webConfigRead(bool successful)
{
    std::lock_guard lock(m_lock);
    m_figures.lastReadSuccessful = successful;
    if (successful)
        m_figures.lastReadSuccessMs = QDateTime::currentMSecsSinceEpoch();
    ++m_changes;
}

HttpCounters::Figures HttpCounters::figures() const
{
    std::lock_guard lock(m_lock);
    return m_figures;
}

quint64 HttpCounters::changes() const
{
    std::lock_guard lock(m_lock);
    return m_changes;
}
