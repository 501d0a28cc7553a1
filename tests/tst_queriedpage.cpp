#include "freshnessrule.h"
#include "queriedpage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

// A page written for each request's query: a writing shared by the requests that ask the
// same, the answers of the last few queries kept and no more, and all the queries' writings
// within one page's share of time.
class tst_QueriedPage : public QObject
{
    Q_OBJECT

private slots:
    void requestsForTheSameQueryShareAWriting();
    void keepsTheLastFewAnswersOnly();
    void queriesStayWithinOneShareOfTime();
};

namespace {

using FreshnessRule::ReserveMs;
using FreshnessRule::ShareOfTime;

// Answers "q=KEY" with the key and the number of its writing, in `writeMs`.
struct Writer
{
    std::atomic<quint64> changes = 0;
    std::atomic<int> writings = 0;
    std::atomic<int> writeMs = 0;

    std::unique_ptr<QueriedPage> page()
    {
        return std::make_unique<QueriedPage>(
                "test queries",
                [this](const QueryArguments &query) -> std::variant<QueriedPage::Answer, QByteArray> {
                    if (query.size() != 1 || query.first().first != "q")
                        return QByteArray("q only");
                    const QByteArray key = query.first().second;
                    return QueriedPage::Answer { key, [this, key] {
                                                    const int number = ++writings;
                                                    QThread::msleep(ulong(writeMs.load()));
                                                    return key + " writing "
                                                           + QByteArray::number(number);
                                                } };
                },
                [this] { return changes.load(); });
    }
};

QueryArguments asking(const QByteArray &key)
{
    return { { "q", key } };
}

struct Fetched
{
    std::optional<PageBytes> bytes;
    bool waited = false;
};

Fetched fetch(QueriedPage &page, const QByteArray &key)
{
    auto fetched = std::make_shared<Fetched>();
    if (auto now = page.fetch(asking(key), false,
                              [fetched](const PageBytes &b) { fetched->bytes = b; })) {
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

} // namespace

void tst_QueriedPage::requestsForTheSameQueryShareAWriting()
{
    Writer writer;
    // Long enough for the requests to come during the writing, short enough for the two
    // writings to stay within the reserve, so that the third is not put off.
    writer.writeMs = 100;
    const auto page = writer.page();
    QCOMPARE(page->refusal({ { "x", "1" } }), std::optional<QByteArray>("q only"));
    QCOMPARE(page->refusal(asking("a")), std::nullopt);
    const QByteArrayList keys = { "a", "a", "b", "a" };
    QByteArrayList answers(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        QVERIFY(!page->fetch(asking(keys.at(i)), false,
                             [&answers, i](const PageBytes &b) { answers[i] = b.plain(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!answers.contains(QByteArray()), 10000);
    QCOMPARE(writer.writings.load(), 2);
    QCOMPARE(answers,
             (QByteArrayList { "a writing 1", "a writing 1", "b writing 2", "a writing 1" }));
    // Kept: nothing has changed.
    const Fetched again = fetch(*page, "a");
    QVERIFY(!again.waited);
    QCOMPARE(again.bytes->plain(), QByteArray("a writing 1"));
    ++writer.changes;
    QCOMPARE(fetch(*page, "a").bytes->plain(), QByteArray("a writing 3"));
}

void tst_QueriedPage::keepsTheLastFewAnswersOnly()
{
    Writer writer;
    const auto page = writer.page();
    const int kept = QueriedPage::CachedAnswers;
    for (int i = 0; i <= kept; ++i)
        QVERIFY(fetch(*page, QByteArray::number(i)).waited);
    for (int i = 1; i <= kept; ++i) {
        const Fetched again = fetch(*page, QByteArray::number(i));
        QVERIFY2(!again.waited, QByteArray::number(i).constData());
    }
    // The query asked for longest ago is written anew.
    const Fetched first = fetch(*page, "0");
    QVERIFY(first.waited);
    QCOMPARE(writer.writings.load(), kept + 2);
}

void tst_QueriedPage::queriesStayWithinOneShareOfTime()
{
    Writer writer;
    writer.writeMs = 50;
    const auto page = writer.page();
    QElapsedTimer running;
    running.start();
    // A different query each time, so that nothing kept can answer it.
    for (int i = 0; running.elapsed() < 2000; ++i)
        QVERIFY(fetch(*page, QByteArray::number(i)).bytes);
    const double spentMs = writer.writings.load() * writer.writeMs.load();
    // The share, the reserve and the writing that may start at the end.
    const double allowedMs = ShareOfTime * double(running.elapsed()) + ReserveMs
                             + writer.writeMs.load();
    QVERIFY2(spentMs <= allowedMs,
             qPrintable(
                     QStringLiteral("%1 ms written in %2 ms").arg(spentMs).arg(running.elapsed())));
    // And it was not starved: most of its share was used.
    QVERIFY2(spentMs >= 0.5 * ShareOfTime * double(running.elapsed()),
             qPrintable(QStringLiteral("only %1 ms written").arg(spentMs)));
}

QTEST_GUILESS_MAIN(tst_QueriedPage)
#include "tst_queriedpage.moc"
