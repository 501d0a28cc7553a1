#pragma once

#include "routerhistory.h"
#include "statuslayout.h"

#include <QHash>
#include <QSet>
#include <QSharedData>

#include <array>

class QByteArray;
struct ReceivedDatagram;

// One router heard: its last accepted datagram, kept as sent and decoded only when
// the pages are written, and its short history, so that storing a datagram costs a copy
// and no allocation, unless a snapshot still shares the router.
struct HeardRouter : QSharedData
{
    std::array<char, StatusLayout::DatagramSize> datagram;
    RouterHistory history;
    qint64 lastSeenMs = 0;     // wall clock, since the epoch
    qint64 lastHeardTicks = 0; // monotonic clock of the registry's user, in ms
};

// The routers that the exporter shows, and what it did with every datagram. Anyone can
// send datagrams, so the registry holds at most `maxRouters`, never creates a router
// for a malformed datagram, takes only the listed senders when a list is given, and
// forgets a router that has been silent for longer than `staleAfterMs`.
//
// A copy costs next to nothing: it shares the table and each router with the original.
// A change then copies the table of pointers once, and each router as it is next written,
// one at a time, so that no store has to copy all of them at once.
class RouterRegistry
{
public:
    enum class Outcome { Stored, Rejected, NotAllowed, RouterLimit };

    // A full registry looks for stale routers to make room at most this often, so that a
    // flood of new senders does not walk the whole table for every datagram.
    static constexpr qint64 PruneWhenFullEveryMs = 1000;

    struct Counts
    {
        qint64 accepted = 0;
        qint64 wrongLength = 0;
        qint64 wrongMagic = 0;
        qint64 notAllowed = 0;
        qint64 routerLimit = 0;
        qint64 droppedStale = 0;
    };

    RouterRegistry(int maxRouters, QSet<quint32> allowedSenders, qint64 staleAfterMs);

    // `nowTicks` is a monotonic clock in milliseconds.
    Outcome store(const ReceivedDatagram &datagram, qint64 nowTicks);

    // Forgets the routers silent for longer than the stale time.
    void dropStale(qint64 nowTicks);

    using SharedRouter = QSharedDataPointer<HeardRouter>;

    const QHash<quint32, SharedRouter> &routers() const { return m_routers; }
    int maxRouters() const { return m_maxRouters; }
    const Counts &counts() const { return m_counts; }

private:
    int m_maxRouters;
    QSet<quint32> m_allowed;
    qint64 m_staleAfterMs;
    qint64 m_lastPruneTicks = 0;
    QHash<quint32, SharedRouter> m_routers;
    Counts m_counts;
};
