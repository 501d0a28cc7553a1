#include "freshnessrule.h"
#include "freshpage.h"
#include "gunzip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

// A dynamic page as the HTTP side gets it: written on a thread of its own when what it
// shows has changed, one writing for every request that comes during it, compressed once
// per writing, and within its share of time however often it is asked for.
class tst_FreshPage : public QObject
{
    Q_OBJECT

private slots:
    void writesAgainWhenSomethingChanged();
    void requestsDuringAWritingShareIt();
    void requestsAfterAChangeWaitForTheNextWriting();
    void staysWithinItsShareAndAgesBoundedly();
    void writesAgainOnceTheClockHasMoved();
    void unchangingPageIsCompressedOnce();
};

namespace {

using FreshnessRule::ClockMs;
using FreshnessRule::ReserveMs;
using FreshnessRule::ShareOfTime;

// A page that says which writing made it and from which count of changes, written in
// `writeMs` on whatever thread asks.
struct Writer
{
    std::atomic<quint64> changes = 0;
    std::atomic<int> writings = 0;
    std::atomic<int> writeMs = 0;

    QByteArray write()
    {
        const quint64 seen = changes;
        const int number = ++writings;
        if (writeMs > 0)
            QThread::msleep(ulong(writeMs.load()));
        return "# writing " + QByteArray::number(number) + " of changes " + QByteArray::number(seen)
               + '\n' + QByteArray("talvex_exporter_routers 0\n").repeated(1000);
    }

    FreshPage page()
    {
        return FreshPage(
                "test page", [this] { return write(); }, [this] { return changes.load(); });
    }
};

// The changes count a page's first line names.
quint64 changesIn(const PageBytes &bytes)
{
    const QByteArray first = bytes.plain().left(bytes.plain().indexOf('\n'));
    return first.mid(first.lastIndexOf(' ') + 1).toULongLong();
}

// The page's bytes for one request, at once or once written.
struct Fetched
{
    std::optional<PageBytes> bytes;
    bool waited = false;
};

Fetched fetch(FreshPage &page, bool gzip = true)
{
    auto fetched = std::make_shared<Fetched>();
    if (auto now = page.fetch(gzip, [fetched](const PageBytes &b) { fetched->bytes = b; })) {
        fetched->bytes = now;
        return *fetched;
    }
    QElapsedTimer waited;
    waited.start();
    while (!fetched->bytes && !waited.hasExpired(10000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    fetched->waited = true;
    return *fetched;
}

const void *address(const QByteArray &bytes)
{
    return bytes.constData();
}

} // namespace

void tst_FreshPage::writesAgainWhenSomethingChanged()
{
    Writer writer;
    FreshPage page = writer.page();
    const Fetched first = fetch(page);
    QVERIFY(first.waited);
    QCOMPARE(gunzip(first.bytes->gzipped()), std::optional(first.bytes->plain()));
    QVERIFY(first.bytes->gzipped().size() < first.bytes->plain().size() / 10);
    for (int i = 0; i < 100; ++i) {
        const Fetched again = fetch(page);
        QVERIFY(!again.waited);
        // The very bytes, not equal ones: nothing was written or compressed again.
        QCOMPARE(address(again.bytes->plain()), address(first.bytes->plain()));
        QCOMPARE(address(again.bytes->gzipped()), address(first.bytes->gzipped()));
    }
    QCOMPARE(writer.writings.load(), 1);

    ++writer.changes;
    const Fetched changed = fetch(page);
    QVERIFY(changed.waited);
    QCOMPARE(writer.writings.load(), 2);
    QCOMPARE(changesIn(*changed.bytes), quint64(1));
    QCOMPARE(gunzip(changed.bytes->gzipped()), std::optional(changed.bytes->plain()));
}

void tst_FreshPage::requestsDuringAWritingShareIt()
{
    Writer writer;
    writer.writeMs = 200;
    FreshPage page = writer.page();
    std::vector<PageBytes> answers;
    for (int i = 0; i < 3; ++i)
        QVERIFY(!page.fetch(true, [&](const PageBytes &b) { answers.push_back(b); }));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), size_t(3), 10000);
    QCOMPARE(writer.writings.load(), 1);
    QCOMPARE(address(answers[1].gzipped()), address(answers[0].gzipped()));
    QCOMPARE(address(answers[2].plain()), address(answers[0].plain()));
}

