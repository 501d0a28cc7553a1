#include "axisscale.h"
#include "benchtable.h"
#include "plotter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#ifdef TALVEX_HAVE_QTCHARTS
#include <QAreaSeries>
#include <QChart>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QValueAxis>
#endif
#ifdef TALVEX_HAVE_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

#include <cmath>
#include <functional>
#include <vector>

// One frame of the download chart as the window draws it, against the same curve, fill,
// grid, axes and texts drawn by the two chart libraries one would use instead, all into
// a QImage on the same data; and the axis layout that runs on every automatic y range.

namespace {

const QColor curveColor(0, 128, 0);
constexpr double RateMax = 409600.0;
constexpr int Runs = 9;

struct Case
{
    int points;
    QSize size;
};

QList<QPointF> history(int count, double spike = 0.0)
{
    QList<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double wave = 0.5 + 0.35 * std::sin(i / 9.0) + 0.1 * ((i * 7) % 5) / 5.0;
        points.append(QPointF(double(i - count + 1), RateMax * wave));
    }
    if (spike > 0.0) {
        for (int i : {count / 4, count / 2, count - 3})
            points[i].setY(spike);
    }
    return points;
}

QColor fillColor()
{
    QColor fill = curveColor;
    fill.setAlpha(curveColor.alpha() / 4);
    return fill;
}

struct PlotterFrame
{
    Plotter plot;

    PlotterFrame(const QList<QPointF> &points, QSize size)
    {
        plot.resize(size);
        plot.show(); // delivers the pending resize, which lays out both axes
        plot.setTitle(QStringLiteral("Download"));
        plot.setXRange(points.first().x(), 0.0, UnitSecond);
        plot.setYRange(0.0, RateMax, UnitBytePerSec);
        plot.setColor(curveColor);
        plot.setPoints(points);
    }

    void draw(QImage &image)
    {
        plot.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }
};

#ifdef TALVEX_HAVE_QTCHARTS
struct ChartsFrame
{
    QGraphicsScene scene;
    QChart *chart = new QChart;
    QSize size;

    ChartsFrame(const QList<QPointF> &points, QSize chartSize)
        : size(chartSize)
    {
        auto *upper = new QLineSeries;
        upper->replace(points);
        auto *area = new QAreaSeries(upper);
        area->setPen(Qt::NoPen);
        area->setBrush(fillColor());
        auto *line = new QLineSeries;
        line->replace(points);
        line->setPen(QPen(curveColor, 0));

        auto *x = new QValueAxis;
        x->setRange(points.first().x(), 0.0);
        x->setTickCount(7);
        x->setMinorTickCount(4);
        x->setLabelFormat(QStringLiteral("%d"));
        x->setTitleText(QStringLiteral("s"));
        auto *y = new QValueAxis;
        y->setRange(0.0, RateMax);
        y->setTickCount(5);
        y->setMinorTickCount(1);
        y->setLabelFormat(QStringLiteral("%d"));
        y->setTitleText(QStringLiteral("KiByte/s"));

        // The chart's own larger fonts leave no room for the labels at this size.
        const QFont plain;
        QFont bold;
        bold.setWeight(QFont::Bold);
        for (QValueAxis *axis : {x, y}) {
            axis->setLabelsFont(plain);
            axis->setTitleFont(plain);
        }
        chart->setTitleFont(bold);
        chart->setTitle(QStringLiteral("Download"));
        chart->legend()->hide();
        chart->setMargins(QMargins());
        chart->setBackgroundRoundness(0);
        chart->addSeries(area);
        chart->addSeries(line);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (QAbstractSeries *series : chart->series()) {
            series->attachAxis(x);
            series->attachAxis(y);
        }
        scene.addItem(chart);
        chart->setGeometry(QRectF(QPointF(), size));
        QApplication::processEvents();
    }

    void draw(QImage &image)
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(), size);
        scene.render(&painter, area, area);
    }
};
#endif

#ifdef TALVEX_HAVE_QCUSTOMPLOT
struct CustomPlotFrame
{
    QCustomPlot plot;

    CustomPlotFrame(const QList<QPointF> &points, QSize size)
    {
        plot.resize(size);
        QFont bold;
        bold.setWeight(QFont::Bold);
        plot.plotLayout()->insertRow(0);
        plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, "Download", bold));
        QVector<double> keys;
        QVector<double> values;
        for (const QPointF &point : points) {
            keys.append(point.x());
            values.append(point.y());
        }
        QCPGraph *graph = plot.addGraph();
        graph->setData(keys, values, true);
        graph->setPen(QPen(curveColor, 0));
        graph->setBrush(fillColor());
        plot.xAxis->setRange(points.first().x(), 0.0);
        plot.yAxis->setRange(0.0, RateMax);
        plot.xAxis->setLabel(QStringLiteral("s"));
        plot.yAxis->setLabel(QStringLiteral("KiByte/s"));
        plot.xAxis->grid()->setSubGridVisible(true);
        plot.yAxis->grid()->setSubGridVisible(true);
        plot.replot();
    }

    void draw(QImage &image)
    {
        QCPPainter painter(&image);
        plot.toPainter(&painter, image.width(), image.height());
    }
};
#endif

