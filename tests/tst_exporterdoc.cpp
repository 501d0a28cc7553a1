#include "exporterprocess.h"
#include "simfeed.h"
#include "testports.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <set>

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterDocUdp;
constexpr quint16 HttpPort = TestPorts::ExporterDocHttp;
constexpr quint16 ForwardPort = TestPorts::ExporterDocForward;

// One metric as the documentation's table and a scrape both describe it.
struct Metric
{
    QString name;
    QString type;
    QStringList labels; // sorted
    QString help;
};

QString described(const Metric &metric)
{
    return QStringLiteral("%1 | %2 | %3 | %4")
            .arg(metric.name, metric.type, metric.labels.join(QLatin1Char(' ')), metric.help);
}

// The rows of the table under "## Metrics" that are shown here: every row on Linux, the
// others without the rows shown on Linux only.
QStringList documentedMetrics()
{
    QFile file(QStringLiteral(EXPORTER_DOC));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("cannot read %s", EXPORTER_DOC);
    const QString page = QString::fromUtf8(file.readAll());
    const QString section = page.mid(page.indexOf(QLatin1String("\n## Metrics\n")));
    static const QRegularExpression
            row(QStringLiteral(R"(^\| `(\w+)` \| (\w+) \| ([^|]*) \| ([^|]*) \| ([^|]*) \|$)"),
                QRegularExpression::MultilineOption);
    QStringList rows;
    for (auto it = row.globalMatch(section); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
#ifndef Q_OS_LINUX
        if (match.captured(4) == QLatin1String("Linux"))
            continue;
#endif
        QStringList labels = match.captured(3)
                                     .remove(QLatin1Char('`'))
                                     .split(QStringLiteral(", "), Qt::SkipEmptyParts);
        labels.sort();
        rows.append(described({ match.captured(1), match.captured(2), labels, match.captured(5) }));
    }
    return rows;
}

// The families of a scraped page in its order, with the label names their samples carry.
QStringList scrapedMetrics(const QByteArray &page)
{
    // name="value", the value with its escapes
    static const QRegularExpression labelName(QStringLiteral("(\\w+)=\"(?:[^\"\\\\]|\\\\.)*\""));
    QList<Metric> metrics;
    QList<std::set<QString>> labels;
    for (const QString &line : QString::fromUtf8(page).split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (line.startsWith(QLatin1String("# HELP "))) {
            metrics.append({ words[2], {}, {}, line.section(QLatin1Char(' '), 3) });
            labels.append(std::set<QString>());
        } else if (line.startsWith(QLatin1String("# TYPE ")) && !metrics.isEmpty()) {
            metrics.last().type = words[3];
        } else if (!line.isEmpty() && !metrics.isEmpty()) {
            for (auto it = labelName.globalMatch(line.section(QLatin1Char('{'), 1)); it.hasNext();)
                labels.last().insert(it.next().captured(1));
        }
    }
    QStringList rows;
    for (int i = 0; i < metrics.size(); ++i) {
        metrics[i].labels = QStringList(labels[i].begin(), labels[i].end());
        rows.append(described(metrics[i]));
    }
    return rows;
}

} // namespace

// docs/exporter.md lists every metric with its type, labels and HELP text: the list must
// be what a real scrape of the exporter shows, in the page's order.
class tst_ExporterDoc : public QObject
{
    Q_OBJECT

private slots:
    void metricTableIsTheScrapedPage();
};

void tst_ExporterDoc::metricTableIsTheScrapedPage()
{
    const QStringList documented = documentedMetrics();
    QVERIFY(documented.size() > 20);

    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--forward", QStringLiteral("127.0.0.1:%1").arg(ForwardPort) });
    QVERIFY(SimFeed::run(SimFeed::arguments(UdpPort, QStringLiteral("127.0.0.2"),
                                            QStringLiteral("normal"), 3, 5)));
    QTRY_COMPARE(exporter.value("talvex_exporter_datagrams_accepted_total"), QByteArray("3"));
    const QStringList scraped = scrapedMetrics(exporter.page());
    for (int i = 0; i < qMax(documented.size(), scraped.size()); ++i) {
        QCOMPARE(documented.value(i, QStringLiteral("(no row)")),
                 scraped.value(i, QStringLiteral("(not on the page)")));
    }
}

QTEST_GUILESS_MAIN(tst_ExporterDoc)
#include "tst_exporterdoc.moc"
