#include "axisscale.h"
#include "benchtable.h"
#include "chartframe.h"
#include "plotter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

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
#include <memory>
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
        for (int i : { count / 4, count / 2, count - 3 })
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

    void draw(QImage &image) { plot.render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); }
};

#ifdef TALVEX_HAVE_QTCHARTS
struct ChartsFrame
{
    QGraphicsScene scene;
    QChart *chart = new QChart;
    QSize size;

    ChartsFrame(const QList<QPointF> &points, QSize chartSize) : size(chartSize)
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
        for (QValueAxis *axis : { x, y }) {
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

// The same pixels from bare QPainter calls on the image, with the layout of a Plotter
// set up alike (laid out once, as the libraries are). Drawn whole, every frame, it is
// the plain way to these pixels; with what does not change between frames kept in an
// image and the fill blended inline on a layer (as the Plotter does), it is the bound
// for these pixels with Qt's primitives.
struct BareFrame
{
    const Plotter &plot;
    bool keep;
    QImage kept;
    QImage layer;

    BareFrame(const Plotter &layout, bool keepFrame) : plot(layout), keep(keepFrame)
    {
        if (!keep)
            return;
        kept = QImage(plot.size(), QImage::Format_ARGB32_Premultiplied);
        kept.fill(Qt::transparent);
        QPainter painter(&kept);
        paintFrame(painter);
        layer = kept;
    }

    void paintFrame(QPainter &painter) const
    {
        painter.setFont(plot.font());
        ChartFrame(plot.size(), plot.width() - plot.xScale().length, plot.xScale(), plot.yScale(),
                   plot.titleText())
                .paint(painter);
    }

    QRect clip() const
    {
        return QRect(QPoint(plot.width() - plot.xScale().length, 5),
                     QPoint(plot.width() - 1, plot.height() - 17));
    }

    QPolygon curve() const
    {
        const int m = plot.width() - plot.xScale().length;
        const int axisY = plot.height() - 21;
        QPolygon polygon;
        for (const QPointF &point : plot.curve()) {
            polygon.append(QPoint(m + plot.xScale().toPixel(point.x()),
                                  axisY - plot.yScale().toPixel(point.y())));
        }
        return polygon;
    }

    void draw(QImage &image)
    {
        QPainter painter(&image);
        if (keep)
            painter.drawImage(QPoint(), kept);
        else
            paintFrame(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(clip());
        painter.setPen(QPen(plot.curveColor(), 0));
        QPolygon polygon = curve();
        painter.drawPolyline(polygon);
        const int axisY = plot.height() - 21;
        polygon.append(QPoint(plot.width() - 1, axisY));
        polygon.append(QPoint(polygon.first().x(), axisY));
        if (!keep) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fillColor());
            painter.drawPolygon(polygon, Qt::OddEvenFill);
            return;
        }
        layer.fill(Qt::transparent);
        QPainter onLayer(&layer);
        onLayer.setRenderHint(QPainter::Antialiasing);
        onLayer.setCompositionMode(QPainter::CompositionMode_Source);
        onLayer.setClipRect(clip());
        onLayer.setPen(Qt::NoPen);
        onLayer.setBrush(fillColor());
        onLayer.drawPolygon(polygon, Qt::OddEvenFill);
        onLayer.end();
        painter.drawImage(QPoint(), layer);
    }
};

struct Contender
{
    QString name;
    std::function<void(QImage &)> draw;
};

// One batch of frames into an image cleared before each frame like a fresh backing
// store; microseconds per frame.
double batchMicros(const Contender &contender, QImage &image, int frames)
{
    return medianNanos(1, frames,
                       [&](qint64) {
                           image.fill(Qt::white);
                           contender.draw(image);
                       })
           / 1000.0;
}

// A batch of each drawer per round, in turns: A B C A B C ..., starting one further each
// round. Each drawer's microseconds per frame, one sample per round, so that samples of
// the same round make a pair.
constexpr int Rounds = 41;
constexpr int BatchFrames = 12;

std::vector<std::vector<double>> frameSamples(const std::vector<Contender> &contenders, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (const Contender &contender : contenders)
        batchMicros(contender, image, BatchFrames); // warms caches and lays out
    std::vector<std::vector<double>> samples(contenders.size());
    for (int round = 0; round < Rounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            const size_t i = (k + size_t(round)) % contenders.size();
            samples[i].push_back(batchMicros(contenders[i], image, BatchFrames));
        }
    }
    return samples;
}

