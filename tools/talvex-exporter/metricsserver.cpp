#include "metricsserver.h"

#include "boundedtcpserver.h"
#include "exposition.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <utility>

namespace {

constexpr auto Allowed = QHttpServerRequest::Method::Get | QHttpServerRequest::Method::Head;

} // namespace

MetricsServer::MetricsServer(PageSource metrics, const HttpPages &pages, QObject *parent)
    : QObject(parent), m_metrics(std::move(metrics)), m_tcp(new BoundedTcpServer(this))
{
    m_http.route("/metrics",
                 [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                     answer(request, std::move(responder), Exposition::ContentType,
                            Allowed.testFlag(request.method()) ? m_metrics() : QByteArray());
                 });
    for (const auto &[path, page] : pages) {
        m_http.route(QString::fromLatin1(path),
                     [this, page](const QHttpServerRequest &request,
                                  QHttpServerResponder &&responder) {
                         answer(request, std::move(responder), page.contentType,
                                Allowed.testFlag(request.method()) ? page.body() : QByteArray(),
                                page.headers);
                     });
    }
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
                           const QByteArray &contentType, const QByteArray &body,
                           const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    if (!Allowed.testFlag(request.method())) {
        responder.write({ { "Allow", "GET, HEAD" } },
                        QHttpServerResponder::StatusCode::MethodNotAllowed);
        return;
    }
    // A HEAD gets the headers of a GET, and no body.
    responder.writeStatusLine();
    responder.writeHeaders({ { "Content-Type", contentType },
                             { "Content-Length", QByteArray::number(body.size()) } });
    for (const auto &[name, value] : headers)
        responder.writeHeader(name, value);
    responder.writeBody(request.method() == QHttpServerRequest::Method::Head ? QByteArray() : body);
}
