#pragma once

#include "toolprocess.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <utility>

// A server of the Prometheus family (Prometheus, Alertmanager, VictoriaMetrics) run by a
// test: on a free loopback port, with a temporary folder for its configuration and data
// that goes away with it, and stopped at the end of the test (with SIGTERM, killed when it
// does not end; its exit status is its own affair).
class ServerProcess
{
public:
    ServerProcess() : m_port(freeLoopbackPort()) { m_manager.setProxy(QNetworkProxy::NoProxy); }

    // Where it serves HTTP.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    QString folder() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

    // Writes a file into the folder and gives its path.
    QString write(const QString &name, const QByteArray &contents) const
    {
        const QString path = filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) < 0)
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

    void start(const QString &program, const QStringList &arguments)
    {
        m_process = std::make_unique<ToolProcess>(program, arguments, ToolProcess::Stop::Any);
    }

    // Stops it as its service manager would, and waits until it has ended; its folder, and
    // the data in it, stay for the next start.
    void stop()
    {
        if (!m_process || m_process->process().state() == QProcess::NotRunning)
            return;
        m_process->process().terminate();
        m_process->process().waitForFinished(ToolProcess::TimeoutMs);
    }

    ToolProcess &process() { return *m_process; }

    // The status and body of a GET; status 0 when no answer came.
    std::pair<int, QByteArray> get(const QString &pathAndQuery)
    {
        const QUrl url(QStringLiteral("http://%1%2").arg(address(), pathAndQuery));
        std::unique_ptr<QNetworkReply> reply(m_manager.get(QNetworkRequest(url)));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, ToolProcess::TimeoutMs))
            return { 0, {} };
        return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 reply->readAll() };
    }

    bool ready(const QString &path = QStringLiteral("/-/ready")) { return get(path).first == 200; }

    // The result of a query through the Prometheus query API (an empty one when the query
    // fails): a vector of series, or for a range selector their raw samples.
    QJsonArray query(const QString &promql)
    {
        // Encoded in full: QUrlQuery leaves a '+' as it is, which the server reads as a space.
        const auto [status, body] = get("/api/v1/query?query="
                                        + QString::fromLatin1(QUrl::toPercentEncoding(promql)));
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        if (status != 200 || answer.value("status") != QLatin1String("success"))
            qWarning("query %s failed: %s", qPrintable(promql), body.constData());
        return answer.value("data").toObject().value("result").toArray();
    }

private:
    static quint16 freeLoopbackPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    quint16 m_port;
    QTemporaryDir m_folder;
    QNetworkAccessManager m_manager;
    // Last, so that the server ends before its folder goes.
    std::unique_ptr<ToolProcess> m_process;
};
