#include "plotter.h"

// Placeholder until the chart is drawn: keeps what it is given and paints nothing.
Plotter::Plotter(QWidget *parent)
    : QWidget(parent)
    , color(Qt::blue)
{
}

Plotter::~Plotter() = default;

void Plotter::setXRange(double min, double max, AxisUnit unit)
{
    xAxis.unit = unit;
    xAxis.min = min;
    xAxis.max = max;
}

void Plotter::setYRange(double min, double max, AxisUnit unit)
{
    yAxis.unit = unit;
    yAxis.min = min;
    yAxis.max = max;
}

void Plotter::setColor(const QColor &newColor)
{
    color = newColor;
}

void Plotter::setTitle(QString newTitle)
{
    title = std::move(newTitle);
}

void Plotter::setLeftMargin(int margin)
{
    leftMargin = margin;
}

void Plotter::setPoints(const QList<QPointF> &newPoints)
{
    points = newPoints;
}

void Plotter::setData(const double *x, const double *y, int count)
{
    points.clear();
    for (int i = 0; i < count; ++i)
        points.append(QPointF(x[i], y[i]));
}
