#pragma once

#include <QHostAddress>

// Where the system would send a UDP datagram for an IPv4 address, asked of its routing
// table without sending anything and without listing interfaces: that needs a netlink
// socket, which the service's sandbox forbids, and an empty list would let anything pass.
struct SystemRoute
{
    enum Kind {
        NotAsked,    // this system offers no way to ask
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
