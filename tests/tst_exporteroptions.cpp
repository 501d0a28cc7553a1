#include "commandlinecheck.h"
#include "exporteroptions.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTest>

namespace {

std::variant<ExporterOptions, int> parse(const QStringList &options)
{
    return parseExporterOptions(QStringList { QStringLiteral("talvex-exporter") } + options);
}

bool accepted(const QStringList &options)
{
    return std::holds_alternative<ExporterOptions>(parse(options));
}

} // namespace

class tst_ExporterOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
    void refusesThisMachinesOwnAddressOnItsPort();
    void servesOnEveryListenAddressGiven();
    void helpStatesEveryDefaultAndLimit();
    void exampleFileListsTheDefaults();
};

void tst_ExporterOptions::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("talvex-exporter"));
}

void tst_ExporterOptions::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("complaint");

    const QStringList port { "--port", "26699" };
    QTest::newRow("forward IPv6") << QStringList { "--forward", "::1" }
                                  << QByteArray("--forward: '::1' is an IPv6 address; the "
                                                "receivers listen on IPv4 only");
    QTest::newRow("forward IPv6 with port")
            << QStringList { "--forward", "[::1]:26585" }
            << QByteArray("--forward: '[::1]:26585' is an IPv6 address");
    QTest::newRow("forward host name") << QStringList { "--forward", "desk.example" }
                                       << QByteArray("'desk.example' is not an IP address");
    QTest::newRow("forward port zero")
            << QStringList { "--forward", "127.0.0.1:0" } << QByteArray("no port from 1 to 65535");
    QTest::newRow("forward to itself") << port + QStringList { "--forward", "127.0.0.1:26699" }
                                       << QByteArray("own UDP port 26699");
    QTest::newRow("forward to itself by localhost")
            << port + QStringList { "--forward", "localhost:26699" }
            << QByteArray("own UDP port 26699");
    QTest::newRow("forward to itself on another loopback address")
            << port + QStringList { "--forward", "127.3.2.1:26699" }
            << QByteArray("own UDP port 26699");
    QTest::newRow("forward to itself on every address")
            << port + QStringList { "--forward", "0.0.0.0:26699" }
            << QByteArray("own UDP port 26699");
    QTest::newRow("forward to itself on the default port")
            << QStringList { "--forward", "127.0.0.1" } << QByteArray("own UDP port 26585");
    QTest::newRow("forward to every machine")
            << QStringList { "--forward", "255.255.255.255:26700" }
            << QByteArray("'255.255.255.255:26700' is a broadcast address");
#ifdef Q_OS_UNIX
    // Only the system's routing table tells that this is the broadcast address of the
    // loopback network; on another port it would not reach this exporter at all.
    QTest::newRow("forward to a network's broadcast address")
            << QStringList { "--forward", "127.255.255.255:26700" }
            << QByteArray("'127.255.255.255:26700' is a broadcast address");
#endif
    QTest::newRow("forward to a multicast group") << QStringList { "--forward", "239.1.2.3" }
                                                  << QByteArray("'239.1.2.3' is a multicast group");
    QTest::newRow("router IPv6") << QStringList { "--router", "fe80::1" }
                                 << QByteArray("--router: 'fe80::1' is an IPv6 address");
    const QString listen = QStringLiteral("--web.listen-address");
    QTest::newRow("listen IPv6") << QStringList { listen, "[::1]:9999" }
                                 << QByteArray("--web.listen-address: '[::1]:9999' is an IPv6 "
                                               "address");
    // Bare, the addresses start with the colon of ":PORT", but are no port.
    QTest::newRow("listen IPv6 loopback bare")
            << QStringList { listen, "::1" }
            << QByteArray("--web.listen-address: '::1' is an IPv6 address; give an IPv4 "
                          "address");
    QTest::newRow("listen IPv6 any bare")
            << QStringList { listen, "::" }
            << QByteArray("--web.listen-address: '::' is an IPv6 address; give an IPv4 address");
    QTest::newRow("listen port too large")
            << QStringList { listen, ":65536" } << QByteArray("--web.listen-address: ':65536'");
    // Named as given, among several.
    QTest::newRow("the second address, by the older name")
            << QStringList { listen, "127.0.0.1:9999", "--listen", ":65536", listen, ":9998" }
            << QByteArray("--listen: ':65536'");
    QTest::newRow("stale-after zero")
            << QStringList { "--stale-after", "0" } << QByteArray("--stale-after: '0'");
    QTest::newRow("max-routers zero")
            << QStringList { "--max-routers", "0" } << QByteArray("--max-routers: '0'");
    QTest::newRow("unknown option") << QStringList { "--password", "x" } << QByteArray("password");
    QTest::newRow("argument") << QStringList { "26585" }
                              << QByteArray("unexpected argument '26585'");
}

