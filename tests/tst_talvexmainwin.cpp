#include "plotter.h"
#include "statusport.h"
#include "statustexts.h"
#include "talvexmainwin.h"
#include "testdatagram.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <memory>

// End-to-end: a real window receives real datagrams over loopback.
class TestTalvexMainWin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void labelsStartAsDashes();
    void showsReceivedValues();
    void threePendingDatagramsShowTheLast();
    void rejectedDatagramRepeatsPreviousValues();
    void emptyAndShortDatagramsKeepReceptionGoing();
    void readWithNothingPendingAddsNoSample();
    void portAlreadyTaken();

    void historyLengthsAndAges_data();
    void historyLengthsAndAges();
    void largestRateStaysUnsigned();
    void automaticRanges_data();
    void automaticRanges();
    void switchingAutoScaleOffRestoresFixedRangesAtOnce();
    void snrColour_data();
    void snrColour();
    void plotsAreSetUp();
    void historyStorageStaysBounded();
    void batchEndsAsDatagramsOneByOne_data();
    void batchEndsAsDatagramsOneByOne();

    void viewSlotsToggle();
    void snrPlotAppearsBelowRatePlots();
    void hidingStatusHidesBothBoxesOnly();

private:
    void createWindow();
    void send(const QByteArray &datagram);
    void sendAndWait(const QList<QByteArray> &datagrams);
    QString label(const char *name) const;
    Plotter *plot(const char *name) const;
    QAction *action(const char *name) const;

    std::unique_ptr<TalvexMainWin> window;
    QUdpSocket sender;
};

void TestTalvexMainWin::init()
{
    createWindow();
}

void TestTalvexMainWin::cleanup()
{
    window.reset();
}

void TestTalvexMainWin::createWindow()
{
    window = std::make_unique<TalvexMainWin>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestTalvexMainWin::send(const QByteArray &datagram)
{
    QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, StatusPort),
             qint64(datagram.size()));
}

// Sends the datagrams in one burst and waits until the window has taken all of them in:
// every datagram read adds a point to the SNR history. Past its 121 points the length
// no longer tells, so longer bursts wait for what their test expects instead.
void TestTalvexMainWin::sendAndWait(const QList<QByteArray> &datagrams)
{
    const qsizetype expected = plot("plotSNR")->curve().size() + datagrams.size();
    QVERIFY2(expected <= 121, "the SNR history cannot count this many datagrams");
    for (const QByteArray &datagram : datagrams)
        send(datagram);
    QTRY_COMPARE(plot("plotSNR")->curve().size(), expected);
}

QString TestTalvexMainWin::label(const char *name) const
{
    auto *found = window->findChild<QLabel *>(QLatin1String(name));
    return found ? found->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

Plotter *TestTalvexMainWin::plot(const char *name) const
{
    return window->findChild<Plotter *>(QLatin1String(name));
}

QAction *TestTalvexMainWin::action(const char *name) const
{
    return window->findChild<QAction *>(QLatin1String(name));
}

void TestTalvexMainWin::labelsStartAsDashes()
{
    for (const StatusTexts::ValueLabel &value : StatusTexts::valueLabels())
        QCOMPARE(label(value.objectName), QStringLiteral("-"));
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("bindError")));
}

void TestTalvexMainWin::showsReceivedValues()
{
    TestDatagram d;
    d.buildNo = 4711;
    d.hwRev = '2';
    d.username = QByteArray("B\xe4r");
    d.uptime = 90061;
    d.totaltxbytes = 5ull << 20;
    d.rssi = -65;
    d.noise = -92;
    sendAndWait({ d.bytes() });

    QCOMPARE(label("buildNo"), QStringLiteral("4711"));
    QCOMPARE(label("hwRev"), QStringLiteral("WRT54G >=V2"));
    QCOMPARE(label("username"), QStringLiteral("Bär"));
    QCOMPARE(label("uptime"), QStringLiteral("1 Tage, 01:01:01"));
    QCOMPARE(label("totalTxBytes"), QStringLiteral("5 MiB"));
    QCOMPARE(label("totalSumBytes"), QStringLiteral("5 MiB"));
    QCOMPARE(label("snr"), QStringLiteral("27 dBm"));
    QCOMPARE(label("rate"), QStringLiteral("0 MBit/s"));
    QCOMPARE(label("publicIP"), QStringLiteral("0.0.0.0"));
    QCOMPARE(label("ssid"), QString());
}

