#pragma once

#include <QSize>

class AxisScale;
class QPainter;
class QString;

// What a chart shows besides its curve, painted in the painter's font: first the white
// plot area, the grid, the tick marks, their labels and the axes, then the unit texts
// and the title on their veils. Its points never change it, so a chart can keep it
// painted once.
class ChartFrame
{
public:
    ChartFrame(QSize size, int leftMargin, const AxisScale &xAxis, const AxisScale &yAxis,
               const QString &title);

    void paint(QPainter &painter) const;
    void paintGrid(QPainter &painter) const;
    void paintCaptions(QPainter &painter) const;

private:
    void paintXTicks(QPainter &painter) const;
    void paintYTicks(QPainter &painter) const;
    void paintUnitTexts(QPainter &painter) const;
    void paintTitle(QPainter &painter) const;

    int w;
    int h;
    int m;
    int axisY;
    const AxisScale &xAxis;
    const AxisScale &yAxis;
    const QString &title;
};
