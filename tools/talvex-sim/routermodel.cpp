#include "routermodel.h"

#include "linkstate.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr double KiB = 1024.0;
constexpr double GiB = KiB * KiB * KiB;

struct SignalShape
{
    double centre;
    double swing;
};

// The SNR follows a slow wave so that a minute of demo crosses the 15 and 8 dB marks;
// the weak link swings below 8.
SignalShape signalShape(Scenario scenario)
{
    return scenario == Scenario::Weak ? SignalShape { 4.5, 3.0 } : SignalShape { 14.0, 10.0 };
}

constexpr double SignalPeriodSeconds = 90.0;
constexpr double SignalSettleSeconds = 5.0;
constexpr double SignalJitter = 0.8;
constexpr double NoiseFloor = -91.0;
constexpr double NoiseSettleSeconds = 20.0;
constexpr double NoiseJitter = 0.3;

constexpr quint32 ConnectionSeedSalt = 0x85ebca6bu;

constexpr double RateSettleSeconds = 3.0;
constexpr double RateJitter = 0.35;
constexpr double MeanBusySeconds = 25.0;
constexpr double MeanIdleSeconds = 20.0;
// Share of the link rate that arrives as payload.
constexpr double PayloadShare = 0.45;

// 802.11b/g link rates in kbit/s and the SNR each needs.
int linkRateFor(int snr)
{
    static constexpr std::array<std::pair<int, int>, 9> steps = { {
            { 25, 54000 },
            { 20, 48000 },
            { 17, 36000 },
            { 14, 24000 },
            { 11, 18000 },
            { 9, 12000 },
            { 7, 11000 },
            { 5, 5500 },
            { 3, 2000 },
    } };
    for (const auto &[needed, rate] : steps) {
        if (snr >= needed)
            return rate;
    }
    return 1000;
}

// Share of the way towards the target that a settling process covers in `seconds`.
double settled(double seconds, double settleSeconds)
{
    return 1.0 - std::exp(-seconds / settleSeconds);
}

} // namespace

RouterModel::RouterModel(Scenario scenario, quint32 seed)
    : m_scenario(scenario), m_random(seed), m_connection(seed ^ ConnectionSeedSalt),
      m_rx { std::log(12 * KiB), false, 12 * KiB, 160 * KiB }, m_tx { std::log(3 * KiB), false,
                                                                      3 * KiB, 50 * KiB }
{
    auto between = [this](double low, double high) {
        return low + (high - low) * m_random.generateDouble();
    };

    m_status.buildNo = 5120;
    m_status.hwRev = '2';
    m_status.username = QStringLiteral("demo");
    m_status.state = LinkState::Connected;
    m_status.ssid = QStringLiteral("Talvex-Demo");
    // A locally administered address, so it never names a real device.
    const uint first = (m_random.bounded(256) & 0xfc) | 0x02;
    m_status.bssid = QString::asprintf("%02x", first);
    for (int i = 0; i < 5; ++i)
        m_status.bssid += QString::asprintf(":%02x", m_random.bounded(256));
    static constexpr int channels[] = { 1, 6, 11 };
    m_status.channel = channels[m_random.bounded(3)];
    // The documentation range: a public address that belongs to nobody.
    m_status.publicIP = QStringLiteral("203.0.113.%1").arg(m_random.bounded(1, 255));

    const double totalRx = between(20, 300) * GiB;
    const double totalTx = totalRx * between(0.05, 0.2);
    const double billedShare = between(0.5, 0.9);
    m_status.totalrxbytes = quint64(totalRx);
    m_status.totaltxbytes = quint64(totalTx);
    m_status.unbilledrxbytes = quint64(totalRx * (1 - billedShare));
    m_status.unbilledtxbytes = quint64(totalTx * (1 - billedShare));
    m_status.openrxbytes = std::min(m_status.unbilledrxbytes, quint64(between(0, 400) * KiB * KiB));
    m_status.opentxbytes = std::min(m_status.unbilledtxbytes, m_status.openrxbytes / 8);

    m_startUptimeMs = quint64(between(2 * 3600, 40 * 86400)) * 1000;
    m_phase = between(0, 2 * M_PI);
    const SignalShape shape = signalShape(m_scenario);
    m_snr = shape.centre + shape.swing * std::sin(m_phase);
    m_noise = NoiseFloor + between(-2, 2);
    advance(0);
}

