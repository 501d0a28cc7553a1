#include "statuslistener.h"

#include "statusdatagram.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkDatagram>

StatusListener::StatusListener(QObject *parent) : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &StatusListener::readPending);
}

bool StatusListener::listen(quint16 port)
{
    return m_socket.bind(QHostAddress::AnyIPv4, port);
}

void StatusListener::readPending()
{
    while (m_socket.hasPendingDatagrams() && (m_limit == 0 || m_accepted < m_limit)) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QDateTime received = QDateTime::currentDateTimeUtc();
        const QByteArray bytes = datagram.data();
        const quint16 senderPort = quint16(datagram.senderPort());
        if (!isStatusDatagram(bytes)) {
            ++m_malformed;
            emit malformedReceived(bytes, datagram.senderAddress(), senderPort);
            continue;
        }
        m_status.decode(bytes);
        ++m_accepted;
        emit statusReceived(m_status, datagram.senderAddress(), senderPort, received);
    }
    if (m_limit > 0 && m_accepted >= m_limit)
        emit limitReached();
}
