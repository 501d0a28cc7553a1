#pragma once

#include <QTcpServer>
#include <QTimer>

#include <functional>

class QSocketNotifier;
struct sockaddr;

// Accepts TCP connections and hands each one on, with the peer's address. Qt's
// QTcpServer takes running out of descriptors for a passing error and tries again at
// once, for ever, at 100 % of a core; this one then stops watching the listening socket,
// says so once, and tries again every RetryMs until accepting works again.
class ConnectionAcceptor : public QObject
{
    Q_OBJECT

public:
    using Handover = std::function<void(qintptr descriptor, const sockaddr *peer, int length)>;

    static constexpr int RetryMs = 200;

    // `outOfDescriptors` is told when accepting pauses for want of a descriptor.
    ConnectionAcceptor(Handover handover, std::function<void()> outOfDescriptors,
                       QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    // Accepts on a socket that listens already, such as one that systemd passed on.
    bool adopt(qintptr listening);
    QString errorString() const { return m_server.errorString(); }

private:
    void watch();
    void acceptWaiting();
    void pause(const QString &reason, bool outOfDescriptors);
    void resume();

    Handover m_handover;
    std::function<void()> m_outOfDescriptors;
    // Binds and listens, IPv4 and IPv6 alike; the accepting is done here.
    QTcpServer m_server;
    QSocketNotifier *m_waiting = nullptr;
    QTimer m_retry;
    bool m_failing = false;
};
