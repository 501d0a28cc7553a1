#include "exporterprocess.h"
#include "simfeed.h"
#include "statusport.h"
#include "statustexts.h"
#include "talvexmainwin.h"
#include "testports.h"

#include <QLabel>
#include <QTest>

#include <memory>

// The exporter relays to a real window on this machine, which shows what it forwarded.
class tst_ExporterRelay : public QObject
{
    Q_OBJECT

private slots:
    void windowShowsTheForwardedValues();
};

void tst_ExporterRelay::windowShowsTheForwardedValues()
{
    // The window takes the status port, so the exporter receives on a port of its own and
    // forwards to the status port, its default.
    constexpr quint16 exporterPort = TestPorts::ExporterRelayUdp;
    TalvexMainWin window;
    window.show();
    ExporterProcess exporter(exporterPort, TestPorts::ExporterRelayHttp, { "--forward", "127.0.0.1" });

    constexpr int count = 25;
    constexpr quint32 seed = 77;
    QVERIFY(SimFeed::run(SimFeed::arguments(exporterPort, "127.0.0.2", "normal", count, seed)));
    const RouterStatus sent = SimFeed::lastRecord(SimFeed::datagrams(Scenario::Normal, count, seed));
    QStringList expected;
    for (const StatusTexts::ValueLabel &label : StatusTexts::valueLabels())
        expected.append(label.text(sent));

    auto labels = [&window] {
        QStringList shown;
        for (const StatusTexts::ValueLabel &label : StatusTexts::valueLabels())
            shown.append(window.findChild<QLabel *>(QLatin1String(label.objectName))->text());
        return shown;
    };
    QTRY_COMPARE(labels(), expected);
    const QByteArray forwarded = "talvex_exporter_forwarded_datagrams_total{target=\"127.0.0.1:"
            + QByteArray::number(StatusPort) + "\"}";
    QCOMPARE(exporter.value(forwarded), QByteArray::number(count));
}

QTEST_MAIN(tst_ExporterRelay)
#include "tst_exporterrelay.moc"
