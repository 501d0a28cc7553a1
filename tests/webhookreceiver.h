#pragma once

#include "httpexchange.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// The receiving end of Alertmanager's webhook for a test: on a free loopback port, it
// answers every POST with 200 and keeps the JSON bodies.
class WebhookReceiver : public QObject
{
public:
    WebhookReceiver()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &WebhookReceiver::accept);
    }

    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/alerts").arg(m_server.serverPort());
    }

    const QList<QJsonObject> &notifications() const { return m_notifications; }

    // The alerts of that name in the notifications so far.
    QList<QJsonObject> alertsNamed(const QString &name) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &notification : m_notifications) {
            for (const QJsonValue &alert : notification.value("alerts").toArray()) {
                if (alert["labels"]["alertname"] == name)
                    found.append(alert.toObject());
            }
        }
        return found;
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &request = m_pending[socket];
        request += socket->readAll();
        // A request is framed as a response is: a header, then Content-Length bytes.
        if (!httpResponseComplete(request, true))
            return;
        m_notifications.append(QJsonDocument::fromJson(httpBody(request)).object());
        m_pending.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QList<QJsonObject> m_notifications;
};
