#pragma once

#include "routerstatus.h"

#include <QObject>
#include <QUdpSocket>

class QDateTime;
class QHostAddress;

// Receives status datagrams on a UDP port of every IPv4 address, as the window does,
// and tells accepted datagrams from malformed ones. With a limit it stops reading
// after that many accepted datagrams.
class StatusListener : public QObject
{
    Q_OBJECT

public:
    explicit StatusListener(QObject *parent = nullptr);

    bool listen(quint16 port);
    QString errorString() const { return m_socket.errorString(); }

    void setLimit(qint64 acceptedDatagrams) { m_limit = acceptedDatagrams; }
    qint64 accepted() const { return m_accepted; }
    qint64 malformed() const { return m_malformed; }

signals:
    void statusReceived(const RouterStatus &status, const QHostAddress &sender,
                        quint16 senderPort, const QDateTime &received);
    void malformedReceived(const QByteArray &datagram, const QHostAddress &sender,
                           quint16 senderPort);
    void limitReached();

private:
    void readPending();

    QUdpSocket m_socket;
    RouterStatus m_status;
    qint64 m_limit = 0;
    qint64 m_accepted = 0;
    qint64 m_malformed = 0;
};
