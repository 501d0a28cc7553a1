#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

#include <algorithm>
#include <optional>
#include <vector>

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

// What a row's figure, or its ratio to the row's peer, is expected to reach.
struct Target
{
    enum Measure { Figure, Ratio };
    enum Bound { AtMost, AtLeast };

    Measure measure;
    Bound bound;
    double limit;

    bool metBy(double measured) const
    {
        return bound == AtMost ? measured <= limit : measured >= limit;
    }

    // "<= 120 ns" for a figure, "ratio >= 0.8" for a ratio.
    QString text(const QString &unit) const
    {
        const QString comparison = bound == AtMost ? QStringLiteral("<=") : QStringLiteral(">=");
        if (measure == Ratio)
            return QStringLiteral("ratio %1 %2").arg(comparison).arg(limit);
        return QStringLiteral("%1 %2 %3").arg(comparison).arg(limit).arg(unit);
    }
};

inline Target figureAtMost(double limit)
{
    return { Target::Figure, Target::AtMost, limit };
}

inline Target ratioAtMost(double limit)
{
    return { Target::Ratio, Target::AtMost, limit };
}

inline Target ratioAtLeast(double limit)
{
    return { Target::Ratio, Target::AtLeast, limit };
}

// One line of a table: what was measured, the figure and its unit, the ratio to a peer
// when there is one, and whether a target was met. A missed target ends its line in
// "MISSED", which scripts/bench counts.
inline void printRow(const QString &what, double value, const QString &unit, double peer = 0.0,
                     std::optional<Target> target = std::nullopt)
{
    QTextStream out(stdout);
    out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(12) << Qt::right
        << QString::number(value, 'f', value < 10 ? 3 : 1) << qSetFieldWidth(0) << ' ' << unit;
    const double ratio = peer > 0.0 ? value / peer : 0.0;
    if (peer > 0.0)
        out << "   ratio " << QString::number(ratio, 'f', 2);
    if (target) {
        // A ratio without a peer cannot be told met.
        const bool known = target->measure == Target::Figure || peer > 0.0;
        const bool met = known && target->metBy(target->measure == Target::Ratio ? ratio : value);
        out << "   target " << target->text(unit) << (met ? ": met" : ": MISSED");
    }
    out << Qt::endl;
}