void TestTalvexMainWin::threePendingDatagramsShowTheLast()
{
    QList<QByteArray> burst;
    for (quint32 build : { 101u, 102u, 103u }) {
        TestDatagram d;
        d.buildNo = build;
        d.currentRxRate = build * 1000;
        burst.append(d.bytes());
    }
    sendAndWait(burst);

    QCOMPARE(label("buildNo"), QStringLiteral("103"));
    const QList<QPointF> rx = plot("plotRX")->curve();
    QCOMPARE(rx, QList<QPointF>({ { -2, 101000 }, { -1, 102000 }, { 0, 103000 } }));
}

void TestTalvexMainWin::rejectedDatagramRepeatsPreviousValues()
{
    TestDatagram first;
    first.buildNo = 7;
    first.currentTxRate = 1500;
    sendAndWait({ first.bytes() });
    QCOMPARE(label("buildNo"), QStringLiteral("7"));

    TestDatagram second;
    second.buildNo = 8;
    second.currentTxRate = 2500;
    QByteArray wrongMagic = second.bytes();
    wrongMagic[1] = 0x02;
    sendAndWait({ wrongMagic });
    QCOMPARE(label("buildNo"), QStringLiteral("7"));

    sendAndWait({ second.bytes() });
    QCOMPARE(label("buildNo"), QStringLiteral("8"));
    QCOMPARE(plot("plotTX")->curve(), QList<QPointF>({ { -2, 1500 }, { -1, 1500 }, { 0, 2500 } }));
}

void TestTalvexMainWin::emptyAndShortDatagramsKeepReceptionGoing()
{
    TestDatagram good;
    good.buildNo = 99;
    sendAndWait({ QByteArray() });
    sendAndWait({ QByteArray("\x02\x01", 2) });
    QCOMPARE(label("buildNo"), QStringLiteral("0"));
    sendAndWait({ good.bytes() });
    QCOMPARE(label("buildNo"), QStringLiteral("99"));
    QCOMPARE(plot("plotRX")->curve().size(), 3);
}

void TestTalvexMainWin::readWithNothingPendingAddsNoSample()
{
    QVERIFY(QMetaObject::invokeMethod(window.get(), "newUdpData"));
    QCOMPARE(label("buildNo"), QStringLiteral("0"));
    QCOMPARE(label("hwRev"), QStringLiteral("-"));
    QVERIFY(plot("plotRX")->curve().isEmpty());
    QVERIFY(plot("plotSNR")->curve().isEmpty());
}

void TestTalvexMainWin::portAlreadyTaken()
{
    window.reset();
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(QHostAddress::AnyIPv4), StatusPort));
    createWindow();

    QVERIFY(window->isVisible());
    for (const StatusTexts::ValueLabel &value : StatusTexts::valueLabels())
        QCOMPARE(label(value.objectName), QStringLiteral("-"));
    auto *message = window->statusBar()->findChild<QLabel *>(QStringLiteral("bindError"));
    QVERIFY(message);
    QVERIFY(message->isVisible());
    const QString prefix = QStringLiteral("UDP-Port %1 nicht verfügbar: ").arg(StatusPort);
    QVERIFY2(message->text().startsWith(prefix), qPrintable(message->text()));
    // Followed by the system's reason.
    QVERIFY(message->text().size() > prefix.size());
}

