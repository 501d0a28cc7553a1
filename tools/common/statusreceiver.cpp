#include "statusreceiver.h"

#include "socketdrops.h"

StatusReceiver::StatusReceiver(BatchLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &StatusReceiver::readBatch);
}

bool StatusReceiver::listen(quint16 port)
{
    return m_socket.bind(QHostAddress::AnyIPv4, port);
}

void StatusReceiver::stop()
{
    m_stopped = true;
}

std::optional<qint64> StatusReceiver::systemDrops() const
{
    return systemDropCount(m_socket.socketDescriptor());
}

void StatusReceiver::readBatch()
{
    DatagramBatch batch(m_socket, m_datagram, m_limits);
    while (!m_stopped && batch.readNext()) {
        if (m_datagram.readSize >= 0)
            emit received(m_datagram);
    }
}
