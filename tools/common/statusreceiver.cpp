#include "statusreceiver.h"

#include "nobroadcast.h"
#include "socketdrops.h"

#include <QVariant>

namespace {

// The system's default of about 200 KiB holds some 250 datagrams: less than a burst from
// as many routers starting at once. The system grants at most its own limit (on Linux,
// twice net.core.rmem_max).
constexpr int ReceiveBufferBytes = 2 * 1024 * 1024;

} // namespace

StatusReceiver::StatusReceiver(BatchLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &StatusReceiver::readBatch);
}

bool StatusReceiver::listen(quint16 port)
{
    if (!m_socket.bind(QHostAddress::AnyIPv4, port))
        return false;
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    forbidBroadcasts(m_socket);
    return true;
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
