#include "prometheusfiles.h"
#include "snrgrade.h"

#include <QRegularExpression>
#include <QTest>

// What the shipped alert rules share with the program: a weak link is what the window's
// SNR graph shows as poor.
class tst_AlertRules : public QObject
{
    Q_OBJECT

private slots:
    void lowSnrIsTheWindowsPoorGrade();
};

void tst_AlertRules::lowSnrIsTheWindowsPoorGrade()
{
    const QString rule = PrometheusFiles::alertRule(PrometheusFiles::read(
                                                            QStringLiteral(ALERT_RULES_PATH)),
                                                    QStringLiteral("TalvexRouterLowSnr"));
    const QString expr = PrometheusFiles::field(rule, QStringLiteral("expr"));
    const QRegularExpressionMatch below
            = QRegularExpression(QStringLiteral(R"(^talvex_router_snr_db < (\d+)$)")).match(expr);
    QVERIFY2(below.hasMatch(), qPrintable(expr));
    QCOMPARE(below.captured(1).toInt(), SnrGrade::FairFromDb);

    const QString said = QStringLiteral("below %1 dB").arg(SnrGrade::FairFromDb);
    QVERIFY2(rule.simplified().contains(said), qPrintable(rule));
}

QTEST_APPLESS_MAIN(tst_AlertRules)
#include "tst_alertrules.moc"
