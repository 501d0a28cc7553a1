// Datagrams from the input sent to a live TalvexMainWin over loopback: after each one,
// the labels show what the reference decoder and the label texts give, and the three
// histories hold the last 61, 61 and 121 samples of the reference records.
//
// Bit 0 of the reserved byte 7, which the decoder never reads, switches automatic
// scaling and bit 1 the SNR graph, so that both ways of setting the y ranges and the
// painting of all three plots are driven too.
#include "fuzzcheck.h"
#include "offscreenapp.h"
#include "plotter.h"
#include "routerstatus.h"
#include "statusport.h"
#include "statustexts.h"
#include "talvexmainwin.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr qsizetype MaxDatagram = 65507;
constexpr qsizetype RateHistoryLength = 61;
constexpr qsizetype SnrHistoryLength = 121;
constexpr int ArrivalTimeoutMs = 5000;
constexpr int ReservedByte = 7;

struct Fixture
{
    std::unique_ptr<TalvexMainWin> window;
    QUdpSocket *receiver = nullptr;
    QUdpSocket sender;
    RouterStatus reference;
    std::array<QString, StatusTexts::Count> labelTexts;
    QList<double> rx;
    QList<double> tx;
    QList<double> snr;
};

Fixture *fixture = nullptr;

void append(QList<double> &history, double value, qsizetype limit)
{
    history.append(value);
    if (history.size() > limit)
        history.removeFirst();
}

void checkHistory(const char *plotName, const QList<double> &expected)
{
    const auto *plot = fixture->window->findChild<Plotter *>(QLatin1String(plotName));
    FUZZ_CHECK(plot);
    const QList<QPointF> &curve = plot->curve();
    FUZZ_CHECK(curve.size() == expected.size());
    const qsizetype n = curve.size();
    for (qsizetype i = 0; i < n; ++i) {
        FUZZ_CHECK(curve.at(i).x() == double(i - (n - 1)));
        FUZZ_CHECK(curve.at(i).y() == expected.at(i));
    }
}

void checkYRange(const char *plotName, double min, double max)
{
    const auto *plot = fixture->window->findChild<Plotter *>(QLatin1String(plotName));
    FUZZ_CHECK(plot->yScale().min == min && plot->yScale().max == max);
}

void setOption(const char *actionName, bool on)
{
    auto *action = fixture->window->findChild<QAction *>(QLatin1String(actionName));
    FUZZ_CHECK(action);
    if (action->isChecked() != on)
        action->trigger();
    FUZZ_CHECK(action->isChecked() == on);
}

void waitForArrival()
{
    QElapsedTimer waited;
    waited.start();
    while (!fixture->receiver->hasPendingDatagrams()) {
        if (waited.hasExpired(ArrivalTimeoutMs)) {
            std::fprintf(stderr, "datagram did not arrive within %d ms\n", ArrivalTimeoutMs);
            std::abort();
        }
        QThread::yieldCurrentThread();
    }
}

void checkLabels()
{
    const auto &values = StatusTexts::valueLabels();
    for (int i = 0; i < StatusTexts::Count; ++i) {
        // A null text leaves the label as it was.
        const QString text = values[i].text(fixture->reference);
        if (!text.isNull())
            fixture->labelTexts[i] = text;
        const auto *label = fixture->window->findChild<QLabel *>(
                QLatin1String(values[i].objectName));
        FUZZ_CHECK(label);
        FUZZ_CHECK(label->text() == fixture->labelTexts[i]);
    }
}

void checkRanges(bool autoScale)
{
    if (!autoScale) {
        checkYRange("plotRX", 0.0, 409600.0);
        checkYRange("plotTX", 0.0, 409600.0);
        checkYRange("plotSNR", 0.0, 30.0);
        return;
    }
    checkYRange("plotRX", 0.0, *std::max_element(fixture->rx.cbegin(), fixture->rx.cend()));
    checkYRange("plotTX", 0.0, *std::max_element(fixture->tx.cbegin(), fixture->tx.cend()));
    const auto [lo, hi] = std::minmax_element(fixture->snr.cbegin(), fixture->snr.cend());
    checkYRange("plotSNR", *lo, *hi);
}

// The window is made with the first input, not here: libFuzzer's fork mode runs this in
// the parent process too, which would then hold the status port for good.
void createWindow()
{
    fixture = new Fixture;
    fixture->window = std::make_unique<TalvexMainWin>();
    if (fixture->window->findChild<QLabel *>(QStringLiteral("bindError"))) {
        std::fprintf(stderr, "UDP port %d is in use; run the window target alone\n", StatusPort);
        std::abort();
    }
    fixture->receiver = fixture->window->findChild<QUdpSocket *>();
    FUZZ_CHECK(fixture->receiver);
    for (int i = 0; i < StatusTexts::Count; ++i) {
        const auto *label = fixture->window->findChild<QLabel *>(
                QLatin1String(StatusTexts::valueLabels()[i].objectName));
        FUZZ_CHECK(label);
        fixture->labelTexts[i] = label->text();
    }
    fixture->window->show();
    QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startOffscreenApplication<QApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(MaxDatagram))
        return -1;
    if (!fixture)
        createWindow();
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));

    const bool autoScale = size > ReservedByte && (data[ReservedByte] & 1);
    setOption("action_AutoScale", autoScale);
    setOption("action_SNR", size > ReservedByte && (data[ReservedByte] & 2));

    const qint64 sent = fixture->sender.writeDatagram(datagram, QHostAddress::LocalHost, StatusPort);
    FUZZ_CHECK(sent == datagram.size());
    waitForArrival();
    while (fixture->receiver->hasPendingDatagrams())
        QCoreApplication::processEvents();
    // Paints the plots with the new curves.
    QCoreApplication::processEvents();

    RouterStatus &reference = fixture->reference;
    reference.decode(datagram);
    append(fixture->rx, double(reference.currentRxRate), RateHistoryLength);
    append(fixture->tx, double(reference.currentTxRate), RateHistoryLength);
    append(fixture->snr, double(reference.rssi - reference.noise), SnrHistoryLength);

    checkLabels();
    checkHistory("plotRX", fixture->rx);
    checkHistory("plotTX", fixture->tx);
    checkHistory("plotSNR", fixture->snr);
    checkRanges(autoScale);
    return 0;
}
