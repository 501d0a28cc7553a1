#pragma once

#include "commandline.h"

#include <QList>
#include <QUdpSocket>

// Sends datagrams on, unchanged, to a fixed list of receivers, so that one always-on
// machine can feed the window on other desktops. Sending never waits: a datagram that
// the system does not take at once is counted as failed and dropped.
class DatagramRelay
{
public:
    struct Target
    {
        ToolCommandLine::Endpoint endpoint;
        qint64 sent = 0;
        qint64 failed = 0;
    };

    explicit DatagramRelay(const QList<ToolCommandLine::Endpoint> &targets);

    void send(const QByteArray &datagram);

    const QList<Target> &targets() const { return m_targets; }

private:
    QUdpSocket m_socket;
    QList<Target> m_targets;
};
