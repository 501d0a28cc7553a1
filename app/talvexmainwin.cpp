#include "talvexmainwin.h"

#include "aboutdlg.h"
#include "axistext.h"
#include "datagrambatch.h"
#include "plotter.h"
#include "snrgrade.h"
#include "statusport.h"
#include "statustexts.h"
#include "windowaccessibility.h"

#include <QColor>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkProxy>
#include <QStatusBar>
#include <QUdpSocket>

#include <array>
#include <limits>

namespace {

constexpr qsizetype RateHistoryLength = 61;
constexpr qsizetype SnrHistoryLength = 121;
constexpr double RateRangeMax = 409600.0;
constexpr double SnrRangeMax = 30.0;
#ifdef TALVEX_UNBOUNDED_BATCHES
// Only for the benchmark that compares against draining the socket completely.
constexpr BatchLimits WindowBatchLimits { std::numeric_limits<int>::max(),
                                          std::numeric_limits<qint64>::max() };
#elif defined(TALVEX_WINDOW_BATCH_DATAGRAMS)
// Only for the test of a burst larger than one batch: it must fit the receive queue that
// the system grants by default, which holds a few hundred datagrams.
constexpr BatchLimits WindowBatchLimits { TALVEX_WINDOW_BATCH_DATAGRAMS, BatchLimits().budgetMs };
#else
constexpr BatchLimits WindowBatchLimits;
#endif

// Appends a sample as the newest point (x = 0), ages the older points by one datagram
// and keeps the newest `limit` points.
void appendSample(QList<QPointF> &history, double y, qsizetype limit)
{
    history.append(QPointF(1.0, y));
    for (QPointF &point : history)
        point.rx() -= 1.0;
    while (history.size() > limit)
        history.removeFirst();
    // A QList that is appended to at the back and trimmed at the front keeps its freed
    // front space across copy-on-write detaches (the plot holds a copy), so without this
    // its storage would grow by one point per datagram for as long as the window lives.
    if (history.capacity() > 2 * limit)
        history.squeeze();
}

double largestSample(const QList<QPointF> &history)
{
    double largest = 0.0;
    for (const QPointF &point : history) {
        if (largest < point.y())
            largest = point.y();
    }
    return largest;
}

QColor snrColor(int snr)
{
    const SnrGrade::Rgb rgb = SnrGrade::color(SnrGrade::grade(snr));
    return QColor(rgb.red, rgb.green, rgb.blue);
}

} // namespace

TalvexMainWin::TalvexMainWin() : QMainWindow(nullptr)
{
    ui.setupUi(this);
    for (int i = 0; i < StatusTexts::Count; ++i) {
        valueLabels[i] = findChild<QLabel *>(
                QLatin1String(StatusTexts::valueLabels()[i].objectName));
        Q_ASSERT(valueLabels[i]);
    }
    const QList<QLabel *> values(valueLabels.begin(), valueLabels.end());
    WindowAccessibility::describeStatusBox(ui.boxVolume, values);
    WindowAccessibility::describeStatusBox(ui.boxStatus, values);

    connect(ui.action_Quit, &QAction::triggered, this, &QWidget::close);
    connect(ui.action_AutoScale, &QAction::triggered, this, &TalvexMainWin::changeAutoScale);
    connect(ui.action_SNR, &QAction::triggered, this, &TalvexMainWin::changeShowSNR);
    connect(ui.action_Status, &QAction::triggered, this, &TalvexMainWin::changeShowStatus);
    connect(ui.action_About, &QAction::triggered, this, &TalvexMainWin::showAbout);

    statusVisible = true;
    autoScale = false;
    setUpPlot(ui.plotRX, tr("Download"), -60.0, RateRangeMax, UnitBytePerSec, QColor(0, 128, 0));
    setUpPlot(ui.plotTX, tr("Upload"), -60.0, RateRangeMax, UnitBytePerSec, QColor(128, 0, 0));
    setUpPlot(ui.plotSNR, tr("Signal-Rausch-Verhältnis"), -120.0, SnrRangeMax, UnitDBm,
              QColor(0, 0, 128));
    ui.plotSNR->setVisible(false);
    snrVisible = false;

    bindSocket();
}

TalvexMainWin::~TalvexMainWin() = default;

void TalvexMainWin::bindSocket()
{
    udpSocket = new QUdpSocket(this);
    // The routers send to this machine's own port: no proxy could carry that, and asking
    // the system for one costs a lookup thread and some milliseconds of start-up.
    udpSocket->setProxy(QNetworkProxy::NoProxy);
    if (!udpSocket->bind(QHostAddress(QHostAddress::AnyIPv4), StatusPort)) {
        // The window stays usable, but without this the user would only ever see "-".
        auto *message = new QLabel(tr("UDP-Port %1 nicht verfügbar: %2")
                                           .arg(StatusPort)
                                           .arg(udpSocket->errorString()),
                                   statusBar());
        message->setObjectName(QStringLiteral("bindError"));
        statusBar()->addWidget(message, 1);
    }
    connect(udpSocket, &QUdpSocket::readyRead, this, &TalvexMainWin::newUdpData);
}

