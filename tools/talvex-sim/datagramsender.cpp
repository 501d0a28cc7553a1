#include "datagramsender.h"

#include "statusdatagram.h"

#include <cstdio>

namespace {

constexpr qint64 FloodLimitMs = 10 * 1000;
// Datagrams per turn of the event loop while flooding, so that a signal still gets
// through between turns.
constexpr int FloodBatch = 64;

} // namespace

DatagramSender::DatagramSender(const SimOptions &options, QObject *parent)
    : QObject(parent), m_options(options),
      m_feed(options.scenario, options.seed, options.intervalMs)
{
    const bool flood = options.scenario == Scenario::Flood;
    m_timer.setInterval(flood ? 0 : options.intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &DatagramSender::sendDue);
}

bool DatagramSender::prepare()
{
    return m_options.source.isNull() || m_socket.bind(m_options.source, 0);
}

void DatagramSender::start()
{
    m_clock.start();
    m_timer.start();
    sendDue();
}

bool DatagramSender::done() const
{
    if (m_options.count > 0 && m_sent + m_failed >= m_options.count)
        return true;
    return m_options.scenario == Scenario::Flood && m_clock.elapsed() >= FloodLimitMs;
}

void DatagramSender::sendDue()
{
    const int batch = m_options.scenario == Scenario::Flood ? FloodBatch : 1;
    for (int i = 0; i < batch && !done(); ++i)
        sendOne();
    if (done()) {
        m_timer.stop();
        emit finished();
    }
}

void DatagramSender::sendOne()
{
    const QByteArray datagram = m_feed.next();
    if (m_socket.writeDatagram(datagram, m_options.host, m_options.port) != datagram.size()) {
        if (m_failed++ == 0)
            std::fprintf(stderr, "talvex-sim: sending failed: %s\n",
                         qUtf8Printable(m_socket.errorString()));
        return;
    }
    ++m_sent;
    if (!isStatusDatagram(datagram))
        ++m_garbled;
}
