#pragma once

#include "statusdatagram.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>

class QUdpSocket;

// One datagram as read, with where it came from and what it is.
struct ReceivedDatagram
{
    // Sized as the socket reported the datagram pending, whatever the read gave.
    QByteArray bytes;
    // What the read returned: bytes.size(), or -1 when the read failed.
    qint64 readSize = 0;
    QHostAddress sender;
    quint16 senderPort = 0;
    qint64 receivedMs = 0; // since the epoch
    DatagramVerdict verdict = DatagramVerdict::Accepted;
};

// How much one batch reads at most: a sender that outpaces the reader must not keep it
// from the rest of the event loop (repainting, answering input or HTTP).
struct BatchLimits
{
    int maxDatagrams = 2000;
    qint64 budgetMs = 10;
};

// One batch of reads from a socket, for one readyRead(): at most maxDatagrams datagrams,
// and none once budgetMs have passed since the batch began. Qt notifies again after a
// read for whatever is still queued, so a batch that ends early loses nothing.
class DatagramBatch
{
public:
    // Reads into `datagram`, which the caller keeps so that its buffer can be reused.
    DatagramBatch(QUdpSocket &socket, ReceivedDatagram &datagram, BatchLimits limits = {});

    // Reads the next pending datagram into the caller's record and judges it; false when
    // nothing is pending or the batch has reached a limit.
    bool readNext();

    // Datagrams read so far, failed reads included.
    int count() const { return m_count; }

private:
    QUdpSocket &m_socket;
    ReceivedDatagram &m_datagram;
    BatchLimits m_limits;
    QElapsedTimer m_elapsed;
    int m_count = 0;
};
