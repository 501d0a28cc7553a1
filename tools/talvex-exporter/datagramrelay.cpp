#include "datagramrelay.h"

#include "systemroute.h"

#include <QUdpSocket>

DatagramRelay::DatagramRelay(QUdpSocket &socket, quint16 receivePort,
                             const QList<ToolCommandLine::Endpoint> &targets)
    : m_socket(socket), m_receivePort(receivePort), m_tallies(new Tally[size_t(targets.size())])
{
    for (const ToolCommandLine::Endpoint &endpoint : targets) {
        const SystemRoute route = systemRoute(endpoint.address, endpoint.port);
        if (!route.source.isNull())
            m_ownSources.insert(route.source.toIPv4Address());
        m_targets.append(Target { endpoint, staysOnThisMachine(endpoint.address, route) });
    }
}

bool DatagramRelay::onThisMachine(const QHostAddress &address) const
{
    return address.isLoopback() || m_ownSources.contains(address.toIPv4Address());
}

bool DatagramRelay::cameBack(const QHostAddress &sender, quint16 senderPort) const
{
    // Every loopback address is this machine, and the system may send to one from another.
    const bool fromHere = onThisMachine(sender);
    if (fromHere && senderPort == m_receivePort)
        return true;
    for (const Target &target : m_targets) {
        if (target.endpoint.port == senderPort
            && (target.endpoint.address == sender || (target.onThisMachine && fromHere)))
            return true;
    }
    return false;
}

void DatagramRelay::send(const QByteArray &datagram, const QHostAddress &sender,
                         quint16 senderPort)
{
    if (m_targets.isEmpty() || cameBack(sender, senderPort))
        return;
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        const Target &target = m_targets.at(i);
        const qint64 written =
                m_socket.writeDatagram(datagram, target.endpoint.address, target.endpoint.port);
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
