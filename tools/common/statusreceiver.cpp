#include "statusreceiver.h"

#include "nobroadcast.h"
#include "socketdrops.h"

#include <QNetworkProxy>
#include <QVariant>

StatusReceiver::StatusReceiver(BatchLimits limits, QObject *parent)
    : QObject(parent), m_limits(limits)
{
    // A receiver has no proxy to go through; asking the system for one would start a
    // thread of Qt's, and a lookup, for nothing.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QUdpSocket::readyRead, this, &StatusReceiver::readBatch);
}

bool StatusReceiver::listen(quint16 port, int receiveQueueBytes)
{
    if (!m_socket.bind(QHostAddress::AnyIPv4, port))
        return false;
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveQueueBytes);
    m_askedQueueBytes = receiveQueueBytes;
    forbidBroadcasts(m_socket);
    return true;
}

std::optional<qint64> StatusReceiver::grantedReceiveQueueBytes()
{
    const QVariant size = m_socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption);
    if (!size.isValid() || size.toLongLong() <= 0)
        return std::nullopt;
#ifdef Q_OS_LINUX
    // Linux doubles what it is asked for, for its own bookkeeping, and reports the double;
    // what it holds of datagrams is about what was asked.
    return qMin<qint64>(size.toLongLong() / 2, m_askedQueueBytes);
#else
    return qMin<qint64>(size.toLongLong(), m_askedQueueBytes);
#endif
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
