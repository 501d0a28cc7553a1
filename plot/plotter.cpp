#include "plotter.h"

#include "chartframe.h"
#include "chartgeometry.h"
#include "curveclip.h"
#include "plotteraccessible.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRect>

#include <cstring>

using namespace ChartGeometry;

namespace {

constexpr int XTickSpacing = 50;
constexpr int YTickSpacing = 15;
// How far outside its clip rectangle the fill is cut: enough that the antialiased edges
// of the cut never reach into the clip.
constexpr int FillCutMargin = 2;
// Screen readers keep the description they last read or were told of, so a changed one is
// announced, but at most this often: a chart fed once a second would otherwise send an
// event every second.
constexpr qint64 DescriptionAnnouncementMs = 10000;
// The line stroker clips each segment to the painted area (a pixel or two beyond it)
// before it rounds the ends; a line cut outside that keeps the stroker's own ends.
constexpr int LineCutMargin = 4;

struct TickCounts
{
    int major;
    int minor;
};

// One major interval per spacing pixels of the widget's size, minor parts by the width
// that an interval gets.
TickCounts tickCounts(int size, int spacing)
{
    const int major = size / spacing;
    if (major < 1)
        return { major, 0 };
    const int tenths = size / major / 10;
    return { major, tenths >= 8 ? 10 : tenths >= 4 ? 5 : 2 };
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every change this widget makes to an axis ends in a layout, so an axis whose inputs
// already equal the new ones holds exactly what a new layout would compute.
bool holdsLayout(const AxisScale &axis, double min, double max, AxisUnit unit,
                 const TickCounts &counts, int length)
{
    return axis.unit == unit && sameBits(axis.min, min) && sameBits(axis.max, max)
           && axis.majorTicks == counts.major && axis.minorTicks == counts.minor
           && axis.length == length;
}

void setTicks(AxisScale &axis, const TickCounts &counts)
{
    axis.setTicks(counts.major, counts.minor);
}

// What a range setter does to an axis: unit, tick counts, range, and the layout that
// ends it. False when the axis already holds that layout and nothing needed doing.
bool layOutRange(AxisScale &axis, double min, double max, AxisUnit unit, const TickCounts &counts,
                 int length)
{
    if (holdsLayout(axis, min, max, unit, counts, length))
        return false;
    axis.unit = unit;
    setTicks(axis, counts);
    axis.setRange(min, max);
    axis.setLength(length);
    return true;
}

} // namespace

Plotter::Plotter(QWidget *parent) : QWidget(parent)
{
    // Before anything asks for this widget's interface: the first answer is kept for the
    // widget's whole life.
    static const bool accessibleChart = [] {
        QAccessible::installFactory(&PlotterAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleChart);
    xAxis.horizontal = true;
    xAxis.unit = UnitNone;
    xAxis.setRange(0.0, 10.0);
    yAxis.unit = UnitNone;
    yAxis.setRange(0.0, 10.0);
    layOutForSize();
    setData(nullptr, nullptr, 0);
    color = Qt::blue;
}

Plotter::~Plotter() = default;

void Plotter::setXRange(double min, double max, AxisUnit unit)
{
    if (layOutRange(xAxis, min, max, unit, tickCounts(width(), XTickSpacing), xLength())) {
        frameStale = true;
        announceDescription();
    }
}

void Plotter::setYRange(double min, double max, AxisUnit unit)
{
    if (layOutRange(yAxis, min, max, unit, tickCounts(height(), YTickSpacing), yLength())) {
        frameStale = true;
        announceDescription();
    }
}

void Plotter::setColor(const QColor &newColor)
{
    color = newColor;
    update();
}

void Plotter::setTitle(QString newTitle)
{
    title = std::move(newTitle);
    setAccessibleName(title);
    frameStale = true;
    update();
}

void Plotter::setLeftMargin(int margin)
{
    leftMargin = margin;
    layOutForSize();
    update();
}

void Plotter::setPoints(const QList<QPointF> &newPoints)
{
    points = newPoints;
    update();
    announceDescription();
}

void Plotter::setData(const double *x, const double *y, int count)
{
    points.clear();
    for (int i = 0; i < count; ++i)
        points.append(QPointF(x[i], y[i]));
    update();
}

void Plotter::setDescriber(Describer newDescriber)
{
    describer = std::move(newDescriber);
}

QString Plotter::description() const
{
    return describer ? describer(*this) : QString();
}

void Plotter::announceDescription()
{
    if (!describer || !QAccessible::isActive() || !nextAnnouncement.hasExpired())
        return;
    QString current = description();
    if (current == announcedDescription)
        return;
    announcedDescription = std::move(current);
    nextAnnouncement.setRemainingTime(DescriptionAnnouncementMs);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void Plotter::resizeEvent(QResizeEvent *)
{
    layOutForSize();
}

// Tick counts and lengths follow the widget's size and margin; both axes are laid out
// anew.
void Plotter::layOutForSize()
{
    updateXTicks();
    updateYTicks();
    xAxis.setLength(xLength());
    yAxis.setLength(yLength());
    frameStale = true;
}

void Plotter::updateXTicks()
{
    setTicks(xAxis, tickCounts(width(), XTickSpacing));
}

void Plotter::updateYTicks()
{
    setTicks(yAxis, tickCounts(height(), YTickSpacing));
}

int Plotter::xLength() const
{
    return width() - leftMargin;
}

int Plotter::yLength() const
{
    return height() - YAxisShortening;
}

void Plotter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QPoint(), framePicture());
    if (!captionsKept)
        ChartFrame(size(), leftMargin, xAxis, yAxis, title).paintCaptions(painter);
    paintCurve(painter);
}

// Kept in an image that starts out transparent: where the grid covers the parent's
// background only partly (the antialiased labels in the margin), blending it onto the
// widget gives the same pixels as painting it directly. A veil and the text on it do
// not blend alike through a transparent pixel, so the captions are kept only where
// everything they touch is opaque; elsewhere they are painted each time.
const QImage &Plotter::framePicture()
{
    const qreal ratio = devicePixelRatioF();
    if (frameStale || framePixels.devicePixelRatio() != ratio || frameFont != font()) {
        framePixels = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        framePixels.setDevicePixelRatio(ratio);
        framePixels.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
        framePixels.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
        framePixels.fill(Qt::transparent);
        QPainter painter(&framePixels);
        painter.setFont(font());
        const ChartFrame frame(size(), leftMargin, xAxis, yAxis, title);
        frame.paintGrid(painter);
        const QRect captions = frame.captionExtent(painter);
        captionsKept = captions.isEmpty() || frame.opaqueArea().contains(captions);
        if (captionsKept)
            frame.paintCaptions(painter);
        frameFont = font();
        frameStale = false;
    }
    return framePixels;
}

// The curve in widget pixels. Wider than int: a point far outside the range maps close
// to the int limits.
QPolygonF Plotter::mappedCurve() const
{
    const qint64 m = leftMargin;
    const qint64 axisY = height() - AxisFromBottom;
    QPolygonF curve;
    curve.reserve(points.size() + 2);
    for (const QPointF &point : points) {
        curve.append(QPointF(double(m + xAxis.toPixel(point.x())),
                             double(axisY - yAxis.toPixel(point.y()))));
    }
    return curve;
}

QRect Plotter::curveClip() const
{
    return QRect(QPoint(leftMargin, PlotTop), QPoint(width() - 1, height() - ClipFromBottom));
}

void Plotter::paintCurve(QPainter &painter)
{
    if (points.isEmpty())
        return;
    QPolygonF curve = mappedCurve();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(curveClip());
    painter.setPen(QPen(color, 0));
    const QRectF lineCut = QRectF(rect()).adjusted(-LineCutMargin, -LineCutMargin, LineCutMargin,
                                                   LineCutMargin);
    painter.drawPolyline(clipPolyline(curve, lineCut));

    // The fill closes along the x axis, from its right end back to the first point's foot.
    const double axisY = height() - AxisFromBottom;
    curve.append(QPointF(width() - 1, axisY));
    curve.append(QPointF(double(qint64(leftMargin) + xAxis.toPixel(points.first().x())), axisY));
    painter.drawImage(QPoint(), fillPicture(curve));
}

// The fill is translucent, and Qt hands the translucent spans of a large shape to its
// worker threads to blend; handing them over costs many times the blending itself, and
// most on a busy machine. Spans that replace what lies below (Source composition) are
// blended at once, so the fill is drawn that way onto a transparent layer, which then
// goes onto the chart. Over a transparent pixel, replacing and blending give the same
// premultiplied value, and laying that value over the chart is exactly the blend that
// the fill would have made there, so the pixels stay those of the fill drawn directly.
const QImage &Plotter::fillPicture(const QPolygonF &polygon)
{
    const qreal ratio = devicePixelRatioF();
    if (fillPixels.size() != size() * ratio || fillPixels.devicePixelRatio() != ratio) {
        fillPixels = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        fillPixels.setDevicePixelRatio(ratio);
    }
    fillPixels.fill(Qt::transparent);
    QPainter painter(&fillPixels);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect clip = curveClip();
    painter.setClipRect(clip);
    QColor fill = color;
    fill.setAlpha(color.alpha() / 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF fillCut = QRectF(clip).adjusted(-FillCutMargin, -FillCutMargin, FillCutMargin,
                                                 FillCutMargin);
    painter.drawPolygon(clipPolygon(polygon, fillCut), Qt::OddEvenFill);
    return fillPixels;
}
