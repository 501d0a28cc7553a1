#include "reception.h"
#include "testdatagram.h"
#include "testports.h"

#include <QThread>
#include <QUdpSocket>
#include <QtTest>

// The exporter's reception on a thread of its own: it keeps reading while the thread that
// started it (in the program, the one that serves HTTP) is busy, with a receive queue only
// a few datagrams deep, so that any wait for that thread would lose datagrams.

namespace {

constexpr quint16 UdpPort = TestPorts::ReceptionThreadUdp;
// The least the exporter asks for: Linux doubles it and keeps about ten datagrams there.
constexpr int SmallestQueue = 4096;
// Half a second of datagrams, paced so that the reception has 50 ms for each queueful.
constexpr int Burst = 100;
constexpr int PaceMs = 5;

} // namespace

class tst_ReceptionThread : public QObject
{
    Q_OBJECT

private slots:
    void readsWhileTheStartingThreadIsBusy();
};

void tst_ReceptionThread::readsWhileTheStartingThreadIsBusy()
{
    ReceptionThread reception(RouterRegistry(64, {}, 300 * 1000), UdpPort, {});
    QVERIFY2(reception.start(SmallestQueue), qPrintable(reception.errorString()));
    QTRY_VERIFY(reception.receiving());

    // This thread sends the burst without once returning to its event loop.
    QUdpSocket sender;
    const QByteArray datagram = TestDatagram().bytes();
    for (int i = 0; i < Burst; ++i) {
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, UdpPort),
                 qint64(datagram.size()));
        QThread::msleep(PaceMs);
    }
    const auto accepted = [&] { return reception.snapshot()->registry.counts().accepted; };
    QTRY_COMPARE(accepted(), qint64(Burst));
}

QTEST_GUILESS_MAIN(tst_ReceptionThread)
#include "tst_receptionthread.moc"
