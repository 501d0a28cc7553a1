#include "plotter.h"

#include "curveclip.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QRect>

#include <cstring>

namespace {

constexpr int PlotTop = 5;
// The x axis runs this many pixels above the bottom edge; the y axis is that much
// plus the plot's top margin shorter than the widget.
constexpr int AxisFromBottom = 21;
constexpr int YAxisShortening = 25;
constexpr int XTickSpacing = 50;
constexpr int YTickSpacing = 15;
// How far outside its clip rectangle the fill is cut: enough that the antialiased edges
// of the cut never reach into the clip.
constexpr int FillCutMargin = 2;
// The line stroker clips each segment to the painted area (a pixel or two beyond it)
// before it rounds the ends; a line cut outside that keeps the stroker's own ends.
constexpr int LineCutMargin = 4;

const QColor grey = QColor(Qt::lightGray);
const QColor veil = QColor(255, 255, 255, 160);

struct TickCounts
{
    int major;
    int minor;
};

// One major interval per spacing pixels of the widget's size, minor parts by the width
// that an interval gets.
TickCounts tickCounts(int size, int spacing)
{
    const int major = size / spacing;
    if (major < 1)
        return {major, 0};
    const int tenths = size / major / 10;
    return {major, tenths >= 8 ? 10 : tenths >= 4 ? 5 : 2};
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every change this widget makes to an axis ends in a layout, so an axis whose inputs
// already equal the new ones holds exactly what a new layout would compute.
bool holdsLayout(const AxisScale &axis, double min, double max, AxisUnit unit,
                 const TickCounts &counts, int length)
{
    return axis.unit == unit && sameBits(axis.min, min) && sameBits(axis.max, max)
           && axis.majorTicks == counts.major && axis.minorTicks == counts.minor
           && axis.length == length;
}

} // namespace

Plotter::Plotter(QWidget *parent)
    : QWidget(parent)
{
    xAxis.horizontal = true;
    xAxis.unit = UnitNone;
    updateXTicks();
    xAxis.setRange(0.0, 10.0);
    xAxis.setLength(width() - leftMargin);
    yAxis.unit = UnitNone;
    updateYTicks();
    yAxis.setRange(0.0, 10.0);
    yAxis.setLength(height() - YAxisShortening);
    setData(nullptr, nullptr, 0);
    color = Qt::blue;
}

Plotter::~Plotter() = default;

void Plotter::setXRange(double min, double max, AxisUnit unit)
{
    const int length = width() - leftMargin;
    if (holdsLayout(xAxis, min, max, unit, tickCounts(width(), XTickSpacing), length))
        return;
    xAxis.unit = unit;
    updateXTicks();
    xAxis.setRange(min, max);
    xAxis.setLength(length);
}

void Plotter::setYRange(double min, double max, AxisUnit unit)
{
    const int length = height() - YAxisShortening;
    if (holdsLayout(yAxis, min, max, unit, tickCounts(height(), YTickSpacing), length))
        return;
    yAxis.unit = unit;
    updateYTicks();
    yAxis.setRange(min, max);
    yAxis.setLength(length);
}

void Plotter::setColor(const QColor &newColor)
{
    color = newColor;
    update();
}

void Plotter::setTitle(QString newTitle)
{
    title = std::move(newTitle);
    setAccessibleName(title);
    update();
}

void Plotter::setLeftMargin(int margin)
{
    leftMargin = margin;
    updateXTicks();
    updateYTicks();
    xAxis.setLength(width() - margin);
    yAxis.setLength(height() - YAxisShortening);
    update();
}

void Plotter::setPoints(const QList<QPointF> &newPoints)
{
    points = newPoints;
    update();
}

void Plotter::setData(const double *x, const double *y, int count)
{
    points.clear();
    for (int i = 0; i < count; ++i)
        points.append(QPointF(x[i], y[i]));
    update();
}

void Plotter::resizeEvent(QResizeEvent *)
{
    updateXTicks();
    updateYTicks();
    xAxis.setLength(width() - leftMargin);
    yAxis.setLength(height() - YAxisShortening);
}

void Plotter::updateXTicks()
{
    const TickCounts counts = tickCounts(width(), XTickSpacing);
    xAxis.setTicks(counts.major, counts.minor);
}

void Plotter::updateYTicks()
{
    const TickCounts counts = tickCounts(height(), YTickSpacing);
    yAxis.setTicks(counts.major, counts.minor);
}

void Plotter::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    const int m = leftMargin;
    const int axisY = h - AxisFromBottom;
    QPainter painter(this);

    painter.fillRect(QRect(QPoint(m + 1, PlotTop), QPoint(w - 1, axisY - 1)), Qt::white);

    painter.setPen(QPen(grey, 0, Qt::DotLine));
    for (int p : xAxis.minorPositions)
        painter.drawLine(m + p, PlotTop, m + p, axisY - 1);
    for (int p : yAxis.minorPositions)
        painter.drawLine(m + 1, axisY - p, w - 1, axisY - p);
    painter.setPen(QPen(Qt::black, 0));
    for (int p : xAxis.minorPositions)
        painter.drawLine(m + p, axisY + 1, m + p, axisY + 3);

