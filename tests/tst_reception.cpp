#include "datagrambatch.h"
#include "plotter.h"
#include "residentmemory.h"
#include "statusport.h"
#include "statusreceiver.h"
#include "talvexmainwin.h"
#include "testdatagram.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

namespace {

void sendTo(QUdpSocket &socket, const QByteArray &datagram, quint16 port = StatusPort)
{
    socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
}

// Asks for a receive queue that holds `datagrams` status datagrams at once; false when the
// system does not grant it.
bool widenQueue(QUdpSocket &socket, int datagrams)
{
    // A loopback datagram takes about 1 KiB of the queue, bookkeeping included.
    const int wanted = datagrams * 1024;
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 2 * wanted);
    return socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() >= wanted;
}

// Queues `count` status datagrams numbered from 1 in their build number.
void queueNumbered(quint16 port, int count)
{
    QUdpSocket sender;
    TestDatagram d;
    for (int i = 1; i <= count; ++i) {
        d.buildNo = quint32(i);
        sendTo(sender, d.bytes(), port);
    }
}

} // namespace

// How the window and the tools cope with more datagrams than they can handle at once.
class TestReception : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void qtRenotifiesAfterPartialRead();
    void floodKeepsWindowResponsive();
    void burstLargerThanOneBatchIsHandledCompletely();
    void memoryStaysFlat();

    void batchJudgesEveryDatagramItReads();
    void batchEndsAfterItsMostDatagrams();
    void batchEndsWhenItsTimeIsUp();
    void receiverTakesABurstLargerThanOneBatch();

private:
    QUdpSocket *windowSocket() const { return window->findChild<QUdpSocket *>(); }
    QString label(const char *name) const
    {
        return window->findChild<QLabel *>(QLatin1String(name))->text();
    }
    void drain(QUdpSocket &sender, const QList<QByteArray> &datagrams);

    std::unique_ptr<TalvexMainWin> window;
};

void TestReception::init()
{
    window = std::make_unique<TalvexMainWin>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestReception::cleanup()
{
    window.reset();
}

void TestReception::drain(QUdpSocket &sender, const QList<QByteArray> &datagrams)
{
    for (const QByteArray &datagram : datagrams)
        sendTo(sender, datagram);
    QTRY_VERIFY(!windowSocket()->hasPendingDatagrams());
}

// The window's bounded batches rely on this: a readyRead() handler that leaves
// datagrams unread is called again for them.
void TestReception::qtRenotifiesAfterPartialRead()
{
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    int received = 0;
    connect(&receiver, &QUdpSocket::readyRead, this, [&] {
        QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
        if (receiver.readDatagram(datagram.data(), datagram.size()) >= 0)
            ++received;
    });
    QUdpSocket sender;
    constexpr int count = 200;
    for (int i = 0; i < count; ++i)
        sender.writeDatagram(QByteArray(149, char(i)), QHostAddress::LocalHost, receiver.localPort());
    QTRY_COMPARE(received, count);
}

void TestReception::floodKeepsWindowResponsive()
{
    constexpr int floodMs = 3000;
    constexpr int timerMs = 100;
    // Rising rates with automatic scaling give every datagram a new axis range to lay
    // out, so the window takes longer per datagram than the sender needs to send one.
    window->findChild<QAction *>(QStringLiteral("action_AutoScale"))->trigger();

    QElapsedTimer clock;
    clock.start();
    QList<qint64> shots;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] { shots.append(clock.elapsed()); });
    probe.start(timerMs);

    std::atomic<bool> done = false;
    std::thread flood([&] {
        QUdpSocket sender;
        TestDatagram d;
        QElapsedTimer running;
        running.start();
        for (quint32 i = 0; i < 20'000'000 && !running.hasExpired(floodMs); ++i) {
            d.currentRxRate = i;
            sendTo(sender, d.bytes());
        }
        done = true;
    });
    while (!done)
        QTest::qWait(10);
    flood.join();
    const qint64 floodEnd = clock.elapsed();
    probe.stop();

    // Whatever the flood left queued is read; a datagram sent while the queue is
    // still full would be dropped by the system, so the last one follows after that.
    QTRY_VERIFY_WITH_TIMEOUT(!windowSocket()->hasPendingDatagrams(), 30000);
    QUdpSocket sender;
    TestDatagram last;
    last.buildNo = 424242;
    sendTo(sender, last.bytes());
    QTRY_COMPARE(label("buildNo"), QStringLiteral("424242"));

    QVERIFY2(shots.size() >= floodEnd / timerMs / 2,
             qPrintable(QStringLiteral("%1 shots in %2 ms").arg(shots.size()).arg(floodEnd)));
    qint64 previous = 0;
    for (qint64 shot : std::as_const(shots)) {
        QVERIFY2(shot - previous <= 1000, qPrintable(QStringLiteral("gap %1 ms").arg(shot - previous)));
        previous = shot;
    }
}

