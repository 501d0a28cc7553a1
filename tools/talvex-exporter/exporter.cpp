#include "exporter.h"

#include "exportermetrics.h"
#include "processresources.h"
#include "residentmemory.h"
#include "routerspage.h"
#include "talvexversion.h"

#include <QDateTime>

Exporter::Exporter(const ExporterOptions &options, QObject *parent)
    : QObject(parent),
      m_registry(options.maxRouters, options.routers, options.staleAfterMs),
      m_relay(m_receiver.socket(), options.udpPort, options.forward),
      m_startMs(QDateTime::currentMSecsSinceEpoch())
{
    m_clock.start();
    connect(&m_receiver, &StatusReceiver::received, this, &Exporter::storeAndRelay);
}

void Exporter::storeAndRelay(const ReceivedDatagram &datagram)
{
    if (m_registry.store(datagram, m_clock.elapsed()) == RouterRegistry::Outcome::Stored)
        m_relay.send(datagram.bytes, datagram.sender, datagram.senderPort);
}

QByteArray Exporter::metricsPage()
{
    m_registry.dropStale(m_clock.elapsed());
    return renderMetricsPage(m_registry, m_relay,
                             { m_receiver.systemDrops(), residentMemoryBytes(), m_startMs,
                               openFileDescriptors(), maxFileDescriptors(), cpuMilliseconds() });
}

QByteArray Exporter::routersPage()
{
    m_registry.dropStale(m_clock.elapsed());
    return renderRoutersPage(m_registry, routersPageFacts());
}

QByteArray Exporter::routersJson()
{
    m_registry.dropStale(m_clock.elapsed());
    return renderRoutersJson(m_registry, routersPageFacts());
}

RoutersPageFacts Exporter::routersPageFacts()
{
    return { QStringLiteral(TALVEX_VERSION), QDateTime::currentMSecsSinceEpoch() };
}
