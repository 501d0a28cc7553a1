#include "datagrambatch.h"
#include "routerregistry.h"
#include "testdatagram.h"

#include <QTest>

namespace {

using Outcome = RouterRegistry::Outcome;

constexpr qint64 StaleAfterMs = 10000;

ReceivedDatagram datagramFrom(const QString &sender, const QByteArray &bytes,
                              qint64 receivedMs = 1000)
{
    ReceivedDatagram datagram;
    datagram.bytes = bytes;
    datagram.sender = QHostAddress(sender);
    datagram.senderPort = 4000;
    datagram.receivedMs = receivedMs;
    datagram.verdict = judgeDatagram(bytes);
    return datagram;
}

QByteArray statusWithUptime(quint32 uptime)
{
    TestDatagram d;
    d.uptime = uptime;
    return d.bytes();
}

quint32 ipv4(const char *address)
{
    return QHostAddress(QLatin1String(address)).toIPv4Address();
}

// Read through const, as the pages read: a router shared with a copy is not copied.
const HeardRouter &routerAt(const RouterRegistry &registry, const char *address)
{
    return *registry.routers().constFind(ipv4(address)).value();
}

QByteArray datagramOf(const HeardRouter &router)
{
    return QByteArray(router.datagram.data(), qsizetype(router.datagram.size()));
}

} // namespace

class tst_RouterRegistry : public QObject
{
    Q_OBJECT

private slots:
    void malformedDatagramsCreateNoRouter_data();
    void malformedDatagramsCreateNoRouter();
    void keepsTheLatestDatagramOfEachRouter();
    void newSendersBeyondTheLimitAreCountedAndIgnored();
    void onlyListedSendersAreTaken();
    void silentRoutersAreDroppedAfterTheStaleTime();
    void aFullRegistryMakesRoomByDroppingStaleRouters();
    void aCopyKeepsWhatItHeldWhileTheOriginalChanges();
};

void tst_RouterRegistry::malformedDatagramsCreateNoRouter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wrongLength");

    const QByteArray good = statusWithUptime(5);
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("one byte short") << good.left(148) << true;
    QTest::newRow("one byte long") << good + '\0' << true;
    QByteArray swapped = good;
    std::swap(swapped[0], swapped[1]);
    QTest::newRow("magic swapped") << swapped << false;
    QByteArray zero = good;
    zero[1] = 0;
    QTest::newRow("magic 0200") << zero << false;
}

void tst_RouterRegistry::malformedDatagramsCreateNoRouter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wrongLength);

    RouterRegistry registry(4, {}, StaleAfterMs);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(registry.store(datagramFrom(QStringLiteral("127.0.0.2"), bytes), i),
                 Outcome::Rejected);
    QVERIFY(registry.routers().isEmpty());
    QCOMPARE(registry.counts().wrongLength, wrongLength ? 3 : 0);
    QCOMPARE(registry.counts().wrongMagic, wrongLength ? 0 : 3);
    QCOMPARE(registry.counts().accepted, 0);
}

void tst_RouterRegistry::keepsTheLatestDatagramOfEachRouter()
{
    RouterRegistry registry(4, {}, StaleAfterMs);
    QCOMPARE(registry.store(datagramFrom(QStringLiteral("127.0.0.2"), statusWithUptime(1), 100), 0),
             Outcome::Stored);
    registry.store(datagramFrom(QStringLiteral("127.0.0.3"), statusWithUptime(7), 200), 1);
    registry.store(datagramFrom(QStringLiteral("127.0.0.2"), statusWithUptime(2), 300), 2);
    // A malformed datagram leaves the router as it was.
    registry.store(datagramFrom(QStringLiteral("127.0.0.2"), statusWithUptime(3).left(100), 400), 3);

    QCOMPARE(registry.routers().size(), 2);
    const HeardRouter &first = routerAt(registry, "127.0.0.2");
    QCOMPARE(datagramOf(first), statusWithUptime(2));
    QCOMPARE(first.lastSeenMs, 300);
    QCOMPARE(routerAt(registry, "127.0.0.3").lastSeenMs, 200);
    QCOMPARE(registry.counts().accepted, 3);
}

void tst_RouterRegistry::newSendersBeyondTheLimitAreCountedAndIgnored()
{
    RouterRegistry registry(3, {}, StaleAfterMs);
    for (int host = 1; host <= 10; ++host) {
        const QString sender = QStringLiteral("127.0.1.%1").arg(host);
        const Outcome expected = host <= 3 ? Outcome::Stored : Outcome::RouterLimit;
        QCOMPARE(registry.store(datagramFrom(sender, statusWithUptime(host)), host), expected);
    }
    QCOMPARE(registry.routers().size(), 3);
    QCOMPARE(registry.counts().routerLimit, 7);
    // The routers held still get through at the limit.
    QCOMPARE(registry.store(datagramFrom(QStringLiteral("127.0.1.2"), statusWithUptime(99)), 11),
             Outcome::Stored);
    QVERIFY(!registry.routers().contains(ipv4("127.0.1.4")));
}