// Frames of several drawers measured in turns, so that a load that comes and goes
// weighs on all of them alike; the image is cleared before each frame like a fresh
// backing store. Median microseconds per frame, in the order given.
struct Contender
{
    QString name;
    std::function<void(QImage &)> draw;
};

std::vector<double> frameMicros(const std::vector<Contender> &contenders, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::vector<double>> samples(contenders.size());
    for (int run = 0; run < 25; ++run) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            const auto frame = [&](qint64) {
                image.fill(Qt::white);
                contenders[i].draw(image);
            };
            if (run == 0)
                medianNanos(1, 20, frame);
            samples[i].push_back(medianNanos(1, 40, frame) / 1000.0);
        }
    }
    std::vector<double> medians;
    for (std::vector<double> &runs : samples) {
        std::sort(runs.begin(), runs.end());
        medians.push_back(runs[runs.size() / 2]);
    }
    return medians;
}

void frames(const Case &c)
{
    const QString what = QStringLiteral("%1 points, %2 x %3: ")
                             .arg(c.points)
                             .arg(c.size.width())
                             .arg(c.size.height());
    const QList<QPointF> points = history(c.points);
    PlotterFrame plotter(points, c.size);
    PlotterFrame farOff(history(c.points, 4294967295.0), c.size);
    PlotterFrame rescaled(points, c.size);
    bool larger = false;
    std::vector<Contender> contenders = {
        {QStringLiteral("Plotter frame"), [&](QImage &image) { plotter.draw(image); }},
        {QStringLiteral("Plotter, 3 points at 4294967295"),
         [&](QImage &image) { farOff.draw(image); }},
        {QStringLiteral("Plotter frame, new y range"),
         [&](QImage &image) {
             larger = !larger;
             rescaled.plot.setYRange(0.0, larger ? RateMax : 300000.0, UnitBytePerSec);
             rescaled.draw(image);
         }},
    };
#ifdef TALVEX_HAVE_QTCHARTS
    ChartsFrame charts(points, c.size);
    contenders.push_back(
        {QStringLiteral("Qt Charts frame"), [&](QImage &image) { charts.draw(image); }});
#endif
#ifdef TALVEX_HAVE_QCUSTOMPLOT
    CustomPlotFrame custom(points, c.size);
    contenders.push_back(
        {QStringLiteral("QCustomPlot frame"), [&](QImage &image) { custom.draw(image); }});
#endif
    const std::vector<double> micros = frameMicros(contenders, c.size);
    double fastest = 0.0;
    const size_t libraries = 3;
    for (size_t i = libraries; i < micros.size(); ++i)
        fastest = fastest > 0.0 ? std::min(fastest, micros[i]) : micros[i];
    for (size_t i = libraries; i < micros.size(); ++i)
        printRow(what + contenders[i].name, micros[i], QStringLiteral("us"));
    printRow(what + contenders[0].name, micros[0], QStringLiteral("us"), fastest,
             ratioAtMost(0.6));
    printRow(what + contenders[1].name, micros[1], QStringLiteral("us"), micros[0]);
    printRow(what + contenders[2].name, micros[2], QStringLiteral("us"), fastest);
}

void layouts()
{
    AxisScale y;
    y.unit = UnitBytePerSec;
    y.setTicks(8, 2);
    AxisScale x;
    x.horizontal = true;
    x.unit = UnitSecond;
    x.setTicks(8, 5);
    x.setRange(-120.0, 0.0);
    // Automatic ranges change with every datagram; alternate two so nothing repeats.
    const double yNanos = medianNanos(Runs, 20000, [&](qint64 i) {
        y.setRange(0.0, i % 2 ? RateMax : 250000.0);
        y.setLength(105);
    });
    const double xNanos = medianNanos(Runs, 20000, [&](qint64) { x.setLength(398); });
    printRow(QStringLiteral("AxisScale layout, y axis 0 to 409600 Byte/s, 105 px"),
             yNanos / 1000.0, QStringLiteral("us"), 0, figureAtMost(20));
    printRow(QStringLiteral("AxisScale layout, x axis -120 to 0 s, 398 px"), xNanos / 1000.0,
             QStringLiteral("us"), 0, figureAtMost(20));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream(stdout) << "Median per frame. Ratios: a Plotter frame to the faster library's, "
                           "the far-off frame to the Plotter's in-range frame."
                        << Qt::endl;
#if !defined(TALVEX_HAVE_QTCHARTS) || !defined(TALVEX_HAVE_QCUSTOMPLOT)
    QTextStream(stdout) << "Built without Qt Charts or QCustomPlot: their rows are left out."
                        << Qt::endl;
#endif
    for (const Case &c : {Case{121, {428, 130}}, Case{61, {428, 130}}, Case{121, {200, 130}},
                          Case{61, {200, 130}}})
        frames(c);
    layouts();
    return 0;
}
