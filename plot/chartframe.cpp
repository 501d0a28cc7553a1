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

} // namespace

ChartFrame::ChartFrame(QSize size, int leftMargin, const AxisScale &xAxis,
                       const AxisScale &yAxis, const QString &title)
    : w(size.width())
    , h(size.height())
    , m(leftMargin)
    , axisY(size.height() - AxisFromBottom)
    , xAxis(xAxis)
    , yAxis(yAxis)
    , title(title)
{
}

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
    const int ascent = metrics.ascent();
    const int textHeight = metrics.height();
    const int xUnitWidth = metrics.horizontalAdvance(xAxis.unitText);
    const int yUnitWidth = metrics.horizontalAdvance(yAxis.unitText);
    const int xUnitLeft = w - xUnitWidth - 5;
    const int xUnitBaseline = h - XUnitBaselineFromBottom;
    const int yUnitLeft = m + 6;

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

void ChartFrame::paintTitle(QPainter &painter) const
{
    if (title.isEmpty())
        return;
    // Centred by the plain font's width even though it is drawn in bold.
    const QFontMetrics metrics = painter.fontMetrics();
    const int titleWidth = metrics.horizontalAdvance(title);
    const int left = m + (w - m - titleWidth) / 2;
    const QFont previous = painter.font();
    QFont bold;
    bold.setWeight(QFont::Bold);
    painter.setFont(bold);
    painter.fillRect(QRect(left - 1, 7, titleWidth + 2, metrics.height()), veil);
    painter.drawText(left, metrics.ascent() + 8, title);
    painter.setFont(previous);
}
