#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

// Whether `response` holds a whole answer: its header and, unless the answer is to a
// HEAD request, as much body as its Content-Length announces.
inline bool httpResponseComplete(const QByteArray &response, bool withBody)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    if (!withBody)
        return true;
    const QByteArray header = response.left(end).toLower();
    const qsizetype field = header.indexOf("\r\ncontent-length:");
    if (field < 0)
        return false;
    const qsizetype valueStart = field + qsizetype(sizeof("\r\ncontent-length:") - 1);
    const qsizetype lineEnd = header.indexOf("\r\n", valueStart);
    const qint64 length
            = header.mid(valueStart, lineEnd < 0 ? -1 : lineEnd - valueStart).trimmed().toLongLong();
    return response.size() - (end + 4) >= length;
}

// One raw HTTP exchange on loopback: sends `request` as it is and gives what the server
// wrote, once the answer is whole, the server closed the connection or `timeoutMs` passed
// without a byte.
inline QByteArray httpExchange(quint16 port, const QByteArray &request, bool withBody = true,
                               int timeoutMs = 10000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray response;
    while (!httpResponseComplete(response, withBody)
           && socket.state() == QAbstractSocket::ConnectedState
           && socket.waitForReadyRead(timeoutMs))
        response += socket.readAll();
    return response + socket.readAll();
}

inline QByteArray httpRequest(const QByteArray &method, const QByteArray &path)
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

inline QByteArray httpGet(quint16 port, const QByteArray &path)
{
    return httpExchange(port, httpRequest("GET", path));
}

// The body of a response, after the empty line that ends its header.
inline QByteArray httpBody(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}
