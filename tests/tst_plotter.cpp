#include "plotter.h"

#include "chartframe.h"
#include "chartgeometry.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace ChartGeometry;
using IntList = QList<int>;
using PointList = QList<QPointF>;

namespace {

const QColor canvas(230, 200, 120);
const QColor grey(Qt::lightGray);

// A hidden widget gets its resize event only when shown; the tests deliver it at once.
void resizeNow(QWidget &widget, const QSize &size)
{
    const QSize old = widget.size();
    widget.resize(size);
    QResizeEvent event(widget.size(), old);
    QCoreApplication::sendEvent(&widget, &event);
}

// The widget as it paints itself over a known background (it fills none of its own).
QImage render(Plotter &plot)
{
    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(canvas);
    plot.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The frame painted straight onto the background, as the chart would without keeping it.
QImage paintFrameDirectly(const Plotter &plot)
{
    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(canvas);
    QPainter painter(&image);
    painter.setFont(plot.font());
    ChartFrame(plot.size(), plot.width() - plot.xScale().length, plot.xScale(), plot.yScale(),
               plot.titleText())
            .paint(painter);
    return image;
}

// What the antialiased fill of a colour gives inside a shape, over white.
QRgb fillOverWhite(const QColor &color)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::transparent);
    QColor fill = color;
    fill.setAlpha(color.alpha() / 4);
    painter.setBrush(fill);
    painter.drawPolygon(QPolygon(QRect(2, 2, 12, 12)), Qt::OddEvenFill);
    painter.end();
    return image.pixel(8, 8);
}

struct Geometry
{
    int w;
    int h;
    int m;
    int axisY() const { return h - AxisFromBottom; }
};

Geometry geometryOf(const Plotter &plot)
{
    return { plot.width(), plot.height(), plot.width() - plot.xScale().length };
}

IntList positionsOf(const AxisScale &axis)
{
    IntList positions;
    for (const AxisTick &tick : axis.ticks)
        positions.append(tick.position);
    return positions;
}

// Columns and rows on which the grid, the ticks or the axes draw.
bool onGridColumn(const Plotter &plot, int x)
{
    const int p = x - geometryOf(plot).m;
    return p == 0 || positionsOf(plot.xScale()).contains(p)
           || plot.xScale().minorPositions.contains(p);
}

bool onGridRow(const Plotter &plot, int y)
{
    const int p = geometryOf(plot).axisY() - y;
    return p == 0 || positionsOf(plot.yScale()).contains(p)
           || plot.yScale().minorPositions.contains(p);
}

bool onGridLine(const Plotter &plot, int x, int y)
{
    return onGridColumn(plot, x) || onGridRow(plot, y);
}

// The pixel nearest to (x, y), searching downwards and rightwards, that no grid line
// touches.
QPoint offGrid(const Plotter &plot, int x, int y)
{
    while (onGridRow(plot, y))
        ++y;
    while (onGridColumn(plot, x))
        ++x;
    return { x, y };
}

bool isBlack(QRgb pixel)
{
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// Leftmost column that a text drawn at x = 0 inks, measured in the given font.
int inkLeft(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(10, metrics.ascent() + 2, text);
    painter.end();
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (isDark(image.pixel(x, y)))
                return x - 10;
        }
    }
    return 0;
}

// A Plotter that counts its paint events.
class CountingPlotter : public Plotter
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        Plotter::paintEvent(event);
    }
};

} // namespace

using Setter = std::function<void(Plotter &)>;
Q_DECLARE_METATYPE(Setter)

class TestPlotter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructedForItsSize();
    void tickCountsFromSize_data();
    void tickCountsFromSize();
    void rangeSettersLayOutOneAxis();
    void roundStepsAtCommonSizes_data();
    void roundStepsAtCommonSizes();
    void rangeSetterRelayoutsOnEveryChange_data();
    void rangeSetterRelayoutsOnEveryChange();
    void leftMarginShortensTheXAxis();
    void setDataCopiesInOrder();
    void titleIsTheAccessibleName();
    void repaintsOnlyWhereItShould_data();
    void repaintsOnlyWhereItShould();

    void axesGridTicksAndPlotArea();
    void fillInsideAndOutside();
    void onePointGivesTheTriangle();
    void pointsOutsideTheRangeAreClipped_data();
    void pointsOutsideTheRangeAreClipped();
    void rightmostXLabelMovesLeft();
    void smallChartsHaveNoTicks_data();
    void smallChartsHaveNoTicks();
    void keptFrameMatchesDirectPainting_data();
    void keptFrameMatchesDirectPainting();
    void keptFrameFollowsChanges_data();
    void keptFrameFollowsChanges();
    void farOffPointsKeepThePixelsOfTheUncutDrawing_data();
    void farOffPointsKeepThePixelsOfTheUncutDrawing();

