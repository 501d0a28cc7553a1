#pragma once

#include "routermodel.h"

#include <QByteArray>
#include <QRandomGenerator>

// The datagrams a simulated router sends, one per step of its model. In the flaky
// scenario about every fourth one is garbled: cut short, too long or with a wrong
// magic. Its own random source keeps the model's course the same in every scenario
// that shares the model.
class DatagramFeed
{
public:
    DatagramFeed(Scenario scenario, quint32 seed, int intervalMs);

    // Advances the model by one interval and gives the datagram for the new state.
    QByteArray next();

    const RouterModel &model() const { return m_model; }

private:
    QByteArray garbled(QByteArray datagram);

    RouterModel m_model;
    QRandomGenerator m_faults;
    int m_intervalMs;
    bool m_flaky;
};