void tst_ExporterOptions::rejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, complaint);

    const Complaints complaints;
    const auto parsed = parse(arguments);
    QVERIFY(std::holds_alternative<int>(parsed));
    QCOMPARE(std::get<int>(parsed), ToolCommandLine::UsageError);
    const QByteArray &text = complaints.text();
    QVERIFY2(text.startsWith("talvex-exporter: "), text.constData());
    QVERIFY2(text.contains(complaint), text.constData());
    QVERIFY2(text.endsWith("\nTry 'talvex-exporter --help' for more information.\n"),
             text.constData());
    QCOMPARE(text.count('\n'), 2);
}

// The system's routing table, not a list of addresses, tells that an address of this
// machine's own network card is this machine; another port there is a receiver like any.
void tst_ExporterOptions::refusesThisMachinesOwnAddressOnItsPort()
{
    QHostAddress own;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            own = address;
            break;
        }
    }
    if (own.isNull())
        QSKIP("This machine has no IPv4 address but loopback ones");
    const QString target = own.toString() + QStringLiteral(":26699");
    const Complaints complaints;
    QVERIFY(!accepted({ "--port", "26699", "--forward", target }));
    QVERIFY2(complaints.text().contains("own UDP port 26699"), complaints.text().constData());
    QVERIFY(accepted({ "--port", "26698", "--forward", target }));
}

// By either name, in the order given; by default on every address.
void tst_ExporterOptions::servesOnEveryListenAddressGiven()
{
    const auto given = parse({ "--listen", "127.0.0.2:9001", "--web.listen-address", ":9002",
                               "--web.listen-address", "localhost" });
    QVERIFY(std::holds_alternative<ExporterOptions>(given));
    const QList<ToolCommandLine::Endpoint> http = std::get<ExporterOptions>(given).http;
    QCOMPARE(http.size(), 3);
    QCOMPARE(http[0].address, QHostAddress(QStringLiteral("127.0.0.2")));
    QCOMPARE(http[0].port, 9001);
    QVERIFY(http[1].address.isNull());
    QCOMPARE(http[1].port, 9002);
    QCOMPARE(http[2].address, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(http[2].port, 26586);

    const auto byDefault = parse({});
    QVERIFY(std::holds_alternative<ExporterOptions>(byDefault));
    const QList<ToolCommandLine::Endpoint> every = std::get<ExporterOptions>(byDefault).http;
    QCOMPARE(every.size(), 1);
    QVERIFY(every[0].address.isNull());
    QCOMPARE(every[0].port, 26586);
}

void tst_ExporterOptions::helpStatesEveryDefaultAndLimit()
{
    verifyHelpStatesDefaultsAndLimits(exporterCommandLineOptions(), accepted);
}

// The example options file names, as the options that the exporter runs with when none
// are given, exactly the defaults of the options that have one.
void tst_ExporterOptions::exampleFileListsTheDefaults()
{
    QFile file(QStringLiteral(EXPORTER_DEFAULTS_PATH));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const auto intro = std::find_if(lines.begin(), lines.end(), [](const QByteArray &line) {
        return line.endsWith("which are the same as:");
    });
    QVERIFY(intro != lines.end() && intro + 1 != lines.end());
    QByteArray stated = *(intro + 1);
    QVERIFY(stated.startsWith('#'));
    const QStringList statedArguments = QString::fromUtf8(stated.mid(1))
                                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);

    QStringList defaults;
    for (const QCommandLineOption &option : exporterCommandLineOptions())
        for (const QString &value : option.defaultValues())
            defaults << QStringLiteral("--") + option.names().constFirst() << value;
    QCOMPARE(statedArguments, defaults);
}

QTEST_GUILESS_MAIN(tst_ExporterOptions)
#include "tst_exporteroptions.moc"
