#pragma once

#include "datagramrelay.h"
#include "exporteroptions.h"
#include "routerregistry.h"
#include "statusreceiver.h"

#include <QElapsedTimer>
#include <QObject>

// Receives the routers' datagrams into the registry, relays the accepted ones and writes
// the metrics page from what it holds.
class Exporter : public QObject
{
    Q_OBJECT

public:
    explicit Exporter(const ExporterOptions &options, QObject *parent = nullptr);

    bool listen(quint16 udpPort) { return m_receiver.listen(udpPort); }
    QString errorString() const { return m_receiver.errorString(); }

    QByteArray metricsPage();

private:
    void storeAndRelay(const ReceivedDatagram &datagram);

    StatusReceiver m_receiver;
    RouterRegistry m_registry;
    DatagramRelay m_relay;
    QElapsedTimer m_clock;
    qint64 m_startMs;
};