void tst_FreshPage::requestsAfterAChangeWaitForTheNextWriting()
{
    Writer writer;
    writer.writeMs = 100;
    FreshPage page = writer.page();
    std::optional<PageBytes> early;
    std::optional<PageBytes> late;
    QVERIFY(!page.fetch(true, [&](const PageBytes &b) { early = b; }));
    // A datagram arrives while the page is written, then a request for it.
    QTest::qWait(30);
    ++writer.changes;
    QVERIFY(!page.fetch(true, [&](const PageBytes &b) { late = b; }));
    QTRY_VERIFY_WITH_TIMEOUT(early && late, 10000);
    QCOMPARE(changesIn(*early), quint64(0));
    QCOMPARE(changesIn(*late), quint64(1));
    QCOMPARE(writer.writings.load(), 2);
}

void tst_FreshPage::staysWithinItsShareAndAgesBoundedly()
{
    // A page that takes 20 ms to write, and a client that asks for it back to back while
    // something changes before every request.
    constexpr int writeMs = 20;
    Writer writer;
    writer.writeMs = writeMs;
    FreshPage page = writer.page();
    constexpr qint64 hammerMs = 3000;
    QElapsedTimer hammer;
    hammer.start();
    std::vector<qint64> changedAtMs { 0 };
    int reused = 0;
    qint64 oldestMs = 0; // how long before a request the first change its page lacks came
    while (!hammer.hasExpired(hammerMs)) {
        changedAtMs.push_back(hammer.elapsed());
        ++writer.changes;
        const qint64 askedMs = hammer.elapsed();
        const Fetched fetched = fetch(page);
        QVERIFY(fetched.bytes);
        const quint64 holds = changesIn(*fetched.bytes);
        if (!fetched.waited)
            ++reused;
        if (holds + 1 < changedAtMs.size())
            oldestMs = qMax(oldestMs, askedMs - changedAtMs[holds + 1]);
    }
    const double writingMs = writer.writings * double(writeMs);
    const double allowedMs = ReserveMs + hammer.elapsed() * ShareOfTime;
    const QByteArray figures = QStringLiteral("%1 writings (%2 ms), %3 ms allowed, %4 reused, "
                                              "oldest %5 ms")
                                       .arg(writer.writings)
                                       .arg(writingMs)
                                       .arg(allowedMs)
                                       .arg(reused)
                                       .arg(oldestMs)
                                       .toUtf8();
    // Within the share (a writing that starts as it runs out may pass it by its length),
    // and it takes its share: a page is reused only while the share is used up.
    QVERIFY2(writingMs <= allowedMs + 2 * writeMs, figures.constData());
    QVERIFY2(writingMs >= 0.7 * allowedMs, figures.constData());
    QVERIFY2(reused > 0, figures.constData());
    // Reused for no longer than the share makes it: a writing every four writings' time,
    // and the one that is waited for; the rest is room for a busy machine.
    QVERIFY2(oldestMs <= 5 * writeMs + 100, figures.constData());
}

void tst_FreshPage::writesAgainOnceTheClockHasMoved()
{
    Writer writer;
    FreshPage page = writer.page();
    const Fetched first = fetch(page, false);
    QVERIFY(!first.bytes->hasGzip());
    QTest::qWait(ClockMs / 2);
    QVERIFY(!fetch(page, false).waited);
    QTest::qWait(ClockMs / 2 + 100);
    const Fetched later = fetch(page, false);
    QVERIFY(later.waited);
    QCOMPARE(writer.writings.load(), 2);
    // The first client that takes gzip gets it, from a writing of its own.
    const Fetched gzipped = fetch(page, true);
    QVERIFY(gzipped.waited && gzipped.bytes->hasGzip());
    QCOMPARE(writer.writings.load(), 3);
}

void tst_FreshPage::unchangingPageIsCompressedOnce()
{
    const auto fixed = unchanging(Writer().write());
    const auto first = fixed->fetch(true, [](const PageBytes &) { QFAIL("asked later"); });
    const auto second = fixed->fetch(true, [](const PageBytes &) { QFAIL("asked later"); });
    QVERIFY(first && second);
    QCOMPARE(address(second->gzipped()), address(first->gzipped()));
    QCOMPARE(gunzip(first->gzipped()), std::optional(first->plain()));
}

QTEST_GUILESS_MAIN(tst_FreshPage)
#include "tst_freshpage.moc"
