#include "exporter.h"

#include "exportermetrics.h"
#include "residentmemory.h"

#include <QDateTime>

Exporter::Exporter(const ExporterOptions &options, QObject *parent)
    : QObject(parent),
      m_registry(options.maxRouters, options.routers, options.staleAfterMs),
      m_relay(options.forward),
      m_startMs(QDateTime::currentMSecsSinceEpoch())
{
    m_clock.start();
    connect(&m_receiver, &StatusReceiver::received, this, &Exporter::storeAndRelay);
}

void Exporter::storeAndRelay(const ReceivedDatagram &datagram)
{
    if (m_registry.store(datagram, m_clock.elapsed()) == RouterRegistry::Outcome::Stored)
        m_relay.send(datagram.bytes);
}

QByteArray Exporter::metricsPage()
{
    m_registry.dropStale(m_clock.elapsed());
    return renderMetricsPage(m_registry, m_relay,
                           { m_receiver.systemDrops(), residentMemoryBytes(), m_startMs });
}
