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

// The value below which the given share of the values lie (nearest rank).
inline double quantile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto rank = size_t(share * double(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// A figure from pairs measured one right after the other, A B A B ..., so that a load
// that comes and goes weighs on both sides of each pair alike: the median of the
// pairwise figures, and the quartiles around it as its spread.
struct PairedFigure
{
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
};

// `perPair` gives a pair's figure, or nothing for a pair that has none.
template<typename PerPair>
PairedFigure pairedFigure(const std::vector<double> &a, const std::vector<double> &b,
                          PerPair perPair)
{
    std::vector<double> figures;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const std::optional<double> figure = perPair(a[i], b[i]))
            figures.push_back(*figure);
    }
    if (figures.empty())
        return {};
    return { median(figures), quantile(figures, 0.25), quantile(figures, 0.75) };
}

inline PairedFigure pairedRatio(const std::vector<double> &a, const std::vector<double> &b)
{
    return pairedFigure(a, b, [](double x, double y) -> std::optional<double> {
        if (y > 0.0)
            return x / y;
        return std::nullopt;
    });
}

// What A adds to B: of two figures that are large beside their difference, a difference
// of medians moves with whatever load either side met alone.
inline PairedFigure pairedDifference(const std::vector<double> &a, const std::vector<double> &b)
{
    return pairedFigure(a, b, [](double x, double y) -> std::optional<double> { return x - y; });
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

namespace benchtable_detail {

inline void printHead(QTextStream &out, const QString &what, double value, const QString &unit)
{
    out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(12) << Qt::right
        << QString::number(value, 'f', value < 10 ? 3 : 1) << qSetFieldWidth(0) << ' ' << unit;
}

inline void printQuartiles(QTextStream &out, const PairedFigure &figure, int decimals)
{
    out << " (" << QString::number(figure.low, 'f', decimals) << "-"
        << QString::number(figure.high, 'f', decimals) << ")";
}

// A ratio without a peer cannot be told met.
inline void printVerdict(QTextStream &out, const Target &target, const QString &unit, double value,
                         double ratio, bool hasRatio)
{
    const bool known = target.measure == Target::Figure || hasRatio;
    const bool met = known && target.metBy(target.measure == Target::Ratio ? ratio : value);
    out << "   target " << target.text(unit) << (met ? ": met" : ": MISSED");
}

} // namespace benchtable_detail

// One line of a table: what was measured, the figure and its unit, the ratio to a peer
// when there is one, and whether a target was met. A missed target ends its line in
// "MISSED", which scripts/bench counts.
inline void printRow(const QString &what, double value, const QString &unit, double peer = 0.0,
                     std::optional<Target> target = std::nullopt)
{
    QTextStream out(stdout);
    benchtable_detail::printHead(out, what, value, unit);
    const double ratio = peer > 0.0 ? value / peer : 0.0;
    if (peer > 0.0)
        out << "   ratio " << QString::number(ratio, 'f', 2);
    if (target)
        benchtable_detail::printVerdict(out, *target, unit, value, ratio, peer > 0.0);
    out << Qt::endl;
}

// The same with a ratio from interleaved pairs: its median, then its quartiles.
inline void printRow(const QString &what, double value, const QString &unit,
                     const PairedFigure &ratio, std::optional<Target> target = std::nullopt)
{
    QTextStream out(stdout);
    benchtable_detail::printHead(out, what, value, unit);
    const bool hasRatio = ratio.median > 0.0;
    if (hasRatio) {
        out << "   ratio " << QString::number(ratio.median, 'f', 2);
        benchtable_detail::printQuartiles(out, ratio, 2);
    }
    if (target)
        benchtable_detail::printVerdict(out, *target, unit, value, ratio.median, hasRatio);
    out << Qt::endl;
}

// A figure from interleaved pairs itself: its median, then its quartiles.
inline void printRow(const QString &what, const PairedFigure &figure, const QString &unit,
                     std::optional<Target> target = std::nullopt)
{
    QTextStream out(stdout);
    benchtable_detail::printHead(out, what, figure.median, unit);
    benchtable_detail::printQuartiles(out, figure, figure.median < 10 ? 3 : 1);
    if (target)
        benchtable_detail::printVerdict(out, *target, unit, figure.median, 0.0, false);
    out << Qt::endl;
}

// A yes-or-no check that must hold, in the same form.
inline void printCheck(const QString &what, bool holds)
{
    QTextStream out(stdout);
    out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(12) << Qt::right
        << (holds ? "yes" : "no") << qSetFieldWidth(0) << "   target yes"
        << (holds ? ": met" : ": MISSED") << Qt::endl;
}
