#pragma once

#include "httpexchange.h"
#include "metricspage.h"
#include "toolprocess.h"

#include <QHash>
#include <QStringList>

// A talvex-exporter run by a test on loopback ports of its own, with its page at hand.
class ExporterProcess
{
public:
    ExporterProcess(quint16 udpPort, quint16 httpPort, const QStringList &extra = {})
        : m_httpPort(httpPort),
          m_tool(QStringLiteral(TALVEX_EXPORTER_PATH),
                 QStringList { "--port", QString::number(udpPort), "--web.listen-address",
                               QStringLiteral("127.0.0.1:%1").arg(httpPort) }
                         + extra)
    {
        if (!m_tool.waitForErr("serving /metrics"))
            qWarning("exporter did not start: %s", m_tool.err().constData());
    }

    ToolProcess &tool() { return m_tool; }
    QByteArray page() { return httpBody(httpGet(m_httpPort, "/metrics")); }
    QHash<QByteArray, QByteArray> samples() { return metricSamples(page()); }
    QByteArray value(const QByteArray &series) { return samples().value(series, "missing"); }

private:
    quint16 m_httpPort;
    ToolProcess m_tool;
};

// What the exporter says when it refuses the web configuration at `path` at start: it
// must end with exit status 2 and one line that names the file.
struct WebConfigRefusal
{
    bool inOneLine = false;
    QByteArray said;
};

inline WebConfigRefusal webConfigRefusal(quint16 udpPort, const QString &path)
{
    ToolProcess exporter(QStringLiteral(TALVEX_EXPORTER_PATH),
                         { "--port", QString::number(udpPort), "--web.config.file", path });
    const bool ended = exporter.finished();
    const QByteArray said = exporter.err();
    return { ended && exporter.process().exitCode() == 2
                     && said.startsWith("talvex-exporter: " + path.toUtf8() + ": ")
                     && said.count('\n') == 1,
             said };
}
