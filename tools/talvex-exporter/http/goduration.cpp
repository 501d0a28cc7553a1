#include "goduration.h"

#include <QRegularExpression>

#include <cmath>

namespace {

struct Unit
{
    const char16_t *name;
    double ns;
};

constexpr Unit Units[] = {
    { u"ns", 1 },   { u"us", 1e3 }, { u"\u00b5s", 1e3 }, { u"\u03bcs", 1e3 },
    { u"ms", 1e6 }, { u"s", 1e9 },  { u"m", 60e9 },      { u"h", 3600e9 },
};

// One number and its unit, as in "1.5h" or ".5s".
const QString Term = QStringLiteral("([0-9]+\\.?[0-9]*|\\.[0-9]+)(ns|us|\u00b5s|\u03bcs|ms|s|m|h)");

double unitNs(QStringView name)
{
    for (const Unit &unit : Units) {
        if (name == QStringView(unit.name))
            return unit.ns;
    }
    return 0;
}

} // namespace

std::optional<qint64> goDurationNs(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^([-+]?)(0|(?:%1)+)$").arg(Term));
    static const QRegularExpression term(Term);
    const QRegularExpressionMatch match = whole.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double ns = 0;
    for (const QRegularExpressionMatch &part : term.globalMatch(match.capturedView(2)))
        ns += part.captured(1).toDouble() * unitNs(part.capturedView(2));
    // 2^63 nanoseconds, some 292 years, is the most that Go's durations hold too.
    if (ns >= 9.2233720368547758e18)
        return std::nullopt;
    const qint64 rounded = qint64(std::llround(ns));
    return match.capturedView(1) == u"-" ? -rounded : rounded;
}
