#include "datagrambatch.h"

#include <QDateTime>
#include <QUdpSocket>

DatagramBatch::DatagramBatch(QUdpSocket &socket, ReceivedDatagram &datagram, BatchLimits limits)
    : m_socket(socket), m_datagram(datagram), m_limits(limits)
{
    m_elapsed.start();
}

bool DatagramBatch::readNext()
{
    if (m_count >= m_limits.maxDatagrams || m_elapsed.hasExpired(m_limits.budgetMs)
        || !m_socket.hasPendingDatagrams())
        return false;
    // An empty datagram is read too: Qt stops notifying a socket whose readyRead()
    // handler read nothing.
    m_datagram.bytes.resize(qMax<qint64>(m_socket.pendingDatagramSize(), 0));
    m_datagram.readSize = m_socket.readDatagram(m_datagram.bytes.data(), m_datagram.bytes.size(),
                                                &m_datagram.sender, &m_datagram.senderPort);
    m_datagram.receivedMs = QDateTime::currentMSecsSinceEpoch();
    m_datagram.verdict = judgeDatagram(m_datagram.bytes);
    ++m_count;
    return true;
}
