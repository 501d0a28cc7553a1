#pragma once

#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

#include <utility>

// A real Prometheus for one test, with a configuration of the test's (see ServerProcess):
// a server that scrapes and evaluates rules, one that takes remote-written samples as
// well, or an agent that only scrapes and remote-writes.
class PrometheusServer
{
public:
    enum class Mode { Server, Receiver, Agent };

    static QString program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    }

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
    {}

    // Runs with `config`; `files` (name and contents) are written beside it, where the
    // configuration's relative paths (rule_files) look for them.
    PrometheusServer(const QString &config, const QList<std::pair<QString, QByteArray>> &files,
                     Mode mode = Mode::Server)
    {
        const QString configPath = m_server.write(QStringLiteral("prometheus.yml"), config.toUtf8());
        for (const auto &[name, contents] : files)
            m_server.write(name, contents);
        const QString data = m_server.filePath(QStringLiteral("data"));
        m_arguments = QStringList { "--config.file=" + configPath,
                                    "--web.listen-address=" + m_server.address(),
                                    "--log.level=warn" };
        if (mode == Mode::Agent)
            m_arguments << "--enable-feature=agent"
                        << "--storage.agent.path=" + data;
        else
            m_arguments << "--storage.tsdb.path=" + data;
        if (mode == Mode::Receiver)
            m_arguments << QStringLiteral("--web.enable-remote-write-receiver");
        start();
    }

    // Starts it again after stop(), with the data it kept.
    void start() { m_server.start(program(), m_arguments); }
    void stop() { m_server.stop(); }

    ToolProcess &process() { return m_server.process(); }

    // Where it serves HTTP: its API, /federate, and as a receiver /api/v1/write.
    QString address() const { return m_server.address(); }

    bool waitUntilReady()
    {
        return QTest::qWaitFor([this] { return m_server.ready(); }, ToolProcess::TimeoutMs);
    }

    // Waits until every target has been scraped; Prometheus hands new targets to its
    // scrapers only every five seconds.
    bool waitUntilScraping()
    {
        return QTest::qWaitFor(
                [this] {
                    return m_server.ready()
                           && single(QStringLiteral("min(up)")) == QLatin1String("1");
                },
                ToolProcess::TimeoutMs);
    }

    // What it says about itself at /metrics.
    QByteArray ownMetrics() { return m_server.get(QStringLiteral("/metrics")).second; }

    // The result vector of an instant query (an empty one when the query fails).
    QJsonArray query(const QString &promql) { return m_server.query(promql); }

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
    QStringList m_arguments;
};
