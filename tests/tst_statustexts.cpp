#include "routerstatus.h"
#include "statustexts.h"

#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(std::function<void(RouterStatus &)>)

namespace {

using Setter = std::function<void(RouterStatus &)>;

// The text of the label with this object name, or "<no label>" when there is none.
QString labelText(const QString &name, const RouterStatus &status)
{
    for (const StatusTexts::ValueLabel &label : StatusTexts::valueLabels()) {
        if (name == QLatin1String(label.objectName))
            return label.text(status);
    }
    return QStringLiteral("<no label %1>").arg(name);
}

} // namespace

class TestStatusTexts : public QObject
{
    Q_OBJECT

private slots:
    void labelNamesAreDistinct();
    void formatsLabel_data();
    void formatsLabel();
    void unknownHardwareRevisionLeavesLabel_data();
    void unknownHardwareRevisionLeavesLabel();
};

void TestStatusTexts::labelNamesAreDistinct()
{
    QSet<QString> distinct;
    for (const StatusTexts::ValueLabel &label : StatusTexts::valueLabels())
        distinct.insert(QLatin1String(label.objectName));
    QCOMPARE(distinct.size(), StatusTexts::Count);
}

void TestStatusTexts::formatsLabel_data()
{
    QTest::addColumn<Setter>("set");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    auto row = [](const char *name, const char *label, const char *text, Setter set) {
        QTest::newRow(name) << set << QString::fromLatin1(label) << QString::fromUtf8(text);
    };
    constexpr quint64 mebi = 1ull << 20;
    constexpr quint64 all = ~0ull;

    row("counter 2^20 - 1", "totalTxBytes", "0 MiB",
        [=](RouterStatus &s) { s.totaltxbytes = mebi - 1; });
    row("counter 2^20", "totalRxBytes", "1 MiB", [=](RouterStatus &s) { s.totalrxbytes = mebi; });
    row("counter 2^64 - 1", "unbilledTxBytes", "17592186044415 MiB",
        [=](RouterStatus &s) { s.unbilledtxbytes = all; });
    row("counter zero", "openRxBytes", "0 MiB", [](RouterStatus &) {});
    row("halves sum to one MiB", "totalSumBytes", "1 MiB",
        [=](RouterStatus &s) { s.totaltxbytes = s.totalrxbytes = mebi / 2; });
    row("halves show zero alone", "totalTxBytes", "0 MiB",
        [=](RouterStatus &s) { s.totaltxbytes = s.totalrxbytes = mebi / 2; });
    row("sum wraps at 2^64", "unbilledSumBytes", "1 MiB", [=](RouterStatus &s) {
        s.unbilledtxbytes = all;
        s.unbilledrxbytes = mebi + 1;
    });
    row("session sum", "openSumBytes", "7 MiB", [=](RouterStatus &s) {
        s.opentxbytes = 3 * mebi;
        s.openrxbytes = 4 * mebi;
    });
    row("unbilled rx", "unbilledRxBytes", "5 MiB",
        [=](RouterStatus &s) { s.unbilledrxbytes = 5 * mebi; });
    row("open tx", "openTxBytes", "2 MiB", [=](RouterStatus &s) { s.opentxbytes = 2 * mebi; });

    row("username as is", "username", "Bär",
        [](RouterStatus &s) { s.username = QStringLiteral("Bär"); });
    row("empty username", "username", "", [](RouterStatus &s) { s.username.clear(); });
    row("state", "state", "PPPoE up", [](RouterStatus &s) { s.state = QStringLiteral("PPPoE up"); });
    row("empty ssid", "ssid", "", [](RouterStatus &) {});
    row("bssid", "bssid", "00:1a:2b:3c:4d:5e",
        [](RouterStatus &s) { s.bssid = QStringLiteral("00:1a:2b:3c:4d:5e"); });
    row("channel 11", "channel", "11", [](RouterStatus &s) { s.channel = 11; });
    row("channel 255", "channel", "255", [](RouterStatus &s) { s.channel = 255; });
    row("publicIP", "publicIP", "10.0.0.1",
        [](RouterStatus &s) { s.publicIP = QStringLiteral("10.0.0.1"); });

    auto radio = [](int rssi, int noise) {
        return [=](RouterStatus &s) {
            s.rssi = rssi;
            s.noise = noise;
        };
    };
    row("rssi -65", "rssi", "-65 dBm", radio(-65, -92));
    row("noise -92", "noise", "-92 dBm", radio(-65, -92));
    row("snr 27", "snr", "27 dBm", radio(-65, -92));
    row("snr negative", "snr", "-5 dBm", radio(-95, -90));
    row("snr extremes", "snr", "255 dBm", radio(127, -128));

    auto rate = [](int kbit) { return [=](RouterStatus &s) { s.rate = kbit; }; };
    row("rate 54000", "rate", "54 MBit/s", rate(54000));
    row("rate 5500", "rate", "5.5 MBit/s", rate(5500));
    row("rate 500", "rate", "0.5 MBit/s", rate(500));
    row("rate 0", "rate", "0 MBit/s", rate(0));
    row("rate largest", "rate", "127.5 MBit/s", rate(127500));

    auto uptime = [](quint32 seconds) { return [=](RouterStatus &s) { s.uptime = seconds; }; };
    row("uptime 0", "uptime", "0 Tage, 00:00:00", uptime(0));
    row("uptime 86399", "uptime", "0 Tage, 23:59:59", uptime(86399));
    row("uptime 90061", "uptime", "1 Tage, 01:01:01", uptime(90061));
    row("uptime 2^32 - 1", "uptime", "49710 Tage, 06:28:15", uptime(4294967295u));

    row("buildNo 0", "buildNo", "0", [](RouterStatus &) {});
    row("buildNo largest", "buildNo", "4294967295",
        [](RouterStatus &s) { s.buildNo = 4294967295u; });

    auto hw = [](char code) { return [=](RouterStatus &s) { s.hwRev = code; }; };
    row("hwRev 1", "hwRev", "WRT54G V1", hw('1'));
    row("hwRev 2", "hwRev", "WRT54G >=V2", hw('2'));
    row("hwRev ?", "hwRev", "Störung", hw('?'));
    row("hwRev u", "hwRev", "unbekannt", hw('u'));
}

void TestStatusTexts::formatsLabel()
{
    QFETCH(Setter, set);
    QFETCH(QString, label);
    QFETCH(QString, text);

    RouterStatus status;
    set(status);
    QCOMPARE(labelText(label, status), text);
}

void TestStatusTexts::unknownHardwareRevisionLeavesLabel_data()
{
    QTest::addColumn<char>("code");
    QTest::newRow("x") << 'x';
    QTest::newRow("never set") << '\0';
    QTest::newRow("3") << '3';
    QTest::newRow("U upper case") << 'U';
    QTest::newRow("high byte") << char(0xe4);
}

void TestStatusTexts::unknownHardwareRevisionLeavesLabel()
{
    QFETCH(char, code);
    RouterStatus status;
    status.hwRev = code;
    QVERIFY(labelText(QStringLiteral("hwRev"), status).isNull());
    QCOMPARE(labelText(QStringLiteral("buildNo"), status), QStringLiteral("0"));
}

QTEST_APPLESS_MAIN(TestStatusTexts)
#include "tst_statustexts.moc"
