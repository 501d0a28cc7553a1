#pragma once

#include <QTcpServer>
#include <QTimer>

#include <functional>

// Accepts TCP connections and hands each one's descriptor on. QTcpServer stops accepting
// for good on an accept error such as running out of descriptors; this one waits a
// moment and tries again, so that it neither spins nor gives up, and says so once for
// each spell of failures.
class ConnectionAcceptor : public QTcpServer
{
    Q_OBJECT

public:
    using Handover = std::function<void(qintptr descriptor)>;

    static constexpr int RetryMs = 200;

    explicit ConnectionAcceptor(Handover handover, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onAcceptError();

    Handover m_handover;
    QTimer m_retry;
    bool m_failing = false;
};
