#include "datagramrelay.h"

DatagramRelay::DatagramRelay(const QList<ToolCommandLine::Endpoint> &targets)
{
    for (const ToolCommandLine::Endpoint &endpoint : targets)
        m_targets.append(Target { endpoint });
}

void DatagramRelay::send(const QByteArray &datagram)
{
    for (Target &target : m_targets) {
        const qint64 written =
                m_socket.writeDatagram(datagram, target.endpoint.address, target.endpoint.port);
        if (written == datagram.size())
            ++target.sent;
        else
            ++target.failed;
    }
}