void TestTalvexMainWin::historyLengthsAndAges_data()
{
    QTest::addColumn<int>("datagrams");
    QTest::addColumn<int>("rateLength");
    QTest::addColumn<int>("snrLength");
    for (int n : { 1, 2, 61, 62, 121, 122, 130 })
        QTest::addRow("%d datagrams", n) << n << qMin(n, 61) << qMin(n, 121);
}

void TestTalvexMainWin::historyLengthsAndAges()
{
    QFETCH(int, datagrams);
    QFETCH(int, rateLength);
    QFETCH(int, snrLength);

    // Datagram i carries the download rate i, the upload rate 2i and the SNR i mod 100.
    QList<QByteArray> burst;
    for (int i = 1; i <= datagrams; ++i) {
        TestDatagram d;
        d.currentRxRate = quint32(i);
        d.currentTxRate = quint32(2 * i);
        d.rssi = qint8(i % 100 - 90);
        d.noise = -90;
        burst.append(d.bytes());
    }
    // The newest `length` samples, oldest first, at ages -(length - 1) to 0.
    const auto expectedCurve = [datagrams](int length, const auto &sample) {
        QList<QPointF> curve;
        for (int k = 0; k < length; ++k)
            curve.append(QPointF(k - length + 1, sample(datagrams - length + 1 + k)));
        return curve;
    };
    const QList<QPointF> rx = expectedCurve(rateLength, [](int i) { return double(i); });
    const QList<QPointF> tx = expectedCurve(rateLength, [](int i) { return 2.0 * i; });
    const QList<QPointF> snr = expectedCurve(snrLength, [](int i) { return double(i % 100); });

    for (const QByteArray &datagram : std::as_const(burst))
        send(datagram);
    QTRY_COMPARE(plot("plotSNR")->curve(), snr);
    QCOMPARE(plot("plotRX")->curve(), rx);
    QCOMPARE(plot("plotTX")->curve(), tx);
}

void TestTalvexMainWin::largestRateStaysUnsigned()
{
    TestDatagram d;
    d.currentRxRate = 4294967295u;
    d.currentTxRate = 2147483648u;
    sendAndWait({ d.bytes() });
    QCOMPARE(plot("plotRX")->curve().last().y(), 4294967295.0);
    QCOMPARE(plot("plotTX")->curve().last().y(), 2147483648.0);
}

void TestTalvexMainWin::automaticRanges_data()
{
    QTest::addColumn<QList<int>>("rxRates");
    QTest::addColumn<QList<int>>("snrs");
    QTest::addColumn<double>("rxMax");
    QTest::addColumn<double>("snrMin");
    QTest::addColumn<double>("snrMax");

    QTest::newRow("all zero") << QList<int> { 0, 0, 0 } << QList<int> { 0, 0, 0 } << 0.0 << 0.0
                              << 0.0;
    QTest::newRow("constant snr") << QList<int> { 5, 9, 3 } << QList<int> { 20, 20, 20 } << 9.0
                                  << 20.0 << 20.0;
    QTest::newRow("snr from -5 to 12") << QList<int> { 100000, 500000, 7 }
                                       << QList<int> { 3, -5, 12 } << 500000.0 << -5.0 << 12.0;
}