private:
    Plotter *plot = nullptr;
};

void TestPlotter::init()
{
    plot = new Plotter;
    resizeNow(*plot, QSize(300, 200));
}

void TestPlotter::cleanup()
{
    delete plot;
    plot = nullptr;
}

void TestPlotter::constructedForItsSize()
{
    Plotter fresh;
    const QSize size = fresh.size();
    QVERIFY(fresh.xScale().horizontal);
    QVERIFY(!fresh.yScale().horizontal);
    QCOMPARE(fresh.xScale().min, 0.0);
    QCOMPARE(fresh.xScale().max, 10.0);
    QCOMPARE(fresh.yScale().max, 10.0);
    QCOMPARE(fresh.xScale().unit, UnitNone);
    QCOMPARE(fresh.xScale().length, size.width() - 30);
    QCOMPARE(fresh.yScale().length, size.height() - YAxisShortening);
    QCOMPARE(fresh.xScale().majorTicks, size.width() / 50);
    QCOMPARE(fresh.yScale().majorTicks, size.height() / 15);
    QCOMPARE(fresh.xScale().ticks.isEmpty(), size.width() < 50);
    QVERIFY(fresh.curve().isEmpty());
    QCOMPARE(fresh.curveColor(), QColor(0, 0, 255));
    QVERIFY(fresh.titleText().isEmpty());
}

void TestPlotter::tickCountsFromSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("xMajor");
    QTest::addColumn<int>("xMinor");
    QTest::addColumn<int>("yMajor");
    QTest::addColumn<int>("yMinor");

    QTest::newRow("300 x 200") << QSize(300, 200) << 6 << 5 << 13 << 2;
    QTest::newRow("428 x 130") << QSize(428, 130) << 8 << 5 << 8 << 2;
    QTest::newRow("79 wide: 5 minor parts") << QSize(79, 29) << 1 << 5 << 1 << 2;
    QTest::newRow("80 wide: 10 minor parts") << QSize(80, 30) << 1 << 10 << 2 << 2;
    QTest::newRow("49 x 14: no major intervals") << QSize(49, 14) << 0 << 0 << 0 << 0;
}

void TestPlotter::tickCountsFromSize()
{
    QFETCH(QSize, size);
    QFETCH(int, xMajor);
    QFETCH(int, xMinor);
    QFETCH(int, yMajor);
    QFETCH(int, yMinor);

    resizeNow(*plot, size);
    QCOMPARE(plot->xScale().majorTicks, xMajor);
    QCOMPARE(plot->xScale().minorTicks, xMinor);
    QCOMPARE(plot->yScale().majorTicks, yMajor);
    QCOMPARE(plot->yScale().minorTicks, yMinor);
    QCOMPARE(plot->xScale().length, size.width() - 30);
    QCOMPARE(plot->yScale().length, size.height() - YAxisShortening);
}

void TestPlotter::rangeSettersLayOutOneAxis()
{
    plot->setXRange(-60.0, 0.0, UnitSecond);
    plot->setYRange(0.0, 409600.0, UnitBytePerSec);

    QCOMPARE(plot->xScale().unitText, QStringLiteral("s"));
    QCOMPARE(positionsOf(plot->xScale()), (IntList { 0, 44, 89, 134, 179, 224, 269 }));
    QCOMPARE(plot->yScale().unitText, QStringLiteral("KiByte/s"));
    QCOMPARE(positionsOf(plot->yScale()), (IntList { 0, 21, 43, 65, 87, 108, 130, 152, 174 }));
    QCOMPARE(plot->yScale().minorPositions, (IntList { 10, 32, 54, 76, 97, 119, 141, 163 }));

    plot->setYRange(0.0, 0.0, UnitDBm);
    QVERIFY(plot->yScale().ticks.isEmpty());
    QCOMPARE(plot->yScale().unitText, QStringLiteral("KiByte/s"));
    QCOMPARE(positionsOf(plot->xScale()), (IntList { 0, 44, 89, 134, 179, 224, 269 }));
}

