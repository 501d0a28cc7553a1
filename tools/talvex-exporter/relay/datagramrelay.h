#pragma once

#include "commandline.h"
#include "systemroute.h"

#include <QList>

#include <atomic>
#include <memory>

class QUdpSocket;

// Sends datagrams on, unchanged, to a fixed list of receivers, so that one always-on
// machine can feed the window on other desktops. Sending never waits: a datagram that
// the system does not take at once is counted as failed and dropped. "Sent" means handed
// to the system, which may still lose it on the way: UDP tells the sender nothing.
//
// It sends from the socket that receives, so that a datagram it forwards comes from the
// exporter's own UDP port. A datagram that came from a target's port, or from this
// exporter itself, is not sent on: two exporters forwarding to each other would pass it
// back and forth for ever. A target on this machine may send from any of its addresses,
// whichever the target was given as, so for a datagram from the port of such a target,
// or from this exporter's own port, the routing table tells whether the sender is this
// machine.
//
// It sends on the thread that receives, and only there; its counts may be read from any
// thread.
class DatagramRelay
{
public:
    struct Target
    {
        ToolCommandLine::Endpoint endpoint;
        bool onThisMachine = false;
    };

    // What was sent to one target so far.
    struct Count
    {
        ToolCommandLine::Endpoint endpoint;
        qint64 sent = 0;
        qint64 failed = 0;
    };

    DatagramRelay(QUdpSocket &socket, quint16 receivePort,
                  const QList<ToolCommandLine::Endpoint> &targets);

    // Sends `datagram`, which came from `sender`:`senderPort`, to every target.
    void send(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort);

    // Target by target, in the order given.
    QList<Count> counts() const;

    // How often the routing table has been asked about a sender.
    qint64 sendersAsked() const { return m_ownAddresses.asked(); }

private:
    struct Tally
    {
        std::atomic<qint64> sent { 0 };
        std::atomic<qint64> failed { 0 };
    };

    bool cameBack(const QHostAddress &sender, quint16 senderPort);

    QUdpSocket &m_socket;
    quint16 m_receivePort;
    QList<Target> m_targets;
    // Beside the targets, one per target: counters cannot live in a list that copies.
    std::unique_ptr<Tally[]> m_tallies;
    OwnAddresses m_ownAddresses;
};