void TestTalvexMainWin::automaticRanges()
{
    QFETCH(QList<int>, rxRates);
    QFETCH(QList<int>, snrs);
    QFETCH(double, rxMax);
    QFETCH(double, snrMin);
    QFETCH(double, snrMax);

    action("action_AutoScale")->trigger();
    QVERIFY(action("action_AutoScale")->isChecked());
    // Nothing changes before the next datagram.
    QCOMPARE(plot("plotRX")->yScale().max, 409600.0);

    QList<QByteArray> burst;
    for (int i = 0; i < rxRates.size(); ++i) {
        TestDatagram d;
        d.currentRxRate = quint32(rxRates[i]);
        d.noise = -90;
        d.rssi = qint8(-90 + snrs[i]);
        burst.append(d.bytes());
    }
    sendAndWait(burst);

    const AxisScale &rx = plot("plotRX")->yScale();
    QCOMPARE(rx.min, 0.0);
    QCOMPARE(rx.max, rxMax);
    QCOMPARE(rx.unit, UnitBytePerSec);
    QCOMPARE(plot("plotTX")->yScale().max, 0.0);
    const AxisScale &snr = plot("plotSNR")->yScale();
    QCOMPARE(snr.min, snrMin);
    QCOMPARE(snr.max, snrMax);
    QCOMPARE(snr.unit, UnitDBm);
}

void TestTalvexMainWin::switchingAutoScaleOffRestoresFixedRangesAtOnce()
{
    action("action_AutoScale")->trigger();
    TestDatagram d;
    d.currentRxRate = 1000;
    sendAndWait({ d.bytes() });
    QCOMPARE(plot("plotRX")->yScale().max, 1000.0);

    action("action_AutoScale")->trigger();
    QVERIFY(!action("action_AutoScale")->isChecked());
    for (const char *name : { "plotRX", "plotTX" }) {
        QCOMPARE(plot(name)->yScale().min, 0.0);
        QCOMPARE(plot(name)->yScale().max, 409600.0);
    }
    QCOMPARE(plot("plotSNR")->yScale().min, 0.0);
    QCOMPARE(plot("plotSNR")->yScale().max, 30.0);

    d.currentRxRate = 5000;
    sendAndWait({ d.bytes() });
    QCOMPARE(plot("plotRX")->yScale().max, 409600.0);
}

void TestTalvexMainWin::snrColour_data()
{
    QTest::addColumn<int>("snr");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("15 good") << 15 << QColor(0, 160, 0);
    QTest::newRow("40 good") << 40 << QColor(0, 160, 0);
    QTest::newRow("14 fair") << 14 << QColor(128, 128, 0);
    QTest::newRow("8 fair") << 8 << QColor(128, 128, 0);
    QTest::newRow("7 poor") << 7 << QColor(160, 0, 0);
    QTest::newRow("0 poor") << 0 << QColor(160, 0, 0);
    QTest::newRow("-5 poor") << -5 << QColor(160, 0, 0);
}

void TestTalvexMainWin::snrColour()
{
    QFETCH(int, snr);
    QFETCH(QColor, colour);

    QVERIFY(!plot("plotSNR")->isVisible());
    TestDatagram d;
    d.noise = -95;
    d.rssi = qint8(-95 + snr);
    sendAndWait({ d.bytes() });
    QCOMPARE(plot("plotSNR")->curveColor(), colour);
}