void TestPlotter::roundStepsAtCommonSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("xAxis");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("tickCount");

    // 60 s in 12 intervals and 400 KiByte/s in 16: raw steps of exactly 5 and 25.
    QTest::newRow("600 wide: a tick every 5 s") << QSize(600, 200) << true << 5.0 << 13;
    QTest::newRow("250 high: a tick every 25 KiByte/s") << QSize(300, 250) << false << 25.0 << 17;
}

void TestPlotter::roundStepsAtCommonSizes()
{
    QFETCH(QSize, size);
    QFETCH(bool, xAxis);
    QFETCH(double, step);
    QFETCH(int, tickCount);

    resizeNow(*plot, size);
    plot->setXRange(-60.0, 0.0, UnitSecond);
    plot->setYRange(0.0, 409600.0, UnitBytePerSec);
    const AxisScale &axis = xAxis ? plot->xScale() : plot->yScale();
    QCOMPARE(axis.step, step);
    QCOMPARE(axis.ticks.size(), tickCount);
}

void TestPlotter::rangeSetterRelayoutsOnEveryChange_data()
{
    QTest::addColumn<Setter>("change");
    QTest::addColumn<Setter>("last");

    const Setter bytes = [](Plotter &p) { p.setYRange(0.0, 409600.0, UnitByte); };
    const Setter rates = [](Plotter &p) { p.setYRange(0.0, 409600.0, UnitBytePerSec); };
    const Setter reversed = [](Plotter &p) { p.setYRange(409600.0, 0.0, UnitBytePerSec); };
    QTest::newRow("unit only") << bytes << bytes;
    QTest::newRow("other range and back") << Setter([rates](Plotter &p) {
        p.setYRange(0.0, 5000.0, UnitBytePerSec);
        rates(p);
    }) << rates;
    QTest::newRow("same range after a resize") << Setter([rates](Plotter &p) {
        resizeNow(p, QSize(300, 100));
        rates(p);
    }) << rates;
    QTest::newRow("max below min twice") << Setter([reversed](Plotter &p) {
        reversed(p);
        reversed(p);
    }) << Setter([rates, reversed](Plotter &p) {
        rates(p);
        reversed(p);
    });
}

// Compared with a fresh plotter that got only the last calls.
void TestPlotter::rangeSetterRelayoutsOnEveryChange()
{
    QFETCH(Setter, change);
    QFETCH(Setter, last);

    plot->setYRange(0.0, 409600.0, UnitBytePerSec);
    change(*plot);

    Plotter fresh;
    resizeNow(fresh, plot->size());
    last(fresh);
    const AxisScale &y = plot->yScale();
    const AxisScale &expected = fresh.yScale();
    QCOMPARE(y.min, expected.min);
    QCOMPARE(y.unitText, expected.unitText);
    QCOMPARE(y.length, expected.length);
    QCOMPARE(positionsOf(y), positionsOf(expected));
    QCOMPARE(y.minorPositions, expected.minorPositions);
}

void TestPlotter::leftMarginShortensTheXAxis()
{
    plot->setXRange(-60.0, 0.0, UnitSecond);
    plot->setLeftMargin(50);
    QCOMPARE(plot->xScale().length, 250);
    QCOMPARE(plot->yScale().length, 175);
    QCOMPARE(positionsOf(plot->xScale()).last(), 249);
}

void TestPlotter::setDataCopiesInOrder()
{
    const double x[] = { -2.0, -1.0, 0.0 };
    const double y[] = { 5.0, 7.0, 6.0 };
    plot->setData(x, y, 3);
    QCOMPARE(plot->curve(), (PointList { { -2.0, 5.0 }, { -1.0, 7.0 }, { 0.0, 6.0 } }));
    plot->setData(nullptr, nullptr, 0);
    QVERIFY(plot->curve().isEmpty());
    plot->setData(x, y, -1);
    QVERIFY(plot->curve().isEmpty());
}

void TestPlotter::titleIsTheAccessibleName()
{
    plot->setTitle(QStringLiteral("Download"));
    QCOMPARE(plot->titleText(), QStringLiteral("Download"));
    QCOMPARE(plot->accessibleName(), QStringLiteral("Download"));
}

