#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class AxisScale;
class QFontMetrics;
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

    // The part that paintGrid covers with opaque pixels: the plot area and both axis lines.
    QRect opaqueArea() const;
    // Every pixel that paintCaptions may touch when painting with this painter's font.
    QRect captionExtent(const QPainter &painter) const;

private:
    // Where a caption's veil lies and where its text starts.
    struct Caption
    {
        QRect veil;
        QPoint baseline;
    };

    void paintXTicks(QPainter &painter) const;
    void paintYTicks(QPainter &painter) const;
    void paintUnitTexts(QPainter &painter) const;
    void paintTitle(QPainter &painter) const;
    Caption xUnitCaption(const QFontMetrics &metrics) const;
    Caption yUnitCaption(const QFontMetrics &metrics) const;
    Caption titleCaption(const QFontMetrics &metrics) const;

    int w;
    int h;
    int m;
    int axisY;
    const AxisScale &xAxis;
    const AxisScale &yAxis;
    const QString &title;
};
