#include "metricsserver.h"

#include "boundedtcpserver.h"
#include "exposition.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <utility>

namespace {

constexpr auto Allowed = QHttpServerRequest::Method::Get | QHttpServerRequest::Method::Head;

const QByteArray &landingPage()
{
    static const QByteArray page = QByteArrayLiteral(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
            "<title>Talvex exporter</title></head>\n<body>\n<h1>Talvex exporter</h1>\n"
            "<p>The routers' status, for Prometheus: <a href=\"/metrics\">/metrics</a></p>\n"
            "</body>\n</html>\n");
    return page;
}

} // namespace

MetricsServer::MetricsServer(PageSource metrics, QObject *parent)
    : QObject(parent), m_metrics(std::move(metrics)), m_tcp(new BoundedTcpServer(this))
{
    m_http.route("/metrics",
                 [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                     answer(request, std::move(responder), Exposition::ContentType,
                            Allowed.testFlag(request.method()) ? m_metrics() : QByteArray());
                 });
    m_http.route("/", [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        answer(request, std::move(responder), "text/html; charset=utf-8", landingPage());
    });
}

bool MetricsServer::listen(const ToolCommandLine::Endpoint &endpoint)
{
    const QHostAddress address =
            endpoint.address.isNull() ? QHostAddress(QHostAddress::Any) : endpoint.address;
    if (!m_tcp->listen(address, endpoint.port))
        return false;
    m_http.bind(m_tcp);
    return true;
}

QString MetricsServer::errorString() const
{
    return m_tcp->errorString();
}

void MetricsServer::answer(const QHttpServerRequest &request, QHttpServerResponder &&responder,
                           const QByteArray &contentType, const QByteArray &body)
{
    if (!Allowed.testFlag(request.method())) {
        responder.write({ { "Allow", "GET, HEAD" } },
                        QHttpServerResponder::StatusCode::MethodNotAllowed);
        return;
    }
    if (request.method() == QHttpServerRequest::Method::Head) {
        // The headers of a GET, and no body.
        responder.writeStatusLine();
        responder.writeHeaders({ { "Content-Type", contentType },
                                 { "Content-Length", QByteArray::number(body.size()) } });
        responder.writeBody(QByteArray());
        return;
    }
    responder.write(body, contentType);
}