void TestPlotter::repaintsOnlyWhereItShould_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<bool>("repaints");

    QTest::newRow("setXRange") << Setter([](Plotter &p) { p.setXRange(-120, 0, UnitSecond); })
                               << false;
    QTest::newRow("setYRange") << Setter([](Plotter &p) { p.setYRange(0, 100, UnitDBm); }) << false;
    QTest::newRow("setColor") << Setter([](Plotter &p) { p.setColor(Qt::red); }) << true;
    QTest::newRow("setTitle") << Setter([](Plotter &p) { p.setTitle("Upload"); }) << true;
    QTest::newRow("setLeftMargin") << Setter([](Plotter &p) { p.setLeftMargin(40); }) << true;
    QTest::newRow("setPoints") << Setter([](Plotter &p) { p.setPoints({ { 0, 1 } }); }) << true;
    QTest::newRow("setData") << Setter([](Plotter &p) { p.setData(nullptr, nullptr, 0); }) << true;
}

void TestPlotter::repaintsOnlyWhereItShould()
{
    QFETCH(Setter, setter);
    QFETCH(bool, repaints);

    CountingPlotter counting;
    resizeNow(counting, QSize(300, 200));
    counting.show();
    QVERIFY(QTest::qWaitForWindowExposed(&counting));
    QTRY_VERIFY(counting.paints > 0);
    QCoreApplication::processEvents();
    counting.paints = 0;

    setter(counting);
    if (repaints) {
        QTRY_VERIFY(counting.paints > 0);
    } else {
        QCoreApplication::processEvents();
        QCOMPARE(counting.paints, 0);
    }
}

void TestPlotter::axesGridTicksAndPlotArea()
{
    plot->setXRange(-60.0, 0.0, UnitNone);
    plot->setYRange(0.0, 100.0, UnitNone);
    const QImage image = render(*plot);
    const Geometry g = geometryOf(*plot);
    const AxisScale &xs = plot->xScale();
    const AxisScale &ys = plot->yScale();
    QVERIFY(!xs.minorPositions.isEmpty());
    QVERIFY(!ys.minorPositions.isEmpty());

    for (int x = g.m; x < g.w; ++x)
        QVERIFY2(isBlack(image.pixel(x, g.axisY())), qPrintable(QString::number(x)));
    for (int y = PlotTop; y <= g.axisY(); ++y)
        QVERIFY2(isBlack(image.pixel(g.m, y)), qPrintable(QString::number(y)));
    QCOMPARE(image.pixel(g.m, PlotTop - 1), canvas.rgb());

    for (const AxisTick &tick : xs.ticks) {
        const int x = g.m + tick.position;
        if (tick.position > 0) {
            for (int y = PlotTop; y < g.axisY(); ++y)
                QCOMPARE(image.pixel(x, y), grey.rgb());
        }
        for (int y = g.axisY() + 1; y <= g.axisY() + 6; ++y)
            QVERIFY(isBlack(image.pixel(x, y)));
    }
    for (int p : xs.minorPositions) {
        QVERIFY(isBlack(image.pixel(g.m + p, g.axisY() + 3)));
        QCOMPARE(image.pixel(g.m + p, g.axisY() + 4), canvas.rgb());
    }
    for (const AxisTick &tick : ys.ticks) {
        const int y = g.axisY() - tick.position;
        if (tick.position > 0) {
            for (int x = g.m + 1; x < g.w; ++x)
                QCOMPARE(image.pixel(x, y), grey.rgb());
        }
        const int markLength = tick.labelWidth >= 0 ? 5 : 2;
        QVERIFY(isBlack(image.pixel(g.m - markLength, y)));
        QVERIFY(!isBlack(image.pixel(g.m - markLength - 1, y)));
    }
    for (int p : ys.minorPositions) {
        QVERIFY(isBlack(image.pixel(g.m - 3, g.axisY() - p)));
        QVERIFY(!isBlack(image.pixel(g.m - 4, g.axisY() - p)));
    }

    int whitePixels = 0;
    for (int y = PlotTop; y < g.axisY(); ++y) {
        for (int x = g.m + 1; x < g.w; ++x) {
            if (onGridLine(*plot, x, y))
                continue;
            QCOMPARE(image.pixel(x, y), QColor(Qt::white).rgb());
            ++whitePixels;
        }
    }
    QVERIFY(whitePixels > (g.w - g.m) * (g.axisY() - PlotTop) / 2);
    for (int x = g.m + 1; x < g.w; ++x)
        QCOMPARE(image.pixel(x, PlotTop - 1), canvas.rgb());
}

