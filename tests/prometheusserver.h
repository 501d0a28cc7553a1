#pragma once

#include "toolprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

// A real Prometheus for one test: on a free loopback port, with a generated configuration
// that scrapes the given targets every second and a storage folder that goes away with it.
class PrometheusServer
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("prometheus")); }

    // `jobSettings` go into the scrape job as they are, each line indented by four.
    explicit PrometheusServer(const QStringList &targets, const QString &jobSettings = {})
    {
        m_port = freeLoopbackPort();
        QStringList quoted;
        for (const QString &target : targets)
            quoted.append(QLatin1Char('"') + target + QLatin1Char('"'));
        const QString config = QStringLiteral("global:\n"
                                              "  scrape_interval: 1s\n"
                                              "  evaluation_interval: 1s\n"
                                              "scrape_configs:\n"
                                              "  - job_name: talvex\n"
                                              "%2"
                                              "    static_configs:\n"
                                              "      - targets: [%1]\n")
                                       .arg(quoted.join(QStringLiteral(", ")), jobSettings);
        const QString configPath = m_folder.filePath(QStringLiteral("prometheus.yml"));
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            qWarning("cannot write %s", qPrintable(configPath));
        file.close();
        m_manager.setProxy(QNetworkProxy::NoProxy);
        m_process = std::make_unique<ToolProcess>(
                program(),
                QStringList { "--config.file=" + configPath,
                              "--storage.tsdb.path=" + m_folder.filePath(QStringLiteral("data")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
                              "--log.level=warn" });
    }

    ~PrometheusServer()
    {
        m_process->process().terminate();
        m_process->process().waitForFinished(ToolProcess::TimeoutMs);
    }

    ToolProcess &process() { return *m_process; }

    // Waits until every target has been scraped; Prometheus hands new targets to its
    // scrapers only every five seconds.
    bool waitUntilScraping()
    {
        return QTest::qWaitFor(
                [this] {
                    return get(QStringLiteral("/-/ready")).first == 200
                            && single(QStringLiteral("min(up)")) == QLatin1String("1");
                },
                ToolProcess::TimeoutMs);
    }

    // The result vector of an instant query (an empty one when the query fails).
    QJsonArray query(const QString &promql)
    {
        QUrlQuery parameters;
        parameters.addQueryItem(QStringLiteral("query"), promql);
        const auto [status, body] =
                get(QStringLiteral("/api/v1/query?") + parameters.toString(QUrl::FullyEncoded));
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        if (status != 200 || answer.value("status") != QLatin1String("success"))
            qWarning("query %s failed: %s", qPrintable(promql), body.constData());
        return answer.value("data").toObject().value("result").toArray();
    }

    // The value of a query that gives exactly one series, as Prometheus writes it.
    QString single(const QString &promql)
    {
        const QJsonArray result = query(promql);
        if (result.size() != 1)
            return QStringLiteral("%1 series").arg(result.size());
        return result.first().toObject().value("value").toArray().at(1).toString();
    }

private:
    static quint16 freeLoopbackPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    std::pair<int, QByteArray> get(const QString &pathAndQuery)
    {
        const QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
        std::unique_ptr<QNetworkReply> reply(m_manager.get(QNetworkRequest(url)));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, ToolProcess::TimeoutMs))
            return { 0, {} };
        return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 reply->readAll() };
    }

    QTemporaryDir m_folder;
    quint16 m_port = 0;
    QNetworkAccessManager m_manager;
    std::unique_ptr<ToolProcess> m_process;
};
