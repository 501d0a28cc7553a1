#pragma once

#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

// A real Prometheus for one test, with a configuration of the test's (see ServerProcess).
class PrometheusServer
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("prometheus")); }

    // Global settings that scrape and evaluate every second, followed by `rest`.
    static QString everySecond(const QString &rest)
    {
        return QStringLiteral("global:\n"
                              "  scrape_interval: 1s\n"
                              "  evaluation_interval: 1s\n")
                + rest;
    }

    // The scrape job "talvex" for exporters at `targets`, with a site label when one is
    // given.
    static QString talvexJob(const QStringList &targets, const QString &site = {})
    {
        QStringList quoted;
        for (const QString &target : targets)
            quoted.append(QLatin1Char('"') + target + QLatin1Char('"'));
        QString job = QStringLiteral("scrape_configs:\n"
                                     "  - job_name: talvex\n"
                                     "    static_configs:\n"
                                     "      - targets: [%1]\n")
                              .arg(quoted.join(QStringLiteral(", ")));
        if (!site.isEmpty())
            job += QStringLiteral("        labels:\n          site: \"%1\"\n").arg(site);
        return job;
    }

    // Scrapes the exporters at `targets` every second.
    explicit PrometheusServer(const QStringList &targets)
        : PrometheusServer(everySecond(talvexJob(targets)), {})
    {
    }

    // Runs with `config`; `files` (name and contents) are written beside it, where the
    // configuration's relative paths (rule_files) look for them.
    PrometheusServer(const QString &config, const QList<std::pair<QString, QByteArray>> &files)
    {
        const QString configPath = m_server.write(QStringLiteral("prometheus.yml"), config.toUtf8());
        for (const auto &[name, contents] : files)
            m_server.write(name, contents);
        m_server.start(program(),
                       { "--config.file=" + configPath,
                         "--storage.tsdb.path=" + m_server.filePath(QStringLiteral("data")),
                         "--web.listen-address=" + m_server.address(), "--log.level=warn" });
    }

    ToolProcess &process() { return m_server.process(); }

    // Where it serves HTTP: its API, /federate.
    QString address() const { return m_server.address(); }

    // Waits until every target has been scraped; Prometheus hands new targets to its
    // scrapers only every five seconds.
    bool waitUntilScraping()
    {
        return QTest::qWaitFor(
                [this] {
                    return m_server.ready() && single(QStringLiteral("min(up)")) == QLatin1String("1");
                },
                ToolProcess::TimeoutMs);
    }

    // The result vector of an instant query (an empty one when the query fails).
    QJsonArray query(const QString &promql)
    {
        // Encoded in full: QUrlQuery leaves a '+' as it is, which the server reads as a space.
        const auto [status, body] = m_server.get(
                "/api/v1/query?query=" + QString::fromLatin1(QUrl::toPercentEncoding(promql)));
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
    ServerProcess m_server;
};