void TestPlotter::fillInsideAndOutside()
{
    const QColor green(0, 255, 0);
    plot->setXRange(-60.0, 0.0, UnitNone);
    plot->setYRange(0.0, 100.0, UnitNone);
    plot->setColor(green);
    // Up from the left end to 80, flat to the middle, down to 20 at the right end.
    plot->setPoints({ { -60.0, 0.0 }, { -45.0, 80.0 }, { -30.0, 80.0 }, { 0.0, 20.0 } });
    const QImage image = render(*plot);
    const Geometry g = geometryOf(*plot);
    const int y80 = g.axisY() - plot->yScale().toPixel(80.0);
    const int y20 = g.axisY() - plot->yScale().toPixel(20.0);
    const int x45 = g.m + plot->xScale().toPixel(-45.0);
    const int x30 = g.m + plot->xScale().toPixel(-30.0);
    const QRgb fill = fillOverWhite(green);

    const QList<QPoint> inside = { offGrid(*plot, x45 + 3, y80 + 3), offGrid(*plot, x30, y20),
                                   offGrid(*plot, g.w - 10, g.axisY() - 3),
                                   offGrid(*plot, (x45 + x30) / 2, g.axisY() - 10) };
    for (const QPoint &point : inside)
        QCOMPARE(image.pixel(point), fill);

    const QList<QPoint> outside = { offGrid(*plot, x45 + 3, y80 - 3),
                                    offGrid(*plot, g.w - 10, y20 - 20),
                                    offGrid(*plot, g.m + 3, y80), offGrid(*plot, x30, 8) };
    for (const QPoint &point : outside)
        QCOMPARE(image.pixel(point), QColor(Qt::white).rgb());
}

void TestPlotter::onePointGivesTheTriangle()
{
    const QColor green(0, 255, 0);
    plot->setXRange(-60.0, 0.0, UnitNone);
    plot->setYRange(0.0, 100.0, UnitNone);
    plot->setColor(green);
    plot->setPoints({ { -40.0, 80.0 } });
    const QImage image = render(*plot);
    const Geometry g = geometryOf(*plot);
    const QPoint apex(g.m + plot->xScale().toPixel(-40.0), g.axisY() - plot->yScale().toPixel(80.0));
    const QRgb fill = fillOverWhite(green);
    const QRgb white = QColor(Qt::white).rgb();

    // The vertical edge through the point's foot lies on pixel borders; no line is drawn.
    for (int y = apex.y() + 2; y < g.axisY() - 1; ++y) {
        if (onGridLine(*plot, apex.x() - 1, y) || onGridLine(*plot, apex.x(), y))
            continue;
        QCOMPARE(image.pixel(apex.x() - 1, y), white);
        QCOMPARE(image.pixel(apex.x(), y), fill);
    }
    const QPoint centroid((apex.x() * 2 + g.w - 1) / 3, (apex.y() + 2 * g.axisY()) / 3);
    QCOMPARE(image.pixel(offGrid(*plot, centroid.x(), centroid.y())), fill);
    QCOMPARE(image.pixel(offGrid(*plot, apex.x() + 40, apex.y())), white);
    QCOMPARE(image.pixel(offGrid(*plot, apex.x() - 10, g.axisY() - 5)), white);
}

void TestPlotter::pointsOutsideTheRangeAreClipped_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("lastPaintedRow");

    QTest::newRow("above the range: cut at the plot's top") << 1000.0 << PlotTop;
    QTest::newRow("below the range: cut 4 pixels below the axis")
            << -1000.0 << 200 - ClipFromBottom;
}

void TestPlotter::pointsOutsideTheRangeAreClipped()
{
    QFETCH(double, value);
    QFETCH(int, lastPaintedRow);

    plot->setXRange(-60.0, 0.0, UnitNone);
    plot->setYRange(0.0, 100.0, UnitNone);
    plot->setColor(QColor(0, 255, 0));
    const QImage empty = render(*plot);
    plot->setPoints({ { -60.0, value }, { 0.0, value } });
    const QImage image = render(*plot);

    const int beyond = value > 0 ? lastPaintedRow - 1 : lastPaintedRow + 1;
    int changed = 0;
    for (int x = 0; x < plot->width(); ++x) {
        QCOMPARE(image.pixel(x, beyond), empty.pixel(x, beyond));
        if (image.pixel(x, lastPaintedRow) != empty.pixel(x, lastPaintedRow))
            ++changed;
    }
    // The fill ends at the pixel border x = W - 1; the clip starts at the axis.
    QCOMPARE(changed, plot->width() - 1 - geometryOf(*plot).m);
}

