#pragma once

#include "serverprocess.h"

#include <QStandardPaths>

#include <utility>

// A real single-node VictoriaMetrics for one test (see ServerProcess): it takes
// remote-written samples at /api/v1/write and answers the Prometheus query API.
class VictoriaMetricsServer
{
public:
    static QString program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("victoria-metrics"));
    }

    // `extra` are further command-line flags.
    explicit VictoriaMetricsServer(const QStringList &extra = {})
    {
        m_server.start(program(), QStringList { "-storageDataPath="
                                                        + m_server.filePath(QStringLiteral("data")),
                                                "-httpListenAddr=" + m_server.address(),
                                                QStringLiteral("-loggerLevel=ERROR") }
                                          + extra);
    }

    ToolProcess &process() { return m_server.process(); }

    QString address() const { return m_server.address(); }
    QString writeUrl() const { return QStringLiteral("http://%1/api/v1/write").arg(address()); }

    bool waitUntilReady()
    {
        return QTest::qWaitFor([this] { return m_server.ready(QStringLiteral("/health")); },
                               ToolProcess::TimeoutMs);
    }

    // The status and body of a GET (see ServerProcess).
    std::pair<int, QByteArray> get(const QString &pathAndQuery)
    {
        return m_server.get(pathAndQuery);
    }

    // What it says about itself at /metrics.
    QByteArray ownMetrics() { return m_server.get(QStringLiteral("/metrics")).second; }

    QJsonArray query(const QString &promql) { return m_server.query(promql); }

private:
    ServerProcess m_server;
};

// A real vmalert for one test, which evaluates rule files on a store and hands the alerts
// to an Alertmanager. The rule files (name and contents) are written into its folder,
// whose path stands for "{folder}" in the arguments.
class VmalertProcess
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("vmalert")); }

    VmalertProcess(QStringList arguments, const QList<std::pair<QString, QByteArray>> &files)
    {
        for (const auto &[name, contents] : files)
            m_server.write(name, contents);
        arguments.replaceInStrings(QStringLiteral("{folder}"), m_server.folder());
        m_server.start(program(), arguments << "-httpListenAddr=" + m_server.address()
                                            << QStringLiteral("-loggerLevel=ERROR"));
    }

    ToolProcess &process() { return m_server.process(); }

    bool waitUntilReady()
    {
        return QTest::qWaitFor([this] { return m_server.ready(QStringLiteral("/health")); },
                               ToolProcess::TimeoutMs);
    }

private:
    ServerProcess m_server;
};