void tst_RouterRegistry::onlyListedSendersAreTaken()
{
    RouterRegistry registry(8, { ipv4("127.0.0.5"), ipv4("127.0.0.9") }, StaleAfterMs);
    QCOMPARE(registry.store(datagramFrom(QStringLiteral("127.0.0.5"), statusWithUptime(1)), 0),
             Outcome::Stored);
    QCOMPARE(registry.store(datagramFrom(QStringLiteral("127.0.0.6"), statusWithUptime(1)), 0),
             Outcome::NotAllowed);
    QCOMPARE(registry.routers().keys(), QList<quint32> { ipv4("127.0.0.5") });
    QCOMPARE(registry.counts().notAllowed, 1);
}

void tst_RouterRegistry::silentRoutersAreDroppedAfterTheStaleTime()
{
    RouterRegistry registry(8, {}, StaleAfterMs);
    registry.store(datagramFrom(QStringLiteral("127.0.0.2"), statusWithUptime(1)), 0);
    registry.store(datagramFrom(QStringLiteral("127.0.0.3"), statusWithUptime(1)), 5000);

    registry.dropStale(StaleAfterMs);
    QCOMPARE(registry.routers().size(), 2);
    registry.dropStale(StaleAfterMs + 1);
    QCOMPARE(registry.routers().keys(), QList<quint32> { ipv4("127.0.0.3") });
    QCOMPARE(registry.counts().droppedStale, 1);
    registry.dropStale(5000 + StaleAfterMs + 1);
    QVERIFY(registry.routers().isEmpty());
    QCOMPARE(registry.counts().droppedStale, 2);
}

// Room is made by dropping stale routers, but a full registry looks for them only once
// per interval: a router that turns stale just after a look waits for the next.
void tst_RouterRegistry::aFullRegistryMakesRoomByDroppingStaleRouters()
{
    constexpr qint64 interval = RouterRegistry::PruneWhenFullEveryMs;
    static_assert(interval > 1 && interval < StaleAfterMs);
    RouterRegistry registry(2, {}, StaleAfterMs);
    const QByteArray bytes = statusWithUptime(1);
    registry.store(datagramFrom(QStringLiteral("127.0.0.2"), bytes), 0);
    registry.store(datagramFrom(QStringLiteral("127.0.0.3"), bytes), StaleAfterMs - 1);

    // Full, nothing stale yet: this look finds no room.
    const qint64 look = StaleAfterMs - interval / 2;
    const ReceivedDatagram newcomer = datagramFrom(QStringLiteral("127.0.0.4"), bytes);
    QCOMPARE(registry.store(newcomer, look), Outcome::RouterLimit);
    // 127.0.0.2 is stale from here on, but the next look is not yet due.
    QCOMPARE(registry.store(newcomer, StaleAfterMs + 1), Outcome::RouterLimit);
    QCOMPARE(registry.store(newcomer, look + interval - 1), Outcome::RouterLimit);
    QVERIFY(registry.routers().contains(ipv4("127.0.0.2")));
    QCOMPARE(registry.counts().droppedStale, 0);

    QCOMPARE(registry.store(newcomer, look + interval), Outcome::Stored);
    QVERIFY(!registry.routers().contains(ipv4("127.0.0.2")));
    QVERIFY(registry.routers().contains(ipv4("127.0.0.3")));
    QCOMPARE(registry.counts().droppedStale, 1);
    QCOMPARE(registry.counts().routerLimit, 3);
}

// The pages' snapshots are copies: a store, a new router or a stale one dropped in the
// original, which shares its routers with the copy until then, leaves the copy as it was.
void tst_RouterRegistry::aCopyKeepsWhatItHeldWhileTheOriginalChanges()
{
    RouterRegistry registry(4, {}, StaleAfterMs);
    registry.store(datagramFrom("127.0.0.2", statusWithUptime(1), 100), 0);
    registry.store(datagramFrom("127.0.0.3", statusWithUptime(7), 100), 0);
    const RouterRegistry copy = registry;

    registry.store(datagramFrom("127.0.0.2", statusWithUptime(2), 200), StaleAfterMs);
    registry.store(datagramFrom("127.0.0.4", statusWithUptime(3), 200), StaleAfterMs);
    registry.dropStale(StaleAfterMs + 1);

    QCOMPARE(registry.routers().keys().size(), 2);
    QVERIFY(!registry.routers().contains(ipv4("127.0.0.3")));
    const HeardRouter &changed = routerAt(registry, "127.0.0.2");
    QCOMPARE(datagramOf(changed), statusWithUptime(2));
    QCOMPARE(changed.history.snrDb.size(), 2);

    QCOMPARE(copy.routers().size(), 2);
    QVERIFY(copy.routers().contains(ipv4("127.0.0.3")));
    QVERIFY(!copy.routers().contains(ipv4("127.0.0.4")));
    const HeardRouter &kept = routerAt(copy, "127.0.0.2");
    QCOMPARE(datagramOf(kept), statusWithUptime(1));
    QCOMPARE(kept.history.snrDb.size(), 1);
    QCOMPARE(kept.lastSeenMs, 100);
    QCOMPARE(copy.counts().accepted, 2);
    QCOMPARE(copy.counts().droppedStale, 0);
}

QTEST_APPLESS_MAIN(tst_RouterRegistry)
#include "tst_routerregistry.moc"
