#include "plotter.h"
#include "statusport.h"
#include "talvexmainwin.h"
#include "testdatagram.h"

#include <QHostAddress>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

// The window built to read at most TALVEX_WINDOW_BATCH_DATAGRAMS datagrams at a time, so
// that a burst larger than one batch fits any system's receive queue: the batch that ends
// early loses nothing, and the graphs go on where it stopped.
class tst_WindowBatches : public QObject
{
    Q_OBJECT

private slots:
    void burstLargerThanOneBatchIsHandledCompletely();
};

void tst_WindowBatches::burstLargerThanOneBatchIsHandledCompletely()
{
    // More than the 61 points of a rate graph, and ten batches.
    constexpr int count = 10 * TALVEX_WINDOW_BATCH_DATAGRAMS;
    static_assert(count > 61);
    TalvexMainWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *socket = window.findChild<QUdpSocket *>();
    QVERIFY(socket);
    // A loopback datagram takes about 1 KiB of the queue, bookkeeping included.
    constexpr int wanted = count * 1024;
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 2 * wanted);
    QVERIFY(socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() >= wanted);

    // Sent without returning to the event loop: the window finds the burst queued whole.
    QSignalSpy notifications(socket, &QUdpSocket::readyRead);
    QUdpSocket sender;
    for (int i = 1; i <= count; ++i) {
        TestDatagram d;
        d.currentRxRate = quint32(i);
        d.buildNo = quint32(i);
        sender.writeDatagram(d.bytes(), QHostAddress::LocalHost, StatusPort);
    }

    QTRY_COMPARE(window.findChild<QLabel *>(QStringLiteral("buildNo"))->text(),
                 QString::number(count));
    QVERIFY(!socket->hasPendingDatagrams());
    QVERIFY2(notifications.size() >= count / TALVEX_WINDOW_BATCH_DATAGRAMS,
             qPrintable(QString::number(notifications.size())));
    const QList<QPointF> rx = window.findChild<Plotter *>(QStringLiteral("plotRX"))->curve();
    QCOMPARE(rx.size(), 61);
    for (int k = 0; k < rx.size(); ++k)
        QCOMPARE(rx[k].y(), double(count - 60 + k));
}

QTEST_MAIN(tst_WindowBatches)
#include "tst_windowbatches.moc"
