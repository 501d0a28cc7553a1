#include "exporterprocess.h"
#include "testports.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// One row of the guide's metrics table.
struct DocumentedMetric
{
    QString type;
    QSet<QString> labels;
    bool linuxOnly = false;
};

// The rows of the table under "## Metrics": `name` | type | labels | meaning. A label
// is a word in backticks outside parentheses, which hold its values.
QMap<QString, DocumentedMetric> documentedMetrics(const QString &page)
{
    static const QRegularExpression row(
            QStringLiteral("^\\| `([a-z_]+)` \\| ([a-z]+)[^|]* \\|([^|]*)\\|([^|]*)\\|$"));
    static const QRegularExpression inParentheses(QStringLiteral("\\([^)]*\\)"));
    static const QRegularExpression quoted(QStringLiteral("`([a-z_]+)`"));
    QMap<QString, DocumentedMetric> metrics;
    const qsizetype section = page.indexOf(QLatin1String("\n## Metrics\n"));
    if (section < 0)
        return metrics;
    const qsizetype next = page.indexOf(QLatin1String("\n## "), section + 1);
    for (const QString &line : page.mid(section, next < 0 ? -1 : next - section).split('\n')) {
        const auto match = row.match(line);
        if (!match.hasMatch())
            continue;
        DocumentedMetric metric;
        metric.type = match.captured(2);
        const QString labels = match.captured(3).remove(inParentheses);
        for (auto label = quoted.globalMatch(labels); label.hasNext();)
            metric.labels.insert(label.next().captured(1));
        metric.linuxOnly = match.captured(4).contains(QLatin1String("Linux only"));
        metrics.insert(match.captured(1), metric);
    }
    return metrics;
}

// What a scrape declares: every metric's type from its TYPE line, and the label names
// that its samples carry.
struct ScrapedMetrics
{
    QMap<QString, QString> types;
    QMap<QString, QSet<QString>> labels;

    explicit ScrapedMetrics(const QByteArray &page)
    {
        static const QRegularExpression typeLine(QStringLiteral("^# TYPE (\\S+) (\\S+)$"));
        static const QRegularExpression sample(QStringLiteral("^([a-z_]+)(?:\\{(.*)\\})? "));
        static const QRegularExpression labelName(QStringLiteral("([a-z_]+)=\""));
        for (const QString &line : QString::fromUtf8(page).split('\n')) {
            if (const auto type = typeLine.match(line); type.hasMatch()) {
                types.insert(type.captured(1), type.captured(2));
                continue;
            }
            const auto match = sample.match(line);
            if (!match.hasMatch())
                continue;
            QSet<QString> &names = labels[match.captured(1)];
            for (auto name = labelName.globalMatch(match.captured(2)); name.hasNext();)
                names.insert(name.next().captured(1));
        }
    }
};

QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

// The guide's metrics table is what people write their queries, rules and dashboards
// from, and the exporter's manual page is made from it: it must name every metric that a
// real scrape holds, with its type and labels, and nothing else.
class tst_ExporterDoc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tableNamesEveryScrapedMetric();
    void typesAndLabelsAreTheScrapesOnes_data();
    void typesAndLabelsAreTheScrapesOnes();

private:
    QMap<QString, DocumentedMetric> documented;
    std::unique_ptr<ScrapedMetrics> scraped;
};

void tst_ExporterDoc::initTestCase()
{
    QFile file(QStringLiteral(EXPORTER_DOC));
    QVERIFY2(file.open(QIODevice::ReadOnly), EXPORTER_DOC);
    documented = documentedMetrics(QString::fromUtf8(file.readAll()));
    QVERIFY2(!documented.isEmpty(), "no metrics table under \"## Metrics\"");

    // With --forward, so that the relay's series are there too; the target is a loopback
    // port that nobody receives on.
    ExporterProcess exporter(TestPorts::ExporterDocUdp, TestPorts::ExporterDocHttp,
                             { "--forward",
                               QStringLiteral("127.0.0.1:%1")
                                       .arg(TestPorts::ExporterDocForward) });
    QVERIFY(SimFeed::run(SimFeed::arguments(TestPorts::ExporterDocUdp,
                                            QStringLiteral("127.0.0.2"), QStringLiteral("flaky"),
                                            40, 7)));
    QTRY_COMPARE(exporter.value("talvex_exporter_routers"), QByteArray("1"));
    scraped = std::make_unique<ScrapedMetrics>(exporter.page());
}

void tst_ExporterDoc::tableNamesEveryScrapedMetric()
{
    QSet<QString> inTable;
    for (auto it = documented.cbegin(); it != documented.cend(); ++it) {
#ifndef Q_OS_LINUX
        if (it.value().linuxOnly)
            continue;
#endif
        inTable.insert(it.key());
    }
    const QStringList inScrape = scraped->types.keys();
    const QSet<QString> served(inScrape.begin(), inScrape.end());
    const QString notServed = sorted(inTable - served).join(QStringLiteral(", "));
    QVERIFY2(notServed.isEmpty(), qPrintable(QStringLiteral("not served: ") + notServed));
    const QString undocumented = sorted(served - inTable).join(QStringLiteral(", "));
    QVERIFY2(undocumented.isEmpty(),
             qPrintable(QStringLiteral("not in the table: ") + undocumented));
}

void tst_ExporterDoc::typesAndLabelsAreTheScrapesOnes_data()
{
    QTest::addColumn<QString>("name");
    for (auto it = scraped->types.cbegin(); it != scraped->types.cend(); ++it) {
        if (documented.contains(it.key()))
            QTest::newRow(qPrintable(it.key())) << it.key();
    }
}

void tst_ExporterDoc::typesAndLabelsAreTheScrapesOnes()
{
    QFETCH(QString, name);
    const DocumentedMetric &metric = documented.value(name);
    QCOMPARE(metric.type, scraped->types.value(name));
    // A series with no sample yet (a counter nobody has counted) shows no labels to check.
    if (scraped->labels.contains(name))
        QCOMPARE(sorted(metric.labels).join(QLatin1Char(' ')),
                 sorted(scraped->labels.value(name)).join(QLatin1Char(' ')));
}

QTEST_GUILESS_MAIN(tst_ExporterDoc)
#include "tst_exporterdoc.moc"
