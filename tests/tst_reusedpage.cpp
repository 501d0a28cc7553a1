#include "gunzip.h"
#include "reusedpage.h"

#include <QTest>

// A dynamic page as the HTTP side gets it: within its interval every request is given the
// same bytes, and the same gzip form of them, compressed once; after it the page is
// written, and compressed, anew.
class tst_ReusedPage : public QObject
{
    Q_OBJECT

private slots:
    void compressesOncePerWrittenPage();
    void writesAndCompressesAgainAfterTheInterval();
};

namespace {

// A page of some size that tells its writings apart.
QByteArray writing(int number)
{
    return "# writing " + QByteArray::number(number) + '\n'
           + QByteArray("talvex_exporter_routers 0\n").repeated(1000);
}

} // namespace

void tst_ReusedPage::compressesOncePerWrittenPage()
{
    int writings = 0;
    const auto page = reusedFor(60 * 1000, [&] { return writing(++writings); });
    const PageBytes first = page();
    const QByteArray &gzipped = first.gzipped();
    for (int i = 0; i < 100; ++i) {
        const PageBytes again = page();
        // The very bytes, not equal ones: nothing was written or compressed again.
        QCOMPARE(static_cast<const void *>(again.plain().constData()),
                 static_cast<const void *>(first.plain().constData()));
        QCOMPARE(static_cast<const void *>(again.gzipped().constData()),
                 static_cast<const void *>(gzipped.constData()));
    }
    QCOMPARE(writings, 1);
    QCOMPARE(gunzip(gzipped), std::optional(first.plain()));
    QVERIFY(gzipped.size() < first.plain().size() / 10);

    const auto fixed = unchanging(writing(0));
    QCOMPARE(static_cast<const void *>(fixed().gzipped().constData()),
             static_cast<const void *>(fixed().gzipped().constData()));
}

void tst_ReusedPage::writesAndCompressesAgainAfterTheInterval()
{
    int writings = 0;
    const auto page = reusedFor(50, [&] { return writing(++writings); });
    QCOMPARE(gunzip(page().gzipped()), std::optional(writing(1)));
    QTest::qWait(100);
    const PageBytes second = page();
    QCOMPARE(writings, 2);
    QCOMPARE(second.plain(), writing(2));
    QCOMPARE(gunzip(second.gzipped()), std::optional(second.plain()));
}

QTEST_GUILESS_MAIN(tst_ReusedPage)
#include "tst_reusedpage.moc"
