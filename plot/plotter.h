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
    const QImage &gridPicture();
    void paintCurve(QPainter &painter) const;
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

    // Plot area, grid, ticks, labels and axes as last painted; only a layout, the size or
    // the font changes them.
    QImage gridPixels;
    QFont gridFont;
    bool gridStale = true;
};
