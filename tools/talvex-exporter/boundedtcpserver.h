#pragma once

#include <QTcpServer>

// Hands connections on to the HTTP server, but cuts a connection whose client sends more
// than a request's worth without getting an answer: Qt's HTTP server would buffer a
// request header of any size.
class BoundedTcpServer : public QTcpServer
{
public:
    static constexpr qint64 MaxUnansweredBytes = 64 * 1024;

    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
