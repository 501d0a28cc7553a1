#include "datagramrelay.h"

#include <QUdpSocket>

DatagramRelay::DatagramRelay(QUdpSocket &socket, quint16 receivePort,
                             const QList<ToolCommandLine::Endpoint> &targets)
    : m_socket(socket), m_receivePort(receivePort), m_tallies(new Tally[size_t(targets.size())])
{
    for (const ToolCommandLine::Endpoint &endpoint : targets) {
        const SystemRoute route = systemRoute(endpoint.address, endpoint.port);
        m_targets.append(Target { endpoint, staysOnThisMachine(endpoint.address, route) });
    }
    if (!m_targets.isEmpty())
        m_ownAddresses.prepare();
}

bool DatagramRelay::cameBack(const QHostAddress &sender, quint16 senderPort)
{
    // Only a datagram from one of these ports can be one of ours or a local target's;
    // the rest, nearly all, need no question.
    bool fromOursIfHere = senderPort == m_receivePort;
    for (const Target &target : std::as_const(m_targets)) {
        if (target.endpoint.port != senderPort)
            continue;
        if (target.endpoint.address == sender)
            return true;
        fromOursIfHere = fromOursIfHere || target.onThisMachine;
    }
    // A datagram sent here comes from whichever of this machine's addresses the system
    // picks, loopback or not, and not necessarily from the one it was sent to.
    return fromOursIfHere && m_ownAddresses.contains(sender);
}

void DatagramRelay::send(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort)
{
    if (m_targets.isEmpty() || cameBack(sender, senderPort))
        return;
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        const Target &target = m_targets.at(i);
        const qint64 written = m_socket.writeDatagram(datagram, target.endpoint.address,
                                                      target.endpoint.port);
        Tally &tally = m_tallies[size_t(i)];
        std::atomic<qint64> &outcome = written == datagram.size() ? tally.sent : tally.failed;
        outcome.fetch_add(1, std::memory_order_relaxed);
    }
}

QList<DatagramRelay::Count> DatagramRelay::counts() const
{
    QList<Count> counts;
    counts.reserve(m_targets.size());
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        const Tally &tally = m_tallies[size_t(i)];
        counts.append({ m_targets.at(i).endpoint, tally.sent.load(std::memory_order_relaxed),
                        tally.failed.load(std::memory_order_relaxed) });
    }
    return counts;
}
