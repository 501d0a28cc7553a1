#pragma once

#include "flakyconnection.h"
#include "routerstatus.h"
#include "scenario.h"

#include <QRandomGenerator>

// A router whose state evolves plausibly in simulated time: the rates wander between
// idle and busy phases, the six volume counters grow by exactly what the rates carry,
// the uptime counts up, and the SNR drifts slowly up and down; in the weak scenario
// it stays mostly below 8 dB and the link rate and throughput drop with it. The flaky
// router loses its connection now and then (see FlakyConnection): its state is then
// "getrennt" (disconnected) instead of "verbunden" (connected).
class RouterModel
{
public:
    RouterModel(Scenario scenario, quint32 seed);

    const RouterStatus &status() const { return m_status; }

    // Moves the simulated clock on and updates the status to the new moment.
    void advance(int milliseconds);

private:
    struct Flow
    {
        double logRate;
        bool busy = false;
        double idleRate;
        double busyRate;
        quint64 carry = 0; // byte-milliseconds not yet counted
    };

    double gaussian();
    void advanceFlow(Flow &flow, double seconds, double ceiling);
    static quint64 carried(Flow &flow, quint32 rate, int milliseconds);
    void advanceSignal(double seconds);

    Scenario m_scenario;
    QRandomGenerator m_random;
    // Apart from the main stream, so that the flaky router's values take the same course
    // as the normal one's.
    FlakyConnection m_connection;
    RouterStatus m_status;
    quint64 m_elapsedMs = 0;
    quint64 m_startUptimeMs = 0;
    double m_phase = 0;
    double m_snr = 0;
    double m_noise = 0;
    Flow m_rx;
    Flow m_tx;
};
