#include "datagramrelay.h"

#include "systemroute.h"

#include <QUdpSocket>

DatagramRelay::DatagramRelay(QUdpSocket &socket, quint16 receivePort,
                             const QList<ToolCommandLine::Endpoint> &targets)
    : m_socket(socket), m_receivePort(receivePort)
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
    for (Target &target : m_targets) {
        const qint64 written =
                m_socket.writeDatagram(datagram, target.endpoint.address, target.endpoint.port);
        if (written == datagram.size())
            ++target.sent;
        else
            ++target.failed;
    }
}