void TestReception::burstLargerThanOneBatchIsHandledCompletely()
{
    // The whole burst must fit into the socket's queue at once, so that the window finds
    // it all pending: more than the 2000 datagrams that one batch takes at most.
    constexpr int count = 4000;
    QUdpSocket *socket = windowSocket();
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 << 20);
    if (socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() < 4 << 20)
        QSKIP("The system does not grant a receive queue large enough for the burst");
    QSignalSpy notifications(socket, &QUdpSocket::readyRead);
    QList<QByteArray> burst;
    for (int i = 1; i <= count; ++i) {
        TestDatagram d;
        d.currentRxRate = quint32(i);
        d.buildNo = quint32(i);
        burst.append(d.bytes());
    }
    drain(*new QUdpSocket(this), burst);

    QTRY_COMPARE(label("buildNo"), QString::number(count));
    QVERIFY2(notifications.size() >= 2, qPrintable(QString::number(notifications.size())));
    const QList<QPointF> rx = window->findChild<Plotter *>(QStringLiteral("plotRX"))->curve();
    QCOMPARE(rx.size(), 61);
    for (int k = 0; k < rx.size(); ++k)
        QCOMPARE(rx[k].y(), double(count - 60 + k));
}

void TestReception::memoryStaysFlat()
{
    if (!residentMemoryBytes())
        QSKIP("Resident size is read from /proc");
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed memory in quarantine, so the resident size grows");
#endif
    QUdpSocket sender;
    TestDatagram d;
    quint32 sent = 0;
    auto run = [&](int datagrams) {
        constexpr int chunk = 200;
        for (int done = 0; done < datagrams; done += chunk) {
            QList<QByteArray> round;
            for (int i = 0; i < chunk; ++i) {
                d.currentRxRate = ++sent;
                d.rssi = qint8(sent % 60 - 90);
                round.append(d.bytes());
            }
            drain(sender, round);
        }
    };
    run(10'000);
    const qint64 early = *residentMemoryBytes();
    run(990'000);
    const qint64 late = *residentMemoryBytes();
    QVERIFY2(late - early <= 2 << 20,
             qPrintable(QStringLiteral("%1 -> %2 bytes").arg(early).arg(late)));
}

// The shared reading: every datagram read is handed out with its size and verdict, the
// empty and the malformed ones included.
void TestReception::batchJudgesEveryDatagramItReads()
{
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    const QByteArray good = TestDatagram().bytes();
    QByteArray wrongMagic = good;
    wrongMagic[1] = '\x02';
    const QList<std::pair<QByteArray, DatagramVerdict>> sent {
        { good, DatagramVerdict::Accepted },
        { good.left(148), DatagramVerdict::WrongLength },
        { QByteArray(), DatagramVerdict::WrongLength },
        { wrongMagic, DatagramVerdict::WrongMagic },
        { good + 'x', DatagramVerdict::WrongLength },
    };
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
    for (const auto &[bytes, verdict] : sent)
        sendTo(sender, bytes, receiver.localPort());
    QTRY_VERIFY(receiver.hasPendingDatagrams());

    ReceivedDatagram datagram;
    DatagramBatch batch(receiver, datagram);
    for (const auto &[bytes, verdict] : sent) {
        QVERIFY(batch.readNext());
        QCOMPARE(datagram.bytes, bytes);
        QCOMPARE(datagram.readSize, bytes.size());
        QCOMPARE(datagram.verdict, verdict);
        QCOMPARE(datagram.sender, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(datagram.senderPort, sender.localPort());
        QVERIFY(qAbs(datagram.receivedMs - QDateTime::currentMSecsSinceEpoch()) < 60000);
    }
    QVERIFY(!batch.readNext());
    QCOMPARE(batch.count(), sent.size());
}

void TestReception::batchEndsAfterItsMostDatagrams()
{
    constexpr int queued = 2500;
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    if (!widenQueue(receiver, queued))
        QSKIP("The system does not grant a receive queue large enough for the burst");
    queueNumbered(receiver.localPort(), queued);
    QTRY_VERIFY(receiver.hasPendingDatagrams());

    ReceivedDatagram datagram;
    DatagramBatch batch(receiver, datagram, { 2000, std::numeric_limits<qint64>::max() });
    int read = 0;
    while (batch.readNext())
        QCOMPARE(TestDatagram::buildNoOf(datagram.bytes), quint32(++read));
    QCOMPARE(read, 2000);
    QCOMPARE(batch.count(), 2000);
    QVERIFY(receiver.hasPendingDatagrams());
    QCOMPARE(BatchLimits().maxDatagrams, 2000);
}

void TestReception::batchEndsWhenItsTimeIsUp()
{
    constexpr int queued = 50;
    constexpr int stepMs = 5;
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    queueNumbered(receiver.localPort(), queued);
    QTRY_VERIFY(receiver.hasPendingDatagrams());

    ReceivedDatagram datagram;
    DatagramBatch batch(receiver, datagram, { queued, 2 * stepMs });
    while (batch.readNext())
        QThread::msleep(stepMs);
    // After two steps of 5 ms at most one more read starts within the 10 ms.
    QVERIFY2(batch.count() >= 1 && batch.count() <= 3, qPrintable(QString::number(batch.count())));
    QVERIFY(receiver.hasPendingDatagrams());
    QCOMPARE(BatchLimits().budgetMs, 10);
}

// The tools read in the same batches and, notified again, take the rest of a burst. The
// time budget is lifted so that the first batch ends at its count whatever the machine's
// speed.
void TestReception::receiverTakesABurstLargerThanOneBatch()
{
    constexpr int count = 4000;
    StatusReceiver receiver({ BatchLimits().maxDatagrams, std::numeric_limits<qint64>::max() });
    QVERIFY(receiver.listen(0));
    QUdpSocket *socket = receiver.findChild<QUdpSocket *>();
    QVERIFY(socket);
    if (!widenQueue(*socket, count))
        QSKIP("The system does not grant a receive queue large enough for the burst");
    QList<quint32> received;
    connect(&receiver, &StatusReceiver::received, this, [&](const ReceivedDatagram &datagram) {
        received.append(TestDatagram::buildNoOf(datagram.bytes));
    });
    // Connected after the receiver's own handler: sees how far each batch got.
    QList<qsizetype> afterEachBatch;
    connect(socket, &QUdpSocket::readyRead, this, [&] { afterEachBatch.append(received.size()); });

    queueNumbered(socket->localPort(), count);
    QTRY_COMPARE(received.size(), count);
    QVERIFY2(afterEachBatch.size() >= 2 && afterEachBatch.constFirst() == 2000,
             qPrintable(QStringLiteral("%1 batches, the first %2")
                                .arg(afterEachBatch.size())
                                .arg(afterEachBatch.value(0))));
    for (int i = 0; i < count; ++i)
        QCOMPARE(received[i], quint32(i + 1));
}

QTEST_MAIN(TestReception)
#include "tst_reception.moc"