void TestPlotter::rightmostXLabelMovesLeft()
{
    plot->setXRange(0.0, 1000.0, UnitNone);
    const AxisTick last = plot->xScale().ticks.last();
    QCOMPARE(last.label, QStringLiteral("1000"));
    const Geometry g = geometryOf(*plot);
    const int unshifted = g.m + last.labelOffset;
    QVERIFY(unshifted + last.labelWidth - 1 > g.w - 1);
    const int shifted = g.w - last.labelWidth + 1;

    const QImage image = render(*plot);
    const AxisTick &previous = plot->xScale().ticks.at(plot->xScale().ticks.size() - 2);
    const int from = g.m + previous.labelOffset + previous.labelWidth + 1;
    const QFontMetrics metrics(plot->font());
    int leftmost = -1;
    for (int x = from; x < g.w && leftmost < 0; ++x) {
        for (int y = g.h - XLabelBaselineFromBottom - metrics.ascent(); y < g.h; ++y) {
            if (isDark(image.pixel(x, y))) {
                leftmost = x;
                break;
            }
        }
    }
    QCOMPARE(leftmost, shifted + inkLeft(last.label, plot->font()));
    QVERIFY(leftmost < unshifted);
}

void TestPlotter::smallChartsHaveNoTicks_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("narrower than 50") << QSize(49, 130);
    QTest::newRow("lower than 15") << QSize(300, 14);
}

void TestPlotter::smallChartsHaveNoTicks()
{
    QFETCH(QSize, size);

    resizeNow(*plot, size);
    plot->setXRange(-60.0, 0.0, UnitSecond);
    plot->setYRange(0.0, 100.0, UnitDBm);
    plot->setPoints({ { -60.0, 50.0 }, { 0.0, 50.0 } });
    const bool narrow = size.width() < 50;
    const AxisScale &axis = narrow ? plot->xScale() : plot->yScale();
    QVERIFY(axis.ticks.isEmpty());
    QVERIFY(axis.minorPositions.isEmpty());
    QVERIFY(!axis.unitText.isEmpty());

    const QImage image = render(*plot);
    if (!narrow)
        return; // the whole y axis lies above the widget
    const Geometry g = geometryOf(*plot);
    for (int x = g.m + 1; x < g.w; ++x) {
        for (int y = g.axisY() + 1; y <= g.axisY() + 6; ++y)
            QVERIFY(!isBlack(image.pixel(x, y)));
    }
}

void TestPlotter::keptFrameMatchesDirectPainting_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("xMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<AxisUnit>("yUnit");
    QTest::addColumn<QString>("title");

    QTest::newRow("download chart")
            << QSize(428, 130) << -60.0 << 409600.0 << UnitBytePerSec << "Download";
    QTest::newRow("signal-to-noise chart") << QSize(428, 130) << -120.0 << 60.0 << UnitDBm
                                           << QString::fromUtf8("Signal-Rausch-Verh\u00e4ltnis");
    QTest::newRow("300 x 200") << QSize(300, 200) << -60.0 << 409600.0 << UnitBytePerSec
                               << "Upload";
    QTest::newRow("narrow and low, no title") << QSize(49, 14) << -60.0 << 100.0 << UnitDB << "";
    QTest::newRow("title wider than the plot area")
            << QSize(120, 130) << -60.0 << 409600.0 << UnitBytePerSec
            << "A title far wider than the plot area";
}

void TestPlotter::keptFrameMatchesDirectPainting()
{
    QFETCH(QSize, size);
    QFETCH(double, xMin);
    QFETCH(double, yMax);
    QFETCH(AxisUnit, yUnit);
    QFETCH(QString, title);

    resizeNow(*plot, size);
    plot->setXRange(xMin, 0.0, UnitSecond);
    plot->setYRange(0.0, yMax, yUnit);
    plot->setTitle(title);
    const QImage direct = paintFrameDirectly(*plot);
    QCOMPARE(render(*plot), direct);
    // Painted again from what was kept.
    QCOMPARE(render(*plot), direct);
}

