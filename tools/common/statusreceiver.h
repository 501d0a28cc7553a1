#pragma once

#include "datagrambatch.h"

#include <QObject>
#include <QUdpSocket>

#include <memory>
#include <optional>

class QSocketNotifier;

// Receives datagrams on a UDP port of every IPv4 address, as the window does, and
// hands out each one with its sender and verdict. Like the window it reads in bounded
// batches, so that a flood leaves the event loop time for everything else.
class StatusReceiver : public QObject
{
    Q_OBJECT

public:
    explicit StatusReceiver(BatchLimits limits = {}, QObject *parent = nullptr);
    ~StatusReceiver() override;

    // The system's default of about 200 KiB holds some 250 datagrams: less than a burst
    // from as many routers starting at once.
    static constexpr int DefaultReceiveQueueBytes = 2 * 1024 * 1024;

    // Binds, asking the system for a receive queue of `receiveQueueBytes`. The socket may
    // not broadcast: whatever is sent from it (see socket()) goes to one receiver only.
    bool listen(quint16 port, int receiveQueueBytes = DefaultReceiveQueueBytes);
    QString errorString() const { return m_socket.errorString(); }

    // What the system granted of the receive queue asked for: it grants at most its own
    // limit (on Linux net.core.rmem_max), and nullopt where it does not tell.
    std::optional<qint64> grantedReceiveQueueBytes();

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
#ifdef Q_OS_LINUX
    // On Linux a batch takes a system call for up to some dozens of datagrams (recvmmsg),
    // where Qt's socket takes three or four for each. It reads through a descriptor of its
    // own for the socket, so that Qt, which would wait for a read of its own, stops
    // watching the socket for reading after its first notice.
    struct ManyAtOnce;
    void readManyAtOnce();
    std::unique_ptr<ManyAtOnce> m_manyAtOnce;
    QSocketNotifier *m_readable = nullptr;
#endif

    // A child, so that a test can reach it to widen its receive queue.
    QUdpSocket m_socket { this };
    BatchLimits m_limits;
    ReceivedDatagram m_datagram;
    int m_askedQueueBytes = 0;
    bool m_stopped = false;
};
