#include "datagrambatch.h"
#include "residentmemory.h"
#include "statusport.h"
#include "statusreceiver.h"
#include "talvexmainwin.h"
#include "testdatagram.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QSocketNotifier>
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
        sender.writeDatagram(QByteArray(149, char(i)), QHostAddress::LocalHost,
                             receiver.localPort());
    QTRY_COMPARE(received, count);
}

void TestReception::floodKeepsWindowResponsive()
{
    constexpr int floodMs = 4000;
    constexpr int timerMs = 100;
    // A window that read until the queue is empty would not get back to its event loop
    // while the flood lasts; one that takes a bounded batch does after each, and half the
    // flood leaves a loaded machine room to spare.
    constexpr int longestGapMs = floodMs / 2;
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
    // Up to the flood's end too: a window that is still reading has no shot to show.
    shots.append(floodEnd);
    qint64 previous = 0;
    for (qint64 shot : std::as_const(shots)) {
        QVERIFY2(shot - previous <= longestGapMs,
                 qPrintable(QStringLiteral("gap %1 ms").arg(shot - previous)));
        previous = shot;
    }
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
    constexpr int queued = 25;
    constexpr int most = 10;
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    queueNumbered(receiver.localPort(), queued);
    QTRY_VERIFY(receiver.hasPendingDatagrams());

    ReceivedDatagram datagram;
    DatagramBatch batch(receiver, datagram, { most, std::numeric_limits<qint64>::max() });
    int read = 0;
    while (batch.readNext())
        QCOMPARE(TestDatagram::buildNoOf(datagram.bytes), quint32(++read));
    QCOMPARE(read, most);
    QCOMPARE(batch.count(), most);
    // The rest waits for the next batch.
    DatagramBatch next(receiver, datagram, { most, std::numeric_limits<qint64>::max() });
    QVERIFY(next.readNext());
    QCOMPARE(TestDatagram::buildNoOf(datagram.bytes), quint32(most + 1));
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

    // The limits that the window and the tools read with by default give the event loop
    // back within a tenth of a second, however much is queued: no read starts after.
    constexpr int slowStepMs = 20;
    constexpr int withinMs = 100;
    DatagramBatch byDefault(receiver, datagram);
    while (byDefault.readNext())
        QThread::msleep(slowStepMs);
    QVERIFY2(byDefault.count() >= 1 && byDefault.count() <= withinMs / slowStepMs + 1,
             qPrintable(QString::number(byDefault.count())));
    QVERIFY(receiver.hasPendingDatagrams());
}

// The tools read in the same batches and, notified again, take the rest of a burst. The
// batches are small, so that the burst fits the receive queue that any system grants,
// and the time budget is lifted so that the first batch ends at its count whatever the
// machine's speed.
void TestReception::receiverTakesABurstLargerThanOneBatch()
{
    constexpr int count = 40;
    constexpr int most = 10;
    StatusReceiver receiver({ most, std::numeric_limits<qint64>::max() });
    QVERIFY(receiver.listen(0));
    QUdpSocket *socket = receiver.findChild<QUdpSocket *>();
    QVERIFY(socket);
    QList<quint32> received;
    connect(&receiver, &StatusReceiver::received, this, [&](const ReceivedDatagram &datagram) {
        received.append(TestDatagram::buildNoOf(datagram.bytes));
    });
    // Connected after the receiver's own handler: sees how far each batch got. Where the
    // receiver reads below Qt's socket, it is woken by a notifier of its own.
    QList<qsizetype> afterEachBatch;
    const auto batchEnded = [&] { afterEachBatch.append(received.size()); };
    if (auto *notifier = receiver.findChild<QSocketNotifier *>())
        connect(notifier, &QSocketNotifier::activated, this, batchEnded);
    else
        connect(socket, &QUdpSocket::readyRead, this, batchEnded);

    queueNumbered(socket->localPort(), count);
    QTRY_COMPARE(received.size(), count);
    QVERIFY2(afterEachBatch.size() >= count / most && afterEachBatch.constFirst() == most,
             qPrintable(QStringLiteral("%1 batches, the first %2")
                                .arg(afterEachBatch.size())
                                .arg(afterEachBatch.value(0))));
    for (int i = 0; i < count; ++i)
        QCOMPARE(received[i], quint32(i + 1));
}

QTEST_MAIN(TestReception)
#include "tst_reception.moc"