void TestPlotter::keptFrameFollowsChanges_data()
{
    QTest::addColumn<Setter>("change");

    QTest::newRow("x range") << Setter([](Plotter &p) { p.setXRange(-120.0, 0.0, UnitSecond); });
    QTest::newRow("y range") << Setter([](Plotter &p) { p.setYRange(0.0, 5e6, UnitBytePerSec); });
    QTest::newRow("left margin") << Setter([](Plotter &p) { p.setLeftMargin(45); });
    QTest::newRow("title") << Setter([](Plotter &p) { p.setTitle(QStringLiteral("Upload")); });
    QTest::newRow("size") << Setter([](Plotter &p) { resizeNow(p, QSize(250, 150)); });
    QTest::newRow("font") << Setter([](Plotter &p) {
        QFont font = p.font();
        font.setPixelSize(16);
        p.setFont(font);
    });
}

// Compared with a fresh plotter set up the same way, which has nothing kept yet.
void TestPlotter::keptFrameFollowsChanges()
{
    QFETCH(Setter, change);

    const auto setUp = [](Plotter &p) {
        resizeNow(p, QSize(300, 200));
        p.setXRange(-60.0, 0.0, UnitSecond);
        p.setYRange(0.0, 409600.0, UnitBytePerSec);
        p.setTitle(QStringLiteral("Download"));
        p.setPoints({ { -60.0, 1000.0 }, { 0.0, 300000.0 } });
    };
    setUp(*plot);
    const QImage before = render(*plot);
    change(*plot);
    const QImage after = render(*plot);

    Plotter fresh;
    setUp(fresh);
    change(fresh);
    QVERIFY(after != before);
    QCOMPARE(after, render(fresh));
}

void TestPlotter::farOffPointsKeepThePixelsOfTheUncutDrawing_data()
{
    QTest::addColumn<double>("overshoot");
    QTest::addColumn<int>("size");

    QTest::newRow("1.2 times the range, 61 points") << 1.2 << 61;
    QTest::newRow("3 times the range, 121 points") << 3.0 << 121;
    QTest::newRow("20 times the range, 61 points") << 20.0 << 61;
    QTest::newRow("60 times the range, 121 points") << 60.0 << 121;
}

void TestPlotter::farOffPointsKeepThePixelsOfTheUncutDrawing()
{
    QFETCH(double, overshoot);
    QFETCH(int, size);

    const double max = 409600.0;
    resizeNow(*plot, QSize(428, 130));
    plot->setXRange(-(size - 1), 0.0, UnitSecond);
    plot->setYRange(0.0, max, UnitBytePerSec);
    const QColor color(0, 128, 0);
    plot->setColor(color);
    PointList points;
    for (int i = 0; i < size; ++i) {
        // Spikes far above and below the range between ordinary values, starting and
        // ending out of sight.
        const double y = i % 3 == 0   ? max * overshoot
                         : i % 3 == 1 ? -max * (overshoot - 1.0)
                                      : max * (i % 7) / 7.0;
        points.append({ double(i - size + 1), y });
    }
    points[1].ry() = max * overshoot;
    plot->setPoints(points);
    const QImage cut = render(*plot);

    QImage uncut = paintFrameDirectly(*plot);
    const Geometry g = geometryOf(*plot);
    QPolygon curve;
    for (const QPointF &point : std::as_const(points)) {
        curve.append(QPoint(g.m + plot->xScale().toPixel(point.x()),
                            g.axisY() - plot->yScale().toPixel(point.y())));
    }
    QPainter painter(&uncut);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 0));
    painter.setClipRect(QRect(QPoint(g.m, PlotTop), QPoint(g.w - 1, g.h - ClipFromBottom)));
    painter.drawPolyline(curve);
    curve.append(QPoint(g.w - 1, g.axisY()));
    curve.append(QPoint(g.m + plot->xScale().toPixel(points.first().x()), g.axisY()));
    painter.setPen(Qt::transparent);
    painter.setBrush(QColor(0, 128, 0, 63));
    painter.drawPolygon(curve, Qt::OddEvenFill);
    painter.end();

    QCOMPARE(cut, uncut);
}

QTEST_MAIN(TestPlotter)
#include "tst_plotter.moc"
