#include "curveclip.h"

#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

// Liang-Barsky: narrows [t0, t1] to the part of from + t * (to - from) inside rect.
bool clipSegment(const QPointF &from, const QPointF &to, const QRectF &rect, double *t0, double *t1)
{
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const std::array<double, 4> p = { -dx, dx, -dy, dy };
    const std::array<double, 4> q = { from.x() - rect.left(), rect.right() - from.x(),
                                      from.y() - rect.top(), rect.bottom() - from.y() };
    *t0 = 0.0;
    *t1 = 1.0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > *t1)
                return false;
            if (t > *t0)
                *t0 = t;
        } else {
            if (t < *t0)
                return false;
            if (t < *t1)
                *t1 = t;
        }
    }
    return true;
}

QPointF pointAt(const QPointF &from, const QPointF &to, double t)
{
    if (t == 0.0)
        return from;
    if (t == 1.0)
        return to;
    return from + (to - from) * t;
}

QPointF clamped(const QPointF &point, const QRectF &rect)
{
    return { qBound(rect.left(), point.x(), rect.right()),
             qBound(rect.top(), point.y(), rect.bottom()) };
}

// Position along the rectangle's outline, clockwise from its top left corner, of a
// point on the outline (up to rounding: the nearest side counts).
double outlinePosition(const QPointF &point, const QRectF &rect)
{
    const double w = rect.width();
    const double h = rect.height();
    const std::array<double, 4> distances = { std::fabs(point.y() - rect.top()),
                                              std::fabs(point.x() - rect.right()),
                                              std::fabs(point.y() - rect.bottom()),
                                              std::fabs(point.x() - rect.left()) };
    const auto side = std::min_element(distances.begin(), distances.end()) - distances.begin();
    switch (side) {
    case 0:
        return point.x() - rect.left();
    case 1:
        return w + point.y() - rect.top();
    case 2:
        return w + h + rect.right() - point.x();
    default:
        return 2 * w + h + rect.bottom() - point.y();
    }
}

// Goes from the last point, which lies on the outline, clockwise along the outline to
// target, so that the way there stays outside everything the rectangle encloses.
void appendAround(QPolygonF *polyline, const QPointF &target, const QRectF &rect)
{
    const std::array<QPointF, 4> corners = { rect.topLeft(), rect.topRight(), rect.bottomRight(),
                                             rect.bottomLeft() };
    const double perimeter = 2 * (rect.width() + rect.height());
    const double from = outlinePosition(polyline->last(), rect);
    double to = outlinePosition(target, rect);
    if (to < from)
        to += perimeter;
    for (int i = 0; i < 8; ++i) {
        const double corner = (i % 4 == 0   ? 0.0
                               : i % 4 == 1 ? rect.width()
                               : i % 4 == 2 ? rect.width() + rect.height()
                                            : 2 * rect.width() + rect.height())
                              + (i / 4) * perimeter;
        if (corner > from && corner < to)
            polyline->append(corners[size_t(i % 4)]);
    }
    polyline->append(target);
}

enum class Edge { Left, Right, Top, Bottom };

bool inside(const QPointF &point, Edge edge, const QRectF &rect)
{
    switch (edge) {
    case Edge::Left:
        return point.x() >= rect.left();
    case Edge::Right:
        return point.x() <= rect.right();
    case Edge::Top:
        return point.y() >= rect.top();
    case Edge::Bottom:
        return point.y() <= rect.bottom();
    }
    return false;
}

// Where the segment between a point inside and one outside crosses the edge's line.
QPointF crossing(const QPointF &in, const QPointF &out, Edge edge, const QRectF &rect)
{
    if (edge == Edge::Left || edge == Edge::Right) {
        const double x = edge == Edge::Left ? rect.left() : rect.right();
        return { x, in.y() + (x - in.x()) * (out.y() - in.y()) / (out.x() - in.x()) };
    }
    const double y = edge == Edge::Top ? rect.top() : rect.bottom();
    return { in.x() + (y - in.y()) * (out.x() - in.x()) / (out.y() - in.y()), y };
}

// The raster engine rounds polygon vertices to 1/64 pixel and then walks each edge in
// exact integer steps. A cut vertex that lies exactly on the edge and on that grid keeps
// every scan line crossing of the edge, and so the antialiased pixels, unchanged.
constexpr double Grid = 64.0;
constexpr double GridLimit = 4503599627370496.0; // 2^52: grid values held exactly
// How far past the edge the cut may move to reach such a vertex. Farther cuts cost
// scan lines; edges whose grid points lie farther apart are cut at the edge itself.
constexpr double MaxGridShift = 64.0 * Grid;

