#include "statusreceiver.h"

#include "socketdrops.h"
#include "statusdatagram.h"
#include "statuslayout.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {

constexpr int MaxBatchDatagrams = 2000;
constexpr qint64 BatchBudgetMs = 10;

} // namespace

DatagramVerdict judgeDatagram(const QByteArray &datagram)
{
    if (isStatusDatagram(datagram))
        return DatagramVerdict::Accepted;
    return datagram.size() == StatusLayout::DatagramSize ? DatagramVerdict::WrongMagic
                                                         : DatagramVerdict::WrongLength;
}

StatusReceiver::StatusReceiver(QObject *parent) : QObject(parent)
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
    // Qt notifies again after a read for whatever is still queued, so a batch that ends
    // early loses nothing.
    QElapsedTimer elapsed;
    elapsed.start();
    for (int handled = 0; handled < MaxBatchDatagrams && !elapsed.hasExpired(BatchBudgetMs)
         && !m_stopped && m_socket.hasPendingDatagrams();
         ++handled) {
        // An empty datagram is read too: Qt stops notifying a socket whose readyRead()
        // handler read nothing.
        m_datagram.bytes.resize(qMax<qint64>(m_socket.pendingDatagramSize(), 0));
        const qint64 size = m_socket.readDatagram(m_datagram.bytes.data(),
                                                  m_datagram.bytes.size(), &m_datagram.sender,
                                                  &m_datagram.senderPort);
        if (size < 0)
            continue;
        m_datagram.bytes.resize(size);
        m_datagram.receivedMs = QDateTime::currentMSecsSinceEpoch();
        m_datagram.verdict = judgeDatagram(m_datagram.bytes);
        emit received(m_datagram);
    }
}