void TestTalvexMainWin::plotsAreSetUp()
{
    struct Expected
    {
        const char *name;
        QString title;
        double xMin;
        double yMax;
        AxisUnit yUnit;
        QColor colour;
    };
    const QList<Expected> plots = {
        { "plotRX", "Download", -60.0, 409600.0, UnitBytePerSec, QColor(0, 128, 0) },
        { "plotTX", "Upload", -60.0, 409600.0, UnitBytePerSec, QColor(128, 0, 0) },
        { "plotSNR", QStringLiteral("Signal-Rausch-Verhältnis"), -120.0, 30.0, UnitDBm,
          QColor(0, 0, 128) },
    };
    for (const Expected &e : plots) {
        const Plotter *p = plot(e.name);
        QVERIFY(p);
        QCOMPARE(p->titleText(), e.title);
        QCOMPARE(p->xScale().min, e.xMin);
        QCOMPARE(p->xScale().max, 0.0);
        QCOMPARE(p->xScale().unit, UnitSecond);
        QCOMPARE(p->yScale().min, 0.0);
        QCOMPARE(p->yScale().max, e.yMax);
        QCOMPARE(p->yScale().unit, e.yUnit);
        QCOMPARE(p->curveColor(), e.colour);
        QCOMPARE(p->minimumSize(), QSize(64, 64));
        QCOMPARE(p->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(p->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    }
    QVERIFY(plot("plotRX")->isVisible());
    QVERIFY(!plot("plotSNR")->isVisible());
}

void TestTalvexMainWin::historyStorageStaysBounded()
{
    // Rounds of a hundred datagrams, each round taken in before the next is sent.
    const Plotter *rx = plot("plotRX");
    const Plotter *snr = plot("plotSNR");
    TestDatagram d;
    constexpr int rounds = 2000;
    constexpr int perRound = 100;
    qsizetype largestRate = 0;
    qsizetype largestSnr = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < perRound; ++i) {
            d.currentRxRate = quint32(round * perRound + i);
            send(d.bytes());
        }
        QTRY_VERIFY(!rx->curve().isEmpty() && rx->curve().last().y() == d.currentRxRate);
        // The plot shares the window's history, so its capacity is the history's.
        largestRate = qMax(largestRate, rx->curve().capacity());
        largestSnr = qMax(largestSnr, snr->curve().capacity());
    }
    QCOMPARE(rx->curve().size(), 61);
    QCOMPARE(rx->curve().last().y(), double(rounds * perRound - 1));
    QVERIFY2(largestRate <= 2 * 61, qPrintable(QString::number(largestRate)));
    QVERIFY2(largestSnr <= 2 * 121, qPrintable(QString::number(largestSnr)));
}

namespace {

// What the window has handed a chart: enough to tell any difference in its points, its
// y axis or its colour.
struct ChartState
{
    QList<QPointF> curve;
    double yMin;
    double yMax;
    QString yUnit;
    QStringList yLabels;
    QColor colour;

    explicit ChartState(const Plotter &plot)
        : curve(plot.curve()), yMin(plot.yScale().min), yMax(plot.yScale().max),
          yUnit(plot.yScale().unitText), colour(plot.curveColor())
    {
        for (const AxisTick &tick : plot.yScale().ticks)
            yLabels.append(tick.labelWidth < 0 ? QString() : tick.label);
    }

    bool operator==(const ChartState &other) const
    {
        return curve == other.curve && yMin == other.yMin && yMax == other.yMax
               && yUnit == other.yUnit && yLabels == other.yLabels && colour == other.colour;
    }
};

char *toString(const ChartState &state)
{
    return qstrdup(qPrintable(QStringLiteral("%1 points, y %2 to %3 %4, colour %5")
                                      .arg(state.curve.size())
                                      .arg(state.yMin)
                                      .arg(state.yMax)
                                      .arg(state.yUnit, state.colour.name())));
}

} // namespace

void TestTalvexMainWin::batchEndsAsDatagramsOneByOne_data()
{
    QTest::addColumn<bool>("autoScale");
    QTest::newRow("fixed ranges") << false;
    QTest::newRow("automatic scaling") << true;
}

