#pragma once

#include "datagramfeed.h"
#include "simoptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

// Sends the feed's datagrams to one address: one per interval, or in the flood
// scenario as fast as the event loop allows, until the count is reached (a flood
// stops after ten seconds at the latest).
class DatagramSender : public QObject
{
    Q_OBJECT

public:
    explicit DatagramSender(const SimOptions &options, QObject *parent = nullptr);

    // Binds to the source address when one is given; false when that fails.
    bool prepare();
    QString errorString() const { return m_socket.errorString(); }
    void start();

    qint64 sent() const { return m_sent; }
    qint64 garbled() const { return m_garbled; }
    qint64 failed() const { return m_failed; }

signals:
    void finished();

private:
    void sendDue();
    void sendOne();
    bool done() const;

    SimOptions m_options;
    DatagramFeed m_feed;
    QUdpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_sent = 0;
    qint64 m_garbled = 0;
    qint64 m_failed = 0;
};
