#pragma once

#include <QRandomGenerator>

// The connection of the flaky router: up for a minute or two, then down. Most outages last
// seconds; every third one lasts about two minutes, long enough for an alert that waits a
// minute and the scrapes and evaluations before it. The first outage is a long one, so
// that a demo shows that alert within minutes of its start.
class FlakyConnection
{
public:
    explicit FlakyConnection(quint32 seed);

    bool connected() const { return m_connected; }

    // Moves the simulated clock on; a step longer than a spell may pass several changes.
    void advance(int milliseconds);

private:
    qint64 nextSpellMs();

    QRandomGenerator m_random;
    bool m_connected = true;
    int m_outages = 0;
    qint64 m_spellLeftMs = 0;
};