// The charts are brought up to date once per batch; after the batch they must hold what
// they held when every datagram was a batch of its own.
void TestTalvexMainWin::batchEndsAsDatagramsOneByOne()
{
    QFETCH(bool, autoScale);

    QRandomGenerator random(26);
    QList<QByteArray> datagrams;
    for (int i = 0; i < 200; ++i) {
        TestDatagram d;
        d.uptime = quint32(i);
        d.currentRxRate = random.bounded(600000u);
        d.currentTxRate = random.bounded(90000u);
        d.noise = -95;
        d.rssi = qint8(-100 + int(random.bounded(40u)));
        QByteArray bytes = d.bytes();
        if (i % 23 == 11)
            bytes[0] = 0x7f;
        datagrams.append(bytes);
    }
    const QString lastUptime = QStringLiteral("0 Tage, 00:03:19");

    const auto charts = [this] {
        return QList<ChartState> { ChartState(*plot("plotRX")), ChartState(*plot("plotTX")),
                                   ChartState(*plot("plotSNR")) };
    };
    // Each run gets a window of its own; only one can hold the port at a time.
    const auto freshWindow = [&] {
        window.reset();
        createWindow();
        if (autoScale)
            action("action_AutoScale")->trigger();
        auto *socket = window->findChild<QUdpSocket *>();
        // Room for the whole burst in the window's receive queue.
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 21);
        return socket;
    };

    // One by one: the handler runs, without the event loop, as soon as each one is queued.
    QUdpSocket *socket = freshWindow();
    for (const QByteArray &datagram : std::as_const(datagrams)) {
        send(datagram);
        QDeadlineTimer deadline(5000);
        while (!socket->hasPendingDatagrams() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY(QMetaObject::invokeMethod(window.get(), "newUdpData"));
        QVERIFY(!socket->hasPendingDatagrams());
    }
    QCOMPARE(label("uptime"), lastUptime);
    const QList<ChartState> oneByOne = charts();

    // All at once: the first call takes in what is queued as one batch.
    socket = freshWindow();
    for (const QByteArray &datagram : std::as_const(datagrams))
        send(datagram);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "newUdpData"));
    QVERIFY2(plot("plotSNR")->curve().size() > 100, "the first batch held few datagrams");
    QTRY_COMPARE(label("uptime"), lastUptime);

    QCOMPARE(charts(), oneByOne);
}

void TestTalvexMainWin::viewSlotsToggle()
{
    struct Toggle
    {
        const char *action;
        bool initiallyChecked;
    };
    for (const Toggle &t : { Toggle { "action_AutoScale", false }, Toggle { "action_SNR", false },
                             Toggle { "action_Status", true } }) {
        QAction *a = action(t.action);
        QCOMPARE(a->isChecked(), t.initiallyChecked);
        a->trigger();
        QCOMPARE(a->isChecked(), !t.initiallyChecked);
        a->trigger();
        QCOMPARE(a->isChecked(), t.initiallyChecked);
    }
    QVERIFY(!plot("plotSNR")->isVisible());
    QVERIFY(window->findChild<QGroupBox *>(QStringLiteral("boxVolume"))->isVisible());
}

void TestTalvexMainWin::snrPlotAppearsBelowRatePlots()
{
    action("action_SNR")->trigger();
    QVERIFY(action("action_SNR")->isChecked());
    Plotter *snr = plot("plotSNR");
    QTRY_VERIFY(snr->isVisible());
    QTRY_VERIFY(snr->geometry().top() > plot("plotRX")->geometry().bottom());
    QVERIFY(snr->geometry().top() > plot("plotTX")->geometry().bottom());
    QVERIFY(plot("plotRX")->geometry().right() < plot("plotTX")->geometry().left());
    QCOMPARE(snr->geometry().left(), plot("plotRX")->geometry().left());
    QCOMPARE(snr->geometry().right(), plot("plotTX")->geometry().right());
}

void TestTalvexMainWin::hidingStatusHidesBothBoxesOnly()
{
    auto *volume = window->findChild<QGroupBox *>(QStringLiteral("boxVolume"));
    auto *status = window->findChild<QGroupBox *>(QStringLiteral("boxStatus"));
    action("action_Status")->trigger();
    QVERIFY(!action("action_Status")->isChecked());
    QVERIFY(!volume->isVisible());
    QVERIFY(!status->isVisible());
    QVERIFY(plot("plotRX")->isVisible());
    QVERIFY(plot("plotTX")->isVisible());
    QVERIFY(!plot("plotSNR")->isVisible());
    QVERIFY(window->menuBar()->isVisible());
    QVERIFY(window->statusBar()->isVisible());
}

QTEST_MAIN(TestTalvexMainWin)
#include "tst_talvexmainwin.moc"
