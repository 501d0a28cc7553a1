#include "chartframe.h"

#include "axisscale.h"
#include "chartgeometry.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

using namespace ChartGeometry;

namespace {

const QColor grey = QColor(Qt::lightGray);
const QColor veil = QColor(255, 255, 255, 160);

// The application's default font in bold, whatever the chart's own font.
QFont titleFont()
{
    QFont bold;
    bold.setWeight(QFont::Bold);
    return bold;
}

} // namespace

ChartFrame::ChartFrame(QSize size, int leftMargin, const AxisScale &xAxis, const AxisScale &yAxis,
                       const QString &title)
    : w(size.width()), h(size.height()), m(leftMargin), axisY(size.height() - AxisFromBottom),
      xAxis(xAxis), yAxis(yAxis), title(title)
{}

void ChartFrame::paint(QPainter &painter) const
{
    paintGrid(painter);
    paintCaptions(painter);
}

void ChartFrame::paintGrid(QPainter &painter) const
{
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
}

void ChartFrame::paintCaptions(QPainter &painter) const
{
    paintUnitTexts(painter);
    paintTitle(painter);
}

void ChartFrame::paintXTicks(QPainter &painter) const
{
    const int baseline = h - XLabelBaselineFromBottom;
    for (const AxisTick &tick : xAxis.ticks) {
        const int x = m + tick.position;
        painter.setPen(QPen(grey, 0));
        painter.drawLine(x, axisY - 1, x, PlotTop);
        painter.setPen(QPen(Qt::black, 0));
        painter.drawLine(x, axisY, x, axisY + 6);
        if (tick.labelWidth < 0)
            continue;
        int tx = m + tick.labelOffset;
        // Moved so that it ends one column past the edge, like its neighbours' spacing.
        if (tx + tick.labelWidth - 1 > w - 1)
            tx = w - tick.labelWidth + 1;
        painter.drawText(tx, baseline, tick.label);
    }
}

void ChartFrame::paintYTicks(QPainter &painter) const
{
    for (const AxisTick &tick : yAxis.ticks) {
        const int y = axisY - tick.position;
        painter.setPen(QPen(grey, 0));
        painter.drawLine(m + 1, y, w - 1, y);
        painter.setPen(QPen(Qt::black, 0));
        if (tick.labelWidth < 0) {
            painter.drawLine(m - 2, y, m, y);
            continue;
        }
        painter.drawLine(m - 5, y, m, y);
        painter.drawText(qMax(0, m - tick.labelWidth - 7), axisY - tick.labelOffset, tick.label);
    }
}

void ChartFrame::paintUnitTexts(QPainter &painter) const
{
    const QFontMetrics metrics = painter.fontMetrics();
    const Caption xUnit = xUnitCaption(metrics);
    const Caption yUnit = yUnitCaption(metrics);
    if (!xAxis.unitText.isEmpty())
        painter.fillRect(xUnit.veil, veil);
    if (!yAxis.unitText.isEmpty())
        painter.fillRect(yUnit.veil, veil);
    if (!xAxis.unitText.isEmpty())
        painter.drawText(xUnit.baseline, xAxis.unitText);
    if (!yAxis.unitText.isEmpty())
        painter.drawText(yUnit.baseline, yAxis.unitText);
}

void ChartFrame::paintTitle(QPainter &painter) const
{
    if (title.isEmpty())
        return;
    const Caption caption = titleCaption(painter.fontMetrics());
    const QFont previous = painter.font();
    painter.setFont(titleFont());
    painter.fillRect(caption.veil, veil);
    painter.drawText(caption.baseline, title);
    painter.setFont(previous);
}

// Right-aligned at the end of the x axis, just above it.
ChartFrame::Caption ChartFrame::xUnitCaption(const QFontMetrics &metrics) const
{
    const int width = metrics.horizontalAdvance(xAxis.unitText);
    const QPoint baseline(w - width - 5, h - XUnitBaselineFromBottom);
    return { QRect(baseline.x() - 1, baseline.y() - metrics.ascent(), width + 2, metrics.height()),
             baseline };
}

// Just right of the top of the y axis.
ChartFrame::Caption ChartFrame::yUnitCaption(const QFontMetrics &metrics) const
{
    const int width = metrics.horizontalAdvance(yAxis.unitText);
    const QPoint baseline(m + 6, metrics.ascent() + 8);
    return { QRect(baseline.x() - 1, 8, width + 1, metrics.height()), baseline };
}

// Centred over the plot area by the plain font's width even though it is drawn in bold.
ChartFrame::Caption ChartFrame::titleCaption(const QFontMetrics &metrics) const
{
    const int width = metrics.horizontalAdvance(title);
    const QPoint baseline(m + (w - m - width) / 2, metrics.ascent() + 8);
    return { QRect(baseline.x() - 1, 7, width + 2, metrics.height()), baseline };
}

QRect ChartFrame::opaqueArea() const
{
    return QRect(QPoint(m, PlotTop), QPoint(w - 1, axisY)) & QRect(0, 0, w, h);
}

// A text's ink may reach past its advance (the bold title past the plain width that
// centres it), so each text counts with the rectangle that covers its ink, grown by a
// pixel for antialiasing.
QRect ChartFrame::captionExtent(const QPainter &painter) const
{
    const QFontMetrics metrics = painter.fontMetrics();
    const QFontMetrics boldMetrics(titleFont(), painter.device());
    const auto extent = [](const Caption &caption, const QFontMetrics &textMetrics,
                           const QString &text) {
        const QRect ink = textMetrics.boundingRect(text).translated(caption.baseline);
        return caption.veil | ink.adjusted(-1, -1, 1, 1);
    };
    QRect covered;
    if (!xAxis.unitText.isEmpty())
        covered |= extent(xUnitCaption(metrics), metrics, xAxis.unitText);
    if (!yAxis.unitText.isEmpty())
        covered |= extent(yUnitCaption(metrics), metrics, yAxis.unitText);
    if (!title.isEmpty())
        covered |= extent(titleCaption(metrics), boldMetrics, title);
    return covered;
}