bool onGrid(double value)
{
    return std::fabs(value) < GridLimit && std::floor(value) == value;
}

QPointF crossingOnGrid(const QPointF &in, const QPointF &out, Edge edge, const QRectF &rect)
{
    const QPointF cut = crossing(in, out, edge, rect);
    const QPointF a = in * Grid;
    const QPointF b = out * Grid;
    if (!onGrid(a.x()) || !onGrid(a.y()) || !onGrid(b.x()) || !onGrid(b.y()))
        return cut;

    const qint64 dx = qint64(b.x() - a.x());
    const qint64 dy = qint64(b.y() - a.y());
    const qint64 steps = std::gcd(std::llabs(dx), std::llabs(dy));
    const bool vertical = edge == Edge::Top || edge == Edge::Bottom;
    const double start = vertical ? a.y() : a.x();
    const double stride = std::fabs(double(vertical ? dy : dx) / steps);
    const double boundary = (vertical ? cut.y() : cut.x()) * Grid;
    // The first grid point on the segment strictly beyond the edge; the outside end
    // itself is one, so k never passes steps.
    const double k = std::floor(std::fabs(boundary - start) / stride) + 1.0;
    if (k * stride - std::fabs(boundary - start) > MaxGridShift)
        return cut;
    return QPointF(a.x() + k * double(dx / steps), a.y() + k * double(dy / steps)) / Grid;
}

QPolygonF clipToEdge(const QPolygonF &polygon, Edge edge, const QRectF &rect)
{
    QPolygonF result;
    if (polygon.isEmpty())
        return result;
    result.reserve(polygon.size() + 4);
    QPointF previous = polygon.last();
    bool previousInside = inside(previous, edge, rect);
    for (const QPointF &point : polygon) {
        const bool pointInside = inside(point, edge, rect);
        if (pointInside != previousInside) {
            result.append(pointInside ? crossingOnGrid(point, previous, edge, rect)
                                      : crossingOnGrid(previous, point, edge, rect));
        }
        if (pointInside)
            result.append(point);
        previous = point;
        previousInside = pointInside;
    }
    return result;
}

// A curve in range needs no cut: it is handed on as it is, without a copy.
bool containsAll(const QPolygonF &polygon, const QRectF &rect)
{
    return std::all_of(polygon.begin(), polygon.end(), [&rect](const QPointF &point) {
        return point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top()
               && point.y() <= rect.bottom();
    });
}

} // namespace

QPolygonF clipPolyline(const QPolygonF &polyline, const QRectF &rect)
{
    QPolygonF result;
    if (polyline.size() < 2)
        return result;
    if (containsAll(polyline, rect))
        return polyline;
    // The stroker puts caps on the first and the last piece of an open line, and a cap
    // shifts every pixel of its piece. The cut line therefore begins and ends with a
    // piece out of sight wherever the uncut one does, and stays closed if that was.
    const bool closed = polyline.first() == polyline.last();
    bool lastSeen = false;
    for (qsizetype i = 1; i < polyline.size(); ++i) {
        const QPointF &from = polyline.at(i - 1);
        const QPointF &to = polyline.at(i);
        double t0 = 0.0;
        double t1 = 1.0;
        lastSeen = clipSegment(from, to, rect, &t0, &t1);
        if (!lastSeen)
            continue;
        const QPointF start = pointAt(from, to, t0);
        if (result.isEmpty() && (closed || i > 1))
            result.append(clamped(polyline.first(), rect));
        if (result.isEmpty())
            result.append(start);
        else if (result.last() != start)
            appendAround(&result, start, rect);
        result.append(pointAt(from, to, t1));
    }
    if (!result.isEmpty() && (closed || !lastSeen)) {
        const QPointF end = closed ? result.first() : clamped(polyline.last(), rect);
        if (result.last() != end)
            appendAround(&result, end, rect);
    }
    return result;
}

QPolygonF clipPolygon(const QPolygonF &polygon, const QRectF &rect)
{
    if (containsAll(polygon, rect))
        return polygon;
    QPolygonF result = polygon;
    for (Edge edge : { Edge::Left, Edge::Right, Edge::Top, Edge::Bottom })
        result = clipToEdge(result, edge, rect);
    return result;
}