double RouterModel::gaussian()
{
    const double u1 = 1.0 - m_random.generateDouble();
    const double u2 = m_random.generateDouble();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * M_PI * u2);
}

void RouterModel::advanceFlow(Flow &flow, double seconds, double ceiling)
{
    const double meanStay = flow.busy ? MeanBusySeconds : MeanIdleSeconds;
    if (seconds > 0 && m_random.generateDouble() < settled(seconds, meanStay))
        flow.busy = !flow.busy;
    const double target = std::log(flow.busy ? flow.busyRate : flow.idleRate);
    flow.logRate += (target - flow.logRate) * settled(seconds, RateSettleSeconds)
                    + RateJitter * std::sqrt(seconds) * gaussian();
    flow.logRate = std::min(flow.logRate, std::log(ceiling));
}

quint64 RouterModel::carried(Flow &flow, quint32 rate, int milliseconds)
{
    flow.carry += quint64(rate) * quint64(milliseconds);
    const quint64 bytes = flow.carry / 1000;
    flow.carry %= 1000;
    return bytes;
}

void RouterModel::advanceSignal(double seconds)
{
    const SignalShape shape = signalShape(m_scenario);
    const double t = double(m_elapsedMs) / 1000.0;
    const double target = shape.centre
                          + shape.swing * std::sin(m_phase + 2 * M_PI * t / SignalPeriodSeconds);
    m_snr += (target - m_snr) * settled(seconds, SignalSettleSeconds)
             + SignalJitter * std::sqrt(seconds) * gaussian();
    m_snr = std::clamp(m_snr, 0.0, 40.0);
    m_noise += (NoiseFloor - m_noise) * settled(seconds, NoiseSettleSeconds)
               + NoiseJitter * std::sqrt(seconds) * gaussian();
    m_noise = std::clamp(m_noise, -97.0, -85.0);

    m_status.noise = int(std::lround(m_noise));
    m_status.rssi = m_status.noise + int(std::lround(m_snr));
    m_status.rate = linkRateFor(m_status.rssi - m_status.noise);
}

void RouterModel::advance(int milliseconds)
{
    const double seconds = milliseconds / 1000.0;
    m_elapsedMs += quint64(milliseconds);
    m_status.uptime = quint32((m_startUptimeMs + m_elapsedMs) / 1000);
    advanceSignal(seconds);
    if (m_scenario == Scenario::Flaky) {
        m_connection.advance(milliseconds);
        m_status.state = m_connection.connected() ? LinkState::Connected : LinkState::Disconnected;
    }

    const double ceiling = m_status.rate * 1000.0 / 8.0 * PayloadShare;
    advanceFlow(m_rx, seconds, ceiling);
    advanceFlow(m_tx, seconds, ceiling);
    m_status.currentRxRate = quint32(std::exp(m_rx.logRate));
    m_status.currentTxRate = quint32(std::exp(m_tx.logRate));

    // The rates are those of the interval just passed, so they carry its bytes.
    const quint64 received = carried(m_rx, m_status.currentRxRate, milliseconds);
    const quint64 sent = carried(m_tx, m_status.currentTxRate, milliseconds);
    m_status.totalrxbytes += received;
    m_status.unbilledrxbytes += received;
    m_status.openrxbytes += received;
    m_status.totaltxbytes += sent;
    m_status.unbilledtxbytes += sent;
    m_status.opentxbytes += sent;
}
