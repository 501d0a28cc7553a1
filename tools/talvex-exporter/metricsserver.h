#pragma once

#include "commandline.h"
#include "httppage.h"

#include <QHttpServer>
#include <QObject>

#include <functional>

class QHttpServerRequest;
class BoundedTcpServer;

// The exporter's HTTP side: GET and HEAD of /metrics give the metrics page, of the other
// pages what they hold; other methods there get 405, other paths 404. Qt's server parses
// the requests and closes connections whose requests it cannot parse; a request too large
// to be one of ours is cut off.
class MetricsServer : public QObject
{
    Q_OBJECT

public:
    using PageSource = std::function<QByteArray()>;

    MetricsServer(PageSource metrics, const HttpPages &pages, QObject *parent = nullptr);

    // A null address listens on every IPv4 and IPv6 address.
    bool listen(const ToolCommandLine::Endpoint &endpoint);
    QString errorString() const;

private:
    void answer(const QHttpServerRequest &request, QHttpServerResponder &&responder,
                const QByteArray &contentType, const QByteArray &body,
                const QList<std::pair<QByteArray, QByteArray>> &headers = {});

    PageSource m_metrics;
    QHttpServer m_http;
    BoundedTcpServer *m_tcp;
};
