#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <vector>

// Median wall time of a few runs of `body`, in nanoseconds per repetition.
template<typename Body>
double medianNanos(int runs, qint64 repetitions, Body body)
{
    std::vector<double> perRepetition;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (qint64 i = 0; i < repetitions; ++i)
            body(i);
        perRepetition.push_back(double(timer.nsecsElapsed()) / double(repetitions));
    }
    std::sort(perRepetition.begin(), perRepetition.end());
    return perRepetition[perRepetition.size() / 2];
}

inline QString rowText(const QString &what, double value, const QString &unit, double peer)
{
    QString text;
    QTextStream out(&text);
    out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(12) << Qt::right
        << QString::number(value, 'f', value < 10 ? 3 : 1) << qSetFieldWidth(0) << ' ' << unit;
    if (peer > 0.0)
        out << "   ratio " << QString::number(value / peer, 'f', 2);
    out.flush();
    return text;
}

inline void printRow(const QString &what, double value, const QString &unit, double peer = 0.0)
{
    QTextStream(stdout) << rowText(what, value, unit, peer) << Qt::endl;
}

// A row with a target that the value must stay below; a missed target is marked at the
// end of the row, so that it stands out in the table.
inline void printTargetRow(const QString &what, double value, const QString &unit, double target,
                           double peer = 0.0)
{
    QString row = rowText(what, value, unit, peer);
    if (value >= target)
        row += QStringLiteral("   MISSED (target < %1 %2)").arg(target).arg(unit);
    QTextStream(stdout) << row << Qt::endl;
}
