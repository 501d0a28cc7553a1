#pragma once

#include "axisscale.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;
class QPolygonF;
class QRect;
class QPaintEvent;
class QResizeEvent;

// A small chart: one curve over a white plot area with grid, ticks, labels, unit
// texts and a title. The owner sets ranges, units and colour and hands over points.
class Plotter : public QWidget
{
    Q_OBJECT

public:
    explicit Plotter(QWidget *parent = nullptr);
    ~Plotter() override;

    void setXRange(double min, double max, AxisUnit unit);
    void setYRange(double min, double max, AxisUnit unit);
    void setColor(const QColor &color);
    void setTitle(QString title);
    void setLeftMargin(int margin);
    void setPoints(const QList<QPointF> &points);
    void setData(const double *x, const double *y, int count);

    // Composes what assistive technology reads as the chart's description. It is called
    // when the description is read, so it sees the chart as it is at that moment, and,
    // while assistive technology listens, when the points or ranges change.
    using Describer = std::function<QString(const Plotter &plot)>;
    void setDescriber(Describer describer);
    QString description() const;

    const AxisScale &xScale() const { return xAxis; }
    const AxisScale &yScale() const { return yAxis; }
    const QList<QPointF> &curve() const { return points; }
    QColor curveColor() const { return color; }
    QString titleText() const { return title; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOutForSize();
    void updateXTicks();
    void updateYTicks();
    int xLength() const;
    int yLength() const;
    const QImage &framePicture();
    QPolygonF mappedCurve() const;
    QRect curveClip() const;
    void paintCurve(QPainter &painter);
    const QImage &fillPicture(const QPolygonF &polygon);
    void announceDescription();

    AxisScale xAxis;
    AxisScale yAxis;
    int leftMargin = 30;
    QList<QPointF> points;
    QColor color;
    QString title;
    Describer describer;
    QString announcedDescription;
    QDeadlineTimer nextAnnouncement;

    // Plot area, grid, ticks, labels and axes as last painted, with the unit texts and the
    // title where they lie on the plot area; only a layout, the size, the font or the
    // title changes them.
    QImage framePixels;
    QFont frameFont;
    bool frameStale = true;
    bool captionsKept = false;
    // The fill of the last frame, alone on transparent pixels.
    QImage fillPixels;
};