void TalvexMainWin::newUdpData()
{
    // A sender that outpaces the window must not keep it from repainting and answering
    // input, so one call handles a bounded batch (DatagramBatch says why nothing is lost).
    // Every datagram read takes its step, also one that decode turns away.
    ReceivedDatagram datagram;
    DatagramBatch batch(*udpSocket, datagram, WindowBatchLimits);
    while (batch.readNext()) {
        routerStatus.decode(datagram.bytes);
        addHistorySamples();
    }
    if (batch.count() > 0)
        showHistories();
    showStatus();
}

void TalvexMainWin::setUpPlot(Plotter *plot, const QString &title, double xMin, double yMax,
                              AxisUnit yUnit, const QColor &color)
{
    plot->setTitle(title);
    plot->setXRange(xMin, 0.0, UnitSecond);
    plot->setYRange(0.0, yMax, yUnit);
    plot->setColor(color);
    plot->setDescriber(&TalvexMainWin::describePlot);
}

// What a screen reader reads of a graph: its newest value, the y range and the time it
// spans, in the numbers and units its axes show.
QString TalvexMainWin::describePlot(const Plotter &plot)
{
    const AxisScale &x = plot.xScale();
    const AxisScale &y = plot.yScale();
    const QString range = tr("Skala %1 bis %2, letzte %3")
                                  .arg(axisNumber(y, y.min), axisQuantity(y, y.max),
                                       axisQuantity(x, x.max - x.min));
    if (plot.curve().isEmpty())
        return tr("Noch kein Wert, %1").arg(range);
    return tr("%1, %2").arg(axisQuantity(y, plot.curve().last().y()), range);
}

void TalvexMainWin::addHistorySamples()
{
    appendSample(rxHistory, double(routerStatus.currentRxRate), RateHistoryLength);
    appendSample(txHistory, double(routerStatus.currentTxRate), RateHistoryLength);
    appendSample(snrHistory, double(routerStatus.rssi - routerStatus.noise), SnrHistoryLength);
}

// Only the state after a batch is ever painted, so ranges, points and colour are set once
// per batch, from the histories as the last datagram left them.
void TalvexMainWin::showHistories()
{
    showRateHistory(ui.plotRX, rxHistory);
    showRateHistory(ui.plotTX, txHistory);

    if (autoScale) {
        double lowest = snrHistory.first().y();
        double highest = lowest;
        for (const QPointF &point : std::as_const(snrHistory)) {
            lowest = qMin(lowest, point.y());
            highest = qMax(highest, point.y());
        }
        ui.plotSNR->setYRange(lowest, highest, UnitDBm);
    }
    ui.plotSNR->setPoints(snrHistory);
    ui.plotSNR->setColor(snrColor(routerStatus.rssi - routerStatus.noise));
}

void TalvexMainWin::showRateHistory(Plotter *plot, const QList<QPointF> &history)
{
    if (autoScale)
        plot->setYRange(0.0, largestSample(history), UnitBytePerSec);
    plot->setPoints(history);
}

void TalvexMainWin::showStatus()
{
    for (int i = 0; i < StatusTexts::Count; ++i) {
        const QString text = StatusTexts::valueLabels()[i].text(routerStatus);
        if (!text.isNull())
            valueLabels[i]->setText(text);
    }
}

// In the three view slots the flag decides and the action's check mark follows it.
void TalvexMainWin::changeAutoScale()
{
    if (autoScale) {
        autoScale = false;
        ui.plotRX->setYRange(0.0, RateRangeMax, UnitBytePerSec);
        ui.plotTX->setYRange(0.0, RateRangeMax, UnitBytePerSec);
        ui.plotSNR->setYRange(0.0, SnrRangeMax, UnitDBm);
        ui.action_AutoScale->setChecked(false);
    } else {
        // The next datagram applies the automatic ranges.
        autoScale = true;
        ui.action_AutoScale->setChecked(true);
    }
}

void TalvexMainWin::changeShowSNR()
{
    snrVisible = !snrVisible;
    ui.plotSNR->setVisible(snrVisible);
    ui.action_SNR->setChecked(snrVisible);
}

void TalvexMainWin::changeShowStatus()
{
    statusVisible = !statusVisible;
    ui.boxVolume->setVisible(statusVisible);
    ui.boxStatus->setVisible(statusVisible);
    ui.action_Status->setChecked(statusVisible);
}

void TalvexMainWin::showAbout()
{
    AboutDlg dialog(this);
    dialog.exec();
}
