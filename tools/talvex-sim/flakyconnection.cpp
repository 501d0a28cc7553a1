#include "flakyconnection.h"

namespace {

struct Spell
{
    int shortestSeconds;
    int longestSeconds;
};

// 90 s connected and 15 s disconnected on average, as the flaky router has always been;
// only the long outages are added.
constexpr Spell Connected { 30, 150 };
constexpr Spell ShortOutage { 1, 30 };
constexpr Spell LongOutage { 100, 160 };
constexpr int LongOutageEvery = 3;

} // namespace

FlakyConnection::FlakyConnection(quint32 seed) : m_random(seed)
{
    m_spellLeftMs = nextSpellMs();
}

void FlakyConnection::advance(int milliseconds)
{
    m_spellLeftMs -= milliseconds;
    while (m_spellLeftMs <= 0) {
        m_connected = !m_connected;
        if (!m_connected)
            ++m_outages;
        m_spellLeftMs += nextSpellMs();
    }
}

qint64 FlakyConnection::nextSpellMs()
{
    // Counted from the first outage, which is long.
    const bool longOutage = (m_outages - 1) % LongOutageEvery == 0;
    const Spell spell = m_connected ? Connected : longOutage ? LongOutage : ShortOutage;
    return m_random.bounded(qint64(spell.shortestSeconds) * 1000,
                            qint64(spell.longestSeconds) * 1000 + 1);
}
