#include "snrgrade.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The guides and manual pages that describe the SNR's grades give the thresholds and
// colour names of the one place the window, the dashboard and the alerts take them from.
class tst_SnrGradeTexts : public QObject
{
    Q_OBJECT

private slots:
    void pagesStateTheWindowsThresholds_data();
    void pagesStateTheWindowsThresholds();
};

void tst_SnrGradeTexts::pagesStateTheWindowsThresholds_data()
{
    QTest::addColumn<QString>("page");
    for (const char *page : { "README.md", "docs/exporter.md", "packaging/grafana/README.md",
                              "packaging/prometheus/README.md", "packaging/man/talvex-monitor.1.in",
                              "packaging/man/talvex-sim.h2m" })
        QTest::newRow(page) << QString::fromLatin1(page);
}

void tst_SnrGradeTexts::pagesStateTheWindowsThresholds()
{
    QFETCH(QString, page);
    QFile file(QStringLiteral(PROJECT_SOURCE_DIR "/") + page);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll()).simplified();

    using SnrGrade::Grade;
    const QString good = QString::fromLatin1(SnrGrade::colorName(Grade::Good));
    const QString fair = QString::fromLatin1(SnrGrade::colorName(Grade::Fair));
    const QString poor = QString::fromLatin1(SnrGrade::colorName(Grade::Poor));
    // Each way the pages put a threshold, and the threshold it must be.
    const QList<std::pair<QString, int>> phrasings {
        { good + QStringLiteral(" from (\\d+) dB"), SnrGrade::GoodFromDb },
        { fair + QStringLiteral(" from (\\d+) dB"), SnrGrade::FairFromDb },
        { poor + QStringLiteral(" below (\\d+) dB"), SnrGrade::FairFromDb },
        { QStringLiteral("`good` \\((\\d+) dB and up\\)"), SnrGrade::GoodFromDb },
        { QStringLiteral("`fair` \\((\\d+) dB and up\\)"), SnrGrade::FairFromDb },
        { QStringLiteral("(?<!red) below (\\d+) dB"), SnrGrade::FairFromDb },
    };
    int found = 0;
    for (const auto &[phrasing, threshold] : phrasings) {
        QRegularExpressionMatchIterator matches = QRegularExpression(phrasing).globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            QVERIFY2(match.captured(1).toInt() == threshold, qPrintable(match.captured(0)));
            ++found;
        }
    }
    QVERIFY2(found > 0, "no threshold found: a phrasing this test does not know?");
    // Colours by other names than the graph's.
    for (const char *other : { "yellow", "orange", "amber" })
        QVERIFY2(!text.contains(QLatin1String(other), Qt::CaseInsensitive), other);
}

QTEST_APPLESS_MAIN(tst_SnrGradeTexts)
#include "tst_snrgradetexts.moc"
