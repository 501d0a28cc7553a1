#include "datagramrelay.h"

#include "exporteroptions.h"

#include <QUdpSocket>

static_assert(OwnAddresses::MaxAnswers > MaxRoutersBound);

DatagramRelay::DatagramRelay(QUdpSocket &socket, quint16 receivePort,
                             const QList<ToolCommandLine::Endpoint> &targets)
    : m_socket(socket), m_receivePort(receivePort)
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
