#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

#include <optional>

// Where the system would send a UDP datagram for an IPv4 address, asked of its routing
// table without sending anything and without listing interfaces: that needs a netlink
// socket, which the service's sandbox forbids, and an empty list would let anything pass.
struct SystemRoute
{
    enum Kind {
        NotAsked,    // this system offers no way to ask, or asking failed
        NoRoute,     // none now: a datagram would not leave
        Broadcast,   // a broadcast address of a network this machine is on
        ThisMachine, // the datagram would stay on this machine
        Elsewhere,   // another machine
    };

    Kind kind = NotAsked;
    QHostAddress source; // where the datagram would come from, for ThisMachine and Elsewhere
};

SystemRoute systemRoute(const QHostAddress &destination, quint16 port);

// Whether a datagram to `destination` stays on this machine: as `route` says, or where
// the system could not be asked, by the address alone (loopback, or 0.0.0.0).
bool staysOnThisMachine(const QHostAddress &destination, const SystemRoute &route);

// Which IPv4 addresses are this machine's own, asked of the routing table as systemRoute()
// does: the system sends to one of its own addresses from that address itself. Asking
// takes three system calls, so the answers are kept for a while; their number is bounded,
// since whoever asks about senders asks about addresses that anyone may forge.
class OwnAddresses
{
public:
    // Answers are kept this long: this machine's addresses may change while it runs.
    static constexpr qint64 KeepMs = 30000;
    // At most this many answers are kept: more than the routers that an exporter may hold,
    // so that each of them is asked about once per KeepMs at most.
    static constexpr int MaxAnswers = 8192;

    OwnAddresses();
    ~OwnAddresses();
    OwnAddresses(const OwnAddresses &) = delete;
    OwnAddresses &operator=(const OwnAddresses &) = delete;

    // Whether `address` is one of this machine's: a loopback address always is. Where the
    // system cannot be asked at all, no other address is; where asking fails for a while
    // (no descriptor left when the probe was to be made), every address is, unremembered,
    // so that a caller guarding against its own datagrams errs on the safe side.
    bool contains(const QHostAddress &address);

    // Opens the socket that asks, where it is not open yet: at once, so that it is at hand
    // when descriptors run short later. contains() opens it otherwise.
    void prepare();

    // How often the routing table has been asked so far.
    qint64 asked() const { return m_asked; }

private:
    struct Answer
    {
        bool own;
        qint64 askedMs;
    };

    std::optional<bool> ask(const QHostAddress &address);

    // A socket kept open for asking, so that a lack of descriptors later does not stop
    // the answers; -1 where none could be made.
    int m_probe = -1;
    QHash<quint32, Answer> m_answers;
    QElapsedTimer m_clock;
    qint64 m_asked = 0;
};
