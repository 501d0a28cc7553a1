#include "exporter.h"

#include "exportermetrics.h"
#include "processresources.h"
#include "residentmemory.h"
#include "routerspage.h"
#include "talvexversion.h"

#include <QDateTime>

Exporter::Exporter(const ExporterOptions &options)
    : m_reception(options), m_startMs(QDateTime::currentMSecsSinceEpoch())
{
}

QByteArray Exporter::metricsPage() const
{
    return renderMetricsPage(*m_reception.snapshot(),
                             { residentMemoryBytes(), m_startMs, openFileDescriptors(),
                               maxFileDescriptors(), cpuMilliseconds() });
}

QByteArray Exporter::routersPage() const
{
    return renderRoutersPage(m_reception.snapshot()->registry, routersPageFacts());
}

QByteArray Exporter::routersJson() const
{
    return renderRoutersJson(m_reception.snapshot()->registry, routersPageFacts());
}

RoutersPageFacts Exporter::routersPageFacts()
{
    return { QStringLiteral(TALVEX_VERSION), QDateTime::currentMSecsSinceEpoch() };
}
