#pragma once

#include "serverprocess.h"

#include <QStandardPaths>

// A real Alertmanager for one test that sends every alert at once, as one notification per
// alert, to a webhook; alone, without a cluster (see ServerProcess).
class AlertmanagerServer
{
public:
    // Debian names the program prometheus-alertmanager.
    static QString program()
    {
        const QString debian = QStandardPaths::findExecutable(
                QStringLiteral("prometheus-alertmanager"));
        return debian.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("alertmanager"))
                                : debian;
    }

    explicit AlertmanagerServer(const QString &webhookUrl)
    {
        const QString config = QStringLiteral("route:\n"
                                              "  receiver: test\n"
                                              "  group_by: [alertname, instance, router]\n"
                                              "  group_wait: 0s\n"
                                              "  group_interval: 1s\n"
                                              "  repeat_interval: 1h\n"
                                              "receivers:\n"
                                              "  - name: test\n"
                                              "    webhook_configs:\n"
                                              "      - url: \"%1\"\n")
                                       .arg(webhookUrl);
        const QString configPath = m_server.write(QStringLiteral("alertmanager.yml"),
                                                  config.toUtf8());
        // An empty cluster address keeps it from listening for peers on every address.
        m_server.start(program(),
                       { "--config.file=" + configPath,
                         "--storage.path=" + m_server.filePath(QStringLiteral("data")),
                         "--web.listen-address=" + m_server.address(),
                         QStringLiteral("--cluster.listen-address="), "--log.level=warn" });
    }

    ToolProcess &process() { return m_server.process(); }

    QString address() const { return m_server.address(); }

    bool waitUntilReady()
    {
        return QTest::qWaitFor([this] { return m_server.ready(); }, ToolProcess::TimeoutMs);
    }

private:
    ServerProcess m_server;
};
