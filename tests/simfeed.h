#pragma once

#include "datagramfeed.h"
#include "routerstatus.h"
#include "toolprocess.h"

#include <QList>
#include <QStringList>

// What talvex-sim sends and what a receiver makes of it, replayed from its model.
namespace SimFeed {

constexpr int IntervalMs = 2;

inline QStringList arguments(quint16 port, const QString &source, const QString &scenario,
                             int count, quint32 seed, int intervalMs = IntervalMs)
{
    return { "--port",     QString::number(port),
             "--source",   source,
             "--scenario", scenario,
             "--count",    QString::number(count),
             "--seed",     QString::number(seed),
             "--interval", QString::number(intervalMs) };
}

inline bool run(const QStringList &arguments)
{
    ToolProcess sim(QStringLiteral(TALVEX_SIM_PATH), arguments);
    return sim.finished() && sim.process().exitCode() == 0;
}

inline QList<QByteArray> datagrams(Scenario scenario, int count, quint32 seed,
                                   int intervalMs = IntervalMs)
{
    DatagramFeed feed(scenario, seed, intervalMs);
    QList<QByteArray> sent;
    for (int i = 0; i < count; ++i)
        sent.append(feed.next());
    return sent;
}

// The record that the last accepted datagram leaves behind.
inline RouterStatus lastRecord(const QList<QByteArray> &datagrams)
{
    RouterStatus status;
    for (const QByteArray &datagram : datagrams)
        status.decode(datagram);
    return status;
}

} // namespace SimFeed
