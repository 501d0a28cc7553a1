#include "routerhistory.h"
#include "routerregistry.h"
#include "statusreceiver.h"
#include "testdatagram.h"

#include <QHostAddress>
#include <QTest>

namespace {

// The i-th datagram of a run: every value differs from its neighbours'.
TestDatagram numbered(int i)
{
    TestDatagram d;
    d.rssi = qint8(-40 - i % 50);
    d.noise = qint8(-95 + i % 7);
    d.currentRxRate = quint32(1000 + i);
    d.currentTxRate = quint32(500000 + 3 * i);
    return d;
}

ReceivedDatagram received(const QByteArray &bytes, const char *sender = "127.0.0.2")
{
    ReceivedDatagram datagram;
    datagram.bytes = bytes;
    datagram.sender = QHostAddress(QLatin1String(sender));
    datagram.verdict = judgeDatagram(bytes);
    return datagram;
}

template<typename Ring>
QList<qint64> samplesOf(const Ring &ring)
{
    QList<qint64> samples;
    for (int i = 0; i < ring.size(); ++i)
        samples.append(ring.at(i));
    return samples;
}

} // namespace

// The short histories that the routers page draws: as long as the window's and oldest
// first, taken from the datagram's bytes, and only from the datagrams the registry keeps.
class tst_RouterHistory : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheLastSamplesOldestFirst_data();
    void keepsTheLastSamplesOldestFirst();
    void readsTheValuesOfTheDatagram_data();
    void readsTheValuesOfTheDatagram();
    void onlyStoredDatagramsAddSamples();
};

void tst_RouterHistory::keepsTheLastSamplesOldestFirst_data()
{
    QTest::addColumn<int>("count");
    for (const int count : { 0, 1, 60, 61, 62, 120, 121, 122, 300 })
        QTest::addRow("%d datagrams", count) << count;
}

void tst_RouterHistory::keepsTheLastSamplesOldestFirst()
{
    QFETCH(int, count);

    RouterHistory history;
    for (int i = 0; i < count; ++i)
        history.append(numbered(i).bytes().constData());

    QList<qint64> snr;
    QList<qint64> download;
    QList<qint64> upload;
    for (int i = std::max(0, count - 121); i < count; ++i)
        snr.append(numbered(i).rssi - numbered(i).noise);
    for (int i = std::max(0, count - 61); i < count; ++i) {
        download.append(numbered(i).currentRxRate);
        upload.append(numbered(i).currentTxRate);
    }
    QCOMPARE(samplesOf(history.snrDb), snr);
    QCOMPARE(samplesOf(history.downloadBytesPerSecond), download);
    QCOMPARE(samplesOf(history.uploadBytesPerSecond), upload);
}

void tst_RouterHistory::readsTheValuesOfTheDatagram_data()
{
    QTest::addColumn<int>("rssi");
    QTest::addColumn<int>("noise");
    QTest::addColumn<quint32>("rate");

    QTest::newRow("a good link") << -65 << -92 << quint32(13008);
    QTest::newRow("signal below the noise") << -95 << -90 << quint32(0);
    QTest::newRow("the widest difference") << 127 << -128 << quint32(0xffffffff);
    QTest::newRow("the widest negative difference") << -128 << 127 << quint32(0x80000000);
}

void tst_RouterHistory::readsTheValuesOfTheDatagram()
{
    QFETCH(int, rssi);
    QFETCH(int, noise);
    QFETCH(quint32, rate);

    TestDatagram d;
    d.rssi = qint8(rssi);
    d.noise = qint8(noise);
    d.currentRxRate = rate;
    d.currentTxRate = ~rate;
    RouterHistory history;
    history.append(d.bytes().constData());
    QCOMPARE(samplesOf(history.snrDb), QList<qint64> { rssi - noise });
    QCOMPARE(samplesOf(history.downloadBytesPerSecond), QList<qint64> { rate });
    QCOMPARE(samplesOf(history.uploadBytesPerSecond), QList<qint64> { ~rate });
}

void tst_RouterHistory::onlyStoredDatagramsAddSamples()
{
    RouterRegistry registry(1, {}, 60000);
    registry.store(received(numbered(1).bytes()), 0);
    registry.store(received(numbered(2).bytes().left(100)), 1);    // malformed
    registry.store(received(numbered(3).bytes(), "127.0.0.3"), 2); // beyond the cap
    registry.store(received(numbered(4).bytes()), 3);

    const auto router = registry.routers().constFind(
            QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address());
    QVERIFY(router != registry.routers().cend());
    const RouterHistory &history = router.value()->history;
    QCOMPARE(samplesOf(history.downloadBytesPerSecond),
             (QList<qint64> { numbered(1).currentRxRate, numbered(4).currentRxRate }));
    QCOMPARE(history.snrDb.size(), 2);
}

QTEST_APPLESS_MAIN(tst_RouterHistory)
#include "tst_routerhistory.moc"
