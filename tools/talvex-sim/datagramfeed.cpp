#include "datagramfeed.h"

#include "statusencoder.h"

#include <utility>

namespace {

constexpr quint32 GarbledOneIn = 4;
constexpr int MaxExtraBytes = 64;

// Separates the fault stream from the model's stream for the same seed.
constexpr quint32 FaultSeedSalt = 0x9e3779b9u;

} // namespace

DatagramFeed::DatagramFeed(Scenario scenario, quint32 seed, int intervalMs)
    : m_model(scenario, seed), m_faults(seed ^ FaultSeedSalt), m_intervalMs(intervalMs),
      m_flaky(scenario == Scenario::Flaky)
{}

QByteArray DatagramFeed::next()
{
    m_model.advance(m_intervalMs);
    QByteArray datagram = encodeStatus(m_model.status());
    if (m_flaky && m_faults.bounded(GarbledOneIn) == 0)
        return garbled(datagram);
    return datagram;
}

QByteArray DatagramFeed::garbled(QByteArray datagram)
{
    switch (m_faults.bounded(3)) {
    case 0:
        datagram.truncate(int(m_faults.bounded(1, int(datagram.size()))));
        break;
    case 1:
        for (int extra = int(m_faults.bounded(1, MaxExtraBytes + 1)); extra > 0; --extra)
            datagram.append(char(m_faults.bounded(256)));
        break;
    default:
        // Swapped bytes, as from a sender with the wrong byte order.
        std::swap(datagram[0], datagram[1]);
        break;
    }
    return datagram;
}
