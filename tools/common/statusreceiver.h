#pragma once

#include "datagrambatch.h"

#include <QObject>
#include <QUdpSocket>

#include <optional>

// Receives datagrams on a UDP port of every IPv4 address, as the window does, and
// hands out each one with its sender and verdict. Like the window it reads in bounded
// batches, so that a flood leaves the event loop time for everything else.
class StatusReceiver : public QObject
{
    Q_OBJECT

public:
    explicit StatusReceiver(BatchLimits limits = {}, QObject *parent = nullptr);

    // Binds, with a receive queue larger than the system's default. The socket may not
    // broadcast: whatever is sent from it (see socket()) goes to one receiver only.
    bool listen(quint16 port);
    QString errorString() const { return m_socket.errorString(); }

    // For sending from the port it receives on.
    QUdpSocket &socket() { return m_socket; }

    // Reads nothing more, not even the rest of the current batch; the socket stays open
    // so that its drop count can still be read.
    void stop();

    // Datagrams that the system dropped on this socket; see systemDropCount().
    std::optional<qint64> systemDrops() const;

signals:
    // The datagram is only valid during the call.
    void received(const ReceivedDatagram &datagram);

private:
    void readBatch();

    // A child, so that a test can reach it to widen its receive queue.
    QUdpSocket m_socket { this };
    BatchLimits m_limits;
    ReceivedDatagram m_datagram;
    bool m_stopped = false;
};
