#include "plotter.h"
#include "statusport.h"
#include "statustexts.h"
#include "talvexmainwin.h"
#include "testdatagram.h"

#include <QAction>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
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
// every datagram read adds a point to the SNR history, whose plot shows up to 121.
void TestTalvexMainWin::sendAndWait(const QList<QByteArray> &datagrams)
{
    const qsizetype before = plot("plotSNR")->curve().size();
    for (const QByteArray &datagram : datagrams)
        send(datagram);
    const qsizetype expected = qMin<qsizetype>(before + datagrams.size(), 121);
    QTRY_COMPARE(plot("plotSNR")->curve().size(), expected);
    if (before + datagrams.size() > 121) {
        // Past the limit the length stays put; wait until the socket is drained instead.
        auto *socket = window->findChild<QUdpSocket *>();
        QTRY_VERIFY(!socket->hasPendingDatagrams());
        QTest::qWait(20);
    }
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
    for (const char *name : StatusTexts::labelNames())
        QCOMPARE(label(name), QStringLiteral("-"));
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
    sendAndWait({d.bytes()});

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
    for (quint32 build : {101u, 102u, 103u}) {
        TestDatagram d;
        d.buildNo = build;
        d.currentRxRate = build * 1000;
        burst.append(d.bytes());
    }
    sendAndWait(burst);

    QCOMPARE(label("buildNo"), QStringLiteral("103"));
    const QList<QPointF> rx = plot("plotRX")->curve();
    QCOMPARE(rx, QList<QPointF>({{-2, 101000}, {-1, 102000}, {0, 103000}}));
}

void TestTalvexMainWin::rejectedDatagramRepeatsPreviousValues()
{
    TestDatagram first;
    first.buildNo = 7;
    first.currentTxRate = 1500;
    sendAndWait({first.bytes()});
    QCOMPARE(label("buildNo"), QStringLiteral("7"));

    TestDatagram second;
    second.buildNo = 8;
    second.currentTxRate = 2500;
    QByteArray wrongMagic = second.bytes();
    wrongMagic[1] = 0x02;
    sendAndWait({wrongMagic});
    QCOMPARE(label("buildNo"), QStringLiteral("7"));

    sendAndWait({second.bytes()});
    QCOMPARE(label("buildNo"), QStringLiteral("8"));
    QCOMPARE(plot("plotTX")->curve(), QList<QPointF>({{-2, 1500}, {-1, 1500}, {0, 2500}}));
}

void TestTalvexMainWin::emptyAndShortDatagramsKeepReceptionGoing()
{
    TestDatagram good;
    good.buildNo = 99;
    sendAndWait({QByteArray()});
    sendAndWait({QByteArray("\x02\x01", 2)});
    QCOMPARE(label("buildNo"), QStringLiteral("0"));
    sendAndWait({good.bytes()});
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
    for (const char *name : StatusTexts::labelNames())
        QCOMPARE(label(name), QStringLiteral("-"));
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
    for (int n : {1, 2, 61, 62, 121, 122, 130})
        QTest::addRow("%d datagrams", n) << n << qMin(n, 61) << qMin(n, 121);
}

void TestTalvexMainWin::historyLengthsAndAges()
{
    QFETCH(int, datagrams);
    QFETCH(int, rateLength);
    QFETCH(int, snrLength);

    QList<QByteArray> burst;
    for (int i = 1; i <= datagrams; ++i) {
        TestDatagram d;
        d.currentRxRate = quint32(i);
        d.currentTxRate = quint32(2 * i);
        d.rssi = qint8(i % 100 - 90);
        d.noise = -90;
        burst.append(d.bytes());
    }
    sendAndWait(burst);
    QTRY_COMPARE(label("buildNo"), QStringLiteral("1"));

    auto check = [&](const char *plotName, int length, double yPerIndex, double yOffset) {
        const QList<QPointF> curve = plot(plotName)->curve();
        QCOMPARE(curve.size(), length);
        for (int k = 0; k < length; ++k) {
            const int index = datagrams - length + 1 + k;
            QCOMPARE(curve[k].x(), double(k - length + 1));
            const double y = plotName == QByteArrayLiteral("plotSNR") ? double(index % 100)
                                                                        : yPerIndex * index;
            QCOMPARE(curve[k].y(), y + yOffset);
        }
    };
    check("plotRX", rateLength, 1.0, 0.0);
    check("plotTX", rateLength, 2.0, 0.0);
    check("plotSNR", snrLength, 0.0, 0.0);
}

void TestTalvexMainWin::largestRateStaysUnsigned()
{
    TestDatagram d;
    d.currentRxRate = 4294967295u;
    d.currentTxRate = 2147483648u;
    sendAndWait({d.bytes()});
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

    QTest::newRow("all zero") << QList<int>{0, 0, 0} << QList<int>{0, 0, 0} << 0.0 << 0.0 << 0.0;
    QTest::newRow("constant snr") << QList<int>{5, 9, 3} << QList<int>{20, 20, 20} << 9.0 << 20.0
                                  << 20.0;
    QTest::newRow("snr from -5 to 12") << QList<int>{100000, 500000, 7} << QList<int>{3, -5, 12}
                                       << 500000.0 << -5.0 << 12.0;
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
    sendAndWait({d.bytes()});
    QCOMPARE(plot("plotRX")->yScale().max, 1000.0);

    action("action_AutoScale")->trigger();
    QVERIFY(!action("action_AutoScale")->isChecked());
    for (const char *name : {"plotRX", "plotTX"}) {
        QCOMPARE(plot(name)->yScale().min, 0.0);
        QCOMPARE(plot(name)->yScale().max, 409600.0);
    }
    QCOMPARE(plot("plotSNR")->yScale().min, 0.0);
    QCOMPARE(plot("plotSNR")->yScale().max, 30.0);

    d.currentRxRate = 5000;
    sendAndWait({d.bytes()});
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
    sendAndWait({d.bytes()});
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
        {"plotRX", "Download", -60.0, 409600.0, UnitBytePerSec, QColor(0, 128, 0)},
        {"plotTX", "Upload", -60.0, 409600.0, UnitBytePerSec, QColor(128, 0, 0)},
        {"plotSNR", QStringLiteral("Signal-Rausch-Verhältnis"), -120.0, 30.0, UnitDBm,
         QColor(0, 0, 128)},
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
    // The history step runs once per datagram read; driving it through the slot with
    // a fixed datagram keeps this deterministic and fast.
    auto *socket = window->findChild<QUdpSocket *>();
    QVERIFY(socket);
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
        QTRY_VERIFY(!socket->hasPendingDatagrams());
        // The plot shares the window's history, so its capacity is the history's.
        largestRate = qMax(largestRate, rx->curve().capacity());
        largestSnr = qMax(largestSnr, snr->curve().capacity());
    }
    QCOMPARE(rx->curve().size(), 61);
    QCOMPARE(rx->curve().last().y(), double(rounds * perRound - 1));
    QVERIFY2(largestRate <= 2 * 61, qPrintable(QString::number(largestRate)));
    QVERIFY2(largestSnr <= 2 * 121, qPrintable(QString::number(largestSnr)));
}

void TestTalvexMainWin::viewSlotsToggle()
{
    struct Toggle
    {
        const char *action;
        bool initiallyChecked;
    };
    for (const Toggle &t : {Toggle{"action_AutoScale", false}, Toggle{"action_SNR", false},
                            Toggle{"action_Status", true}}) {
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
