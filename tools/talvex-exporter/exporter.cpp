#include "exporter.h"

#include "exportermetrics.h"
#include "exporteroptions.h"
#include "processresources.h"
#include "residentmemory.h"
#include "routerspage.h"
#include "talvexversion.h"

#include <QDateTime>

Exporter::Exporter(const ExporterOptions &options)
    : m_reception(RouterRegistry(options.maxRouters, options.routers, options.staleAfterMs),
                  options.udpPort, options.forward),
      m_startMs(QDateTime::currentMSecsSinceEpoch())
{}

QByteArray Exporter::metricsPage() const
{
    return renderMetricsPage(*m_reception.snapshot(),
                             { residentMemoryBytes(), m_startMs, openFileDescriptors(),
                               maxFileDescriptors(), cpuMilliseconds() },
                             { m_httpCounters->figures(), m_pageStats->figures() });
}

QByteArray Exporter::routersPage() const
{
    return renderRoutersPage(m_reception.snapshot()->registry, pageStamp());
}

QByteArray Exporter::routersJson() const
{
    return renderRoutersJson(m_reception.snapshot()->registry, pageStamp());
}

QByteArray Exporter::routersAnswer(const RoutersQuery &query) const
{
    return renderRoutersAnswer(m_reception.snapshot()->registry, pageStamp(), query);
}

PageStamp Exporter::pageStamp()
{
    return { QStringLiteral(TALVEX_VERSION), QDateTime::currentMSecsSinceEpoch() };
}