    paintXTicks(painter);
    for (int p : yAxis.minorPositions)
        painter.drawLine(m - 3, axisY - p, m, axisY - p);
    paintYTicks(painter);

    painter.drawLine(m, axisY, w - 1, axisY);
    painter.drawLine(m, PlotTop, m, axisY);

    paintUnitTexts(painter);
    paintTitle(painter);
    paintCurve(painter);
}

void Plotter::paintXTicks(QPainter &painter) const
{
    const int w = width();
    const int axisY = height() - AxisFromBottom;
    const int baseline = height() - 5;
    for (const AxisTick &tick : xAxis.ticks) {
        const int x = leftMargin + tick.position;
        painter.setPen(QPen(grey, 0));
        painter.drawLine(x, axisY - 1, x, PlotTop);
        painter.setPen(QPen(Qt::black, 0));
        painter.drawLine(x, axisY, x, axisY + 6);
        if (tick.labelWidth < 0)
            continue;
        int tx = leftMargin + tick.labelOffset;
        // Moved so that it ends one column past the edge, like its neighbours' spacing.
        if (tx + tick.labelWidth - 1 > w - 1)
            tx = w - tick.labelWidth + 1;
        painter.drawText(tx, baseline, tick.label);
    }
}

void Plotter::paintYTicks(QPainter &painter) const
{
    const int m = leftMargin;
    const int axisY = height() - AxisFromBottom;
    for (const AxisTick &tick : yAxis.ticks) {
        const int y = axisY - tick.position;
        painter.setPen(QPen(grey, 0));
        painter.drawLine(m + 1, y, width() - 1, y);
        painter.setPen(QPen(Qt::black, 0));
        if (tick.labelWidth < 0) {
            painter.drawLine(m - 2, y, m, y);
            continue;
        }
        painter.drawLine(m - 5, y, m, y);
        painter.drawText(qMax(0, m - tick.labelWidth - 7), axisY - tick.labelOffset, tick.label);
    }
}

void Plotter::paintUnitTexts(QPainter &painter) const
{
    const QFontMetrics metrics = fontMetrics();
    const int ascent = metrics.ascent();
    const int textHeight = metrics.height();
    const int xUnitWidth = metrics.horizontalAdvance(xAxis.unitText);
    const int yUnitWidth = metrics.horizontalAdvance(yAxis.unitText);
    const int xUnitLeft = width() - xUnitWidth - 5;
    const int xUnitBaseline = height() - YAxisShortening;
    const int yUnitLeft = leftMargin + 6;

    if (!xAxis.unitText.isEmpty()) {
        painter.fillRect(QRect(xUnitLeft - 1, xUnitBaseline - ascent, xUnitWidth + 2, textHeight),
                         veil);
    }
    if (!yAxis.unitText.isEmpty())
        painter.fillRect(QRect(yUnitLeft - 1, 8, yUnitWidth + 1, textHeight), veil);
    if (!xAxis.unitText.isEmpty())
        painter.drawText(xUnitLeft, xUnitBaseline, xAxis.unitText);
    if (!yAxis.unitText.isEmpty())
        painter.drawText(yUnitLeft, ascent + 8, yAxis.unitText);
}

void Plotter::paintTitle(QPainter &painter) const
{
    if (title.isEmpty())
        return;
    // Centred by the widget font's width even though it is drawn in bold.
    const QFontMetrics metrics = fontMetrics();
    const int titleWidth = metrics.horizontalAdvance(title);
    const int left = leftMargin + (width() - leftMargin - titleWidth) / 2;
    const QFont previous = painter.font();
    QFont bold;
    bold.setWeight(QFont::Bold);
    painter.setFont(bold);
    painter.fillRect(QRect(left - 1, 7, titleWidth + 2, metrics.height()), veil);
    painter.drawText(left, metrics.ascent() + 8, title);
    painter.setFont(previous);
}

void Plotter::paintCurve(QPainter &painter) const
{
    if (points.isEmpty())
        return;
    const int m = leftMargin;
    const qint64 axisY = height() - AxisFromBottom;
    // Wider than int: a point far outside the range maps close to the int limits.
    QPolygonF curve;
    curve.reserve(points.size() + 2);
    for (const QPointF &point : points) {
        curve.append(QPointF(double(qint64(m) + xAxis.toPixel(point.x())),
                             double(axisY - yAxis.toPixel(point.y()))));
    }

    const QRect clip(QPoint(m, PlotTop), QPoint(width() - 1, height() - 17));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 0));
    painter.setClipRect(clip);
    const QRectF lineCut = QRectF(rect()).adjusted(-LineCutMargin, -LineCutMargin, LineCutMargin,
                                                   LineCutMargin);
    painter.drawPolyline(clipPolyline(curve, lineCut));

    curve.append(QPointF(width() - 1, axisY));
    curve.append(QPointF(double(qint64(m) + xAxis.toPixel(points.first().x())), axisY));
    QColor fill = color;
    fill.setAlpha(color.alpha() / 4);
    painter.setPen(Qt::transparent);
    painter.setBrush(fill);
    const QRectF fillCut = QRectF(clip).adjusted(-FillCutMargin, -FillCutMargin, FillCutMargin,
                                                 FillCutMargin);
    painter.drawPolygon(clipPolygon(curve, fillCut), Qt::OddEvenFill);
}