QImage frameOf(const Contender &contender, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    contender.draw(image);
    return image;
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
    BareFrame bare(plotter.plot, false);
    BareFrame bound(plotter.plot, true);
    bool larger = false;
    enum Drawer : size_t { InRange, FarOff, Rescaled, Bare, Bound, Libraries };
    std::vector<Contender> contenders = {
        { QStringLiteral("Plotter frame"), [&](QImage &image) { plotter.draw(image); } },
        { QStringLiteral("Plotter, 3 points at 4294967295"),
          [&](QImage &image) { farOff.draw(image); } },
        { QStringLiteral("Plotter frame, new y range"),
          [&](QImage &image) {
              larger = !larger;
              rescaled.plot.setYRange(0.0, larger ? RateMax : 300000.0, UnitBytePerSec);
              rescaled.draw(image);
          } },
        { QStringLiteral("bare QPainter, all drawn each frame"),
          [&](QImage &image) { bare.draw(image); } },
        { QStringLiteral("bare QPainter, frame kept, fill layer"),
          [&](QImage &image) { bound.draw(image); } },
    };
#ifdef TALVEX_HAVE_QTCHARTS
    ChartsFrame charts(points, c.size);
    contenders.push_back(
            { QStringLiteral("Qt Charts frame"), [&](QImage &image) { charts.draw(image); } });
#endif
#ifdef TALVEX_HAVE_QCUSTOMPLOT
    CustomPlotFrame custom(points, c.size);
    contenders.push_back(
            { QStringLiteral("QCustomPlot frame"), [&](QImage &image) { custom.draw(image); } });
#endif
    const QImage plotterPixels = frameOf(contenders[InRange], c.size);
    const bool samePixels = plotterPixels == frameOf(contenders[Bare], c.size)
                            && plotterPixels == frameOf(contenders[Bound], c.size);

    const std::vector<std::vector<double>> samples = frameSamples(contenders, c.size);
    const auto micros = [&](size_t i) { return median(samples[i]); };
    const auto ratio = [&](size_t a, size_t b) { return pairedRatio(samples[a], samples[b]); };
    const QString us = QStringLiteral("us");
    size_t fastest = 0;
    for (size_t i = Libraries; i < contenders.size(); ++i) {
        printRow(what + contenders[i].name, micros(i), us);
        if (fastest == 0 || micros(i) < micros(fastest))
            fastest = i;
    }
    printRow(what + contenders[Bare].name, micros(Bare), us);
    printRow(what + contenders[Bound].name, micros(Bound), us);
    if (fastest > 0) {
        printRow(what + contenders[InRange].name, micros(InRange), us, ratio(InRange, fastest),
                 ratioAtMost(0.6));
    } else {
        printRow(what + contenders[InRange].name, micros(InRange), us);
    }
    printRow(what + QStringLiteral("Plotter to the bare QPainter"), micros(InRange), us,
             ratio(InRange, Bare));
    printRow(what + QStringLiteral("Plotter to the bound"), micros(InRange), us,
             ratio(InRange, Bound));
    printRow(what + contenders[FarOff].name, micros(FarOff), us, ratio(FarOff, InRange));
    if (fastest > 0)
        printRow(what + contenders[Rescaled].name, micros(Rescaled), us, ratio(Rescaled, fastest));
    printCheck(what + QStringLiteral("Plotter's pixels are the bare QPainter's"), samePixels);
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
    printRow(QStringLiteral("AxisScale layout, y axis 0 to 409600 Byte/s, 105 px"), yNanos / 1000.0,
             QStringLiteral("us"), 0, figureAtMost(20));
    printRow(QStringLiteral("AxisScale layout, x axis -120 to 0 s, 398 px"), xNanos / 1000.0,
             QStringLiteral("us"), 0, figureAtMost(20));
}

// Draws frames of one drawer for a profiler, which is told to count in here only, as in
// valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profiledFrames*'
// bench_plot profile plotter 121 428x130 20
Q_NEVER_INLINE void profiledFrames(const Contender &contender, QImage &image, int count)
{
    for (int i = 0; i < count; ++i) {
        image.fill(Qt::white);
        contender.draw(image);
    }
}

// profile plotter|bare|bound|qtcharts|qcustomplot POINTS WIDTHxHEIGHT FRAMES
int profile(const QStringList &args)
{
    const QString which = args.value(0);
    const QStringList size = args.value(2).split(QLatin1Char('x'));
    const QSize chartSize(size.value(0).toInt(), size.value(1).toInt());
    const int frames = args.value(3).toInt();
    if (args.value(1).toInt() < 2 || chartSize.isEmpty() || frames < 1)
        return 2;
    const QList<QPointF> points = history(args.value(1).toInt());
    PlotterFrame plotter(points, chartSize);
    BareFrame bare(plotter.plot, false);
    BareFrame bound(plotter.plot, true);
    Contender contender;
    if (which == QLatin1String("plotter"))
        contender.draw = [&](QImage &i) { plotter.draw(i); };
    if (which == QLatin1String("bare"))
        contender.draw = [&](QImage &i) { bare.draw(i); };
    if (which == QLatin1String("bound"))
        contender.draw = [&](QImage &i) { bound.draw(i); };
#ifdef TALVEX_HAVE_QTCHARTS
    std::unique_ptr<ChartsFrame> charts;
    if (which == QLatin1String("qtcharts")) {
        charts = std::make_unique<ChartsFrame>(points, chartSize);
        contender.draw = [&](QImage &i) { charts->draw(i); };
    }
#endif
#ifdef TALVEX_HAVE_QCUSTOMPLOT
    std::unique_ptr<CustomPlotFrame> custom;
    if (which == QLatin1String("qcustomplot")) {
        custom = std::make_unique<CustomPlotFrame>(points, chartSize);
        contender.draw = [&](QImage &i) { custom->draw(i); };
    }
#endif
    if (!contender.draw)
        return 2;
    QImage image(chartSize, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 5; ++i)
        contender.draw(image); // lays out and keeps what a drawer keeps, uncounted
    profiledFrames(contender, image, frames);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("profile"))
        return profile(app.arguments().mid(2));
    QTextStream(stdout) << "Median per frame. Ratios from interleaved batches of " << BatchFrames
                        << " frames, " << Rounds
                        << " rounds: median (quartiles) of the pairs. A Plotter frame "
                           "to the faster library's, to the bare QPainter's and to the bound; the "
                           "far-off frame "
                           "to the Plotter's in-range frame."
                        << Qt::endl;
#if !defined(TALVEX_HAVE_QTCHARTS) || !defined(TALVEX_HAVE_QCUSTOMPLOT)
    QTextStream(stdout) << "Built without Qt Charts or QCustomPlot: their rows are left out."
                        << Qt::endl;
#endif
    for (const Case &c : { Case { 121, { 428, 130 } }, Case { 61, { 428, 130 } },
                           Case { 121, { 200, 130 } }, Case { 61, { 200, 130 } } })
        frames(c);
    layouts();
    return 0;
}
