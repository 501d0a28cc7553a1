#include "bcrypthash.h"
#include "exporterprocess.h"
#include "testports.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The web configuration's rate_limit against the real program: the values it takes and
// those it refuses, the burst and the 429 beyond it, the bucket refilled with time, the
// password never checked for a request beyond the rate, and the rate read again on SIGHUP.
// Intervals of an hour are never refilled by a slow machine; where refilling is the
// point, the waits are generous.
class tst_ExporterRateLimit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void takesOrRefusesTheRate_data();
    void takesOrRefusesTheRate();
    void answers429BeyondTheBurstOnEveryPath();
    void refillsOneTokenEveryInterval();
    void checksNoPasswordBeyondTheRate();
    void readsTheRateAgainOnSighup_data();
    void readsTheRateAgainOnSighup();

private:
    QString config(const QByteArray &contents);
    QTemporaryDir m_folder;
};

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterRateLimitUdp;
constexpr quint16 HttpPort = TestPorts::ExporterRateLimitHttp;

// Of the columns that say how many requests at once are answered before the first 429.
constexpr int Unlimited = -1;
constexpr int Untold = -2; // an interval too short to tell

const QByteArray User = "prometheus";
const QByteArray Password = "s3cret scrape";

QByteArray rateLimit(const QByteArray &interval, int burst)
{
    return "rate_limit:\n  interval: " + interval + "\n  burst: " + QByteArray::number(burst)
           + "\n";
}

// The status code of the answer to GET `path`, 0 for none.
int status(const QByteArray &path = "/-/healthy", const QByteArray &fields = {})
{
    const QByteArray response = httpExchange(HttpPort, "GET " + path
                                                               + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                               + fields + "\r\n");
    return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
}

// The codes of `count` requests at once, one after the other.
QList<int> statuses(int count)
{
    QList<int> codes;
    for (int i = 0; i < count; ++i)
        codes.append(status());
    return codes;
}

// `taken` answers 200, then one 429.
QList<int> burstThenRefusal(int taken)
{
    QList<int> codes(taken, 200);
    codes.append(429);
    return codes;
}

QByteArray credentials(const QByteArray &password)
{
    return "Authorization: Basic " + (User + ':' + password).toBase64() + "\r\n";
}

void hangUp(ExporterProcess &exporter)
{
    ::kill(pid_t(exporter.tool().process().processId()), SIGHUP);
}

} // namespace

void tst_ExporterRateLimit::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

QString tst_ExporterRateLimit::config(const QByteArray &contents)
{
    static int count = 0;
    const QString path = m_folder.filePath(QStringLiteral("web-%1.yml").arg(++count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void tst_ExporterRateLimit::takesOrRefusesTheRate_data()
{
    QTest::addColumn<QByteArray>("contents");
    // Empty: taken. Else the one line's fault.
    QTest::addColumn<QByteArray>("fault");
    // Of a file taken: how many requests at once it answers before the first 429.
    QTest::addColumn<int>("burst");

    QTest::newRow("an hour, bursts of 3") << rateLimit("1h", 3) << QByteArray() << 3;
    QTest::newRow("1m30s, bursts of 1") << rateLimit("1m30s", 1) << QByteArray() << 1;
    QTest::newRow("1.5h, bursts of 2") << rateLimit("1.5h", 2) << QByteArray() << 2;
    QTest::newRow("100ms") << rateLimit("100ms", 5) << QByteArray() << Untold;
    QTest::newRow("a microsecond, written with its sign")
            << rateLimit("\"1\xc2\xb5s\"", 1) << QByteArray() << Untold;
    QTest::newRow("interval 0 takes every request")
            << QByteArray("rate_limit:\n  interval: 0\n") << QByteArray() << Unlimited;
    QTest::newRow("interval 0s with burst 0") << rateLimit("0s", 0) << QByteArray() << Unlimited;
    QTest::newRow("interval 0 with a negative burst")
            << rateLimit("0", -4) << QByteArray() << Unlimited;
    QTest::newRow("a burst without an interval")
            << QByteArray("rate_limit:\n  burst: 5\n") << QByteArray() << Unlimited;
    QTest::newRow("rate_limit empty") << QByteArray("rate_limit:\n") << QByteArray() << Unlimited;

    QTest::newRow("burst 0 with an interval")
            << rateLimit("1s", 0)
            << QByteArray("rate_limit: burst: give 1 or more with an interval") << Untold;
    QTest::newRow("a negative burst")
            << rateLimit("1s", -1) << QByteArray("rate_limit: burst: give 1 or more") << Untold;
    QTest::newRow("no burst with an interval")
            << QByteArray("rate_limit:\n  interval: 1s\n")
            << QByteArray("rate_limit: burst: give 1 or more") << Untold;
    QTest::newRow("a burst in parts")
            << QByteArray("rate_limit:\n  interval: 1s\n  burst: 1.5\n")
            << QByteArray("rate_limit: burst: '1.5' is no whole number") << Untold;
    const QByteArray noDuration = "is no duration of 0 or more, such as 1s, 100ms or 1m";
    QTest::newRow("a negative interval")
            << rateLimit("-1s", 1) << "rate_limit: interval: '-1s' " + noDuration << Untold;
    QTest::newRow("a bare number")
            << rateLimit("10", 1) << "rate_limit: interval: '10' " + noDuration << Untold;
    QTest::newRow("days, which Go does not write")
            << rateLimit("1d", 1) << "rate_limit: interval: '1d' " + noDuration << Untold;
    QTest::newRow("a unit without a number")
            << rateLimit("s", 1) << "rate_limit: interval: 's' " + noDuration << Untold;
    QTest::newRow("beyond 64 bits of nanoseconds")
            << rateLimit("3000000h", 1) << "rate_limit: interval: '3000000h' " + noDuration
            << Untold;
    QTest::newRow("an interval as a list")
            << QByteArray("rate_limit:\n  interval: [1s]\n  burst: 1\n")
            << QByteArray("interval: give a string") << Untold;
    QTest::newRow("an unknown key")
            << QByteArray("rate_limit:\n  interval: 1s\n  burst: 1\n  per_client: true\n")
            << QByteArray("rate_limit: unknown key 'per_client'") << Untold;
    QTest::newRow("rate_limit as a list") << QByteArray("rate_limit: [1s, 3]\n")
                                          << QByteArray("rate_limit: give interval and burst "
                                                        "as keys")
                                          << Untold;
}

void tst_ExporterRateLimit::takesOrRefusesTheRate()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, fault);
    QFETCH(int, burst);

    const QString path = config(contents);
    if (!fault.isEmpty()) {
        const WebConfigRefusal refusal = webConfigRefusal(UdpPort, path);
        QVERIFY2(refusal.inOneLine, refusal.said.constData());
        QVERIFY2(refusal.said.contains(": " + fault), refusal.said.constData());
        return;
    }
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", path });
    QCOMPARE(exporter.tool().process().state(), QProcess::Running);
    if (burst == Unlimited)
        QCOMPARE(statuses(20), QList<int>(20, 200));
    else if (burst != Untold)
        QCOMPARE(statuses(burst + 1), burstThenRefusal(burst));
}

void tst_ExporterRateLimit::answers429BeyondTheBurstOnEveryPath()
{
    ExporterProcess exporter(UdpPort, HttpPort,
                             { "--web.config.file", config(rateLimit("1h", 3)
                                                           + "http_server_config:\n  headers:\n"
                                                             "    X-Frame-Options: deny\n") });
    QCOMPARE(status("/metrics"), 200);
    QCOMPARE(status("/nothing"), 404);
    QCOMPARE(status("/-/healthy"), 200);
    // The probes too, and a path not served, as every request takes its token.
    for (const QByteArray path : { "/-/healthy", "/-/ready", "/nothing", "/metrics" }) {
        const QByteArray response = httpExchange(HttpPort,
                                                 "GET " + path
                                                         + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(response.startsWith("HTTP/1.1 429 Too Many Requests\r\n"), response.constData());
        QCOMPARE(httpBody(response), QByteArray("429 too many requests\n"));
        QVERIFY(response.contains("\r\nX-Frame-Options: deny\r\n"));
        QVERIFY(response.contains("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
    }
}

void tst_ExporterRateLimit::refillsOneTokenEveryInterval()
{
    // Three requests at once take far less than the interval, even sanitized; the waits
    // are the interval and a quarter, and four intervals.
    constexpr int IntervalMs = 2000;
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", config(rateLimit("2s", 2)) });
    QCOMPARE(statuses(3), burstThenRefusal(2));
    QTest::qWait(IntervalMs * 5 / 4);
    QCOMPARE(statuses(2), burstThenRefusal(1));
    // Never more than the burst, however long it waits.
    QTest::qWait(IntervalMs * 4);
    QCOMPARE(statuses(3), burstThenRefusal(2));
}

void tst_ExporterRateLimit::checksNoPasswordBeyondTheRate()
{
    REQUIRE_CRYPT();
    const QByteArray users = "basic_auth_users:\n  " + User + ": " + bcryptHash(Password) + "\n";
    const QString path = config(rateLimit("1h", 2) + users);
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", path });
    QCOMPARE(status("/metrics", credentials(Password)), 200);
    QCOMPARE(status("/metrics", credentials("guess")), 401);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(status("/metrics", credentials("guess " + QByteArray::number(i))), 429);

    // Without the rate, the counts can be read.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(users);
    file.close();
    hangUp(exporter);
    QVERIFY(exporter.tool().waitForErr("read the web configuration again"));
    const auto samples = metricSamples(
            httpBody(httpExchange(HttpPort, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                    + credentials(Password) + "\r\n")));
    QCOMPARE(samples.value("talvex_exporter_http_password_failures_total"), QByteArray("1"));
    QCOMPARE(samples.value("talvex_exporter_http_requests_refused_total{reason=\"rate_limit\"}"),
             QByteArray("3"));
    QCOMPARE(samples.value("talvex_exporter_http_requests_total{path=\"/metrics\",code=\"429\"}"),
             QByteArray("3"));
    QCOMPARE(samples.value("talvex_exporter_http_requests_total{path=\"/metrics\",code=\"401\"}"),
             QByteArray("1"));
}

void tst_ExporterRateLimit::readsTheRateAgainOnSighup_data()
{
    QTest::addColumn<QByteArray>("before");
    // Requests answered before the SIGHUP.
    QTest::addColumn<int>("used");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("told");
    // How many requests at once it answers after the SIGHUP before the first 429.
    QTest::addColumn<int>("burst");

    const QByteArray again = "read the web configuration again";
    const QByteArray kept = "keeping the web configuration in use";
    const QByteArray header = "http_server_config:\n  headers:\n    X-Frame-Options: deny\n";
    QTest::newRow("a rate added starts full")
            << header << 5 << rateLimit("1h", 2) + header << again << 2;
    QTest::newRow("the rate dropped") << rateLimit("1h", 1) << 1 << header << again << Unlimited;
    QTest::newRow("interval 0 turns it off")
            << rateLimit("1h", 1) << 1 << QByteArray("rate_limit:\n  interval: 0\n") << again
            << Unlimited;
    QTest::newRow("another header keeps the tokens left")
            << rateLimit("1h", 3) << 2 << rateLimit("1h", 3) + header << again << 1;
    QTest::newRow("an empty bucket stays empty")
            << rateLimit("1h", 2) << 2 << rateLimit("1h", 2) + header << again << 0;
    QTest::newRow("a lower burst holds at once")
            << rateLimit("1h", 5) << 1 << rateLimit("1h", 2) << again << 2;
    QTest::newRow("a higher burst refills no token")
            << rateLimit("1h", 2) << 1 << rateLimit("1h", 6) << again << 1;
    QTest::newRow("a broken file leaves the rate in force")
            << rateLimit("1h", 3) << 1 << QByteArray("rate_limit: [\n") << kept << 2;
    QTest::newRow("a refused rate leaves the rate in force")
            << rateLimit("1h", 3) << 1 << rateLimit("1h", 0) << kept << 2;
}

void tst_ExporterRateLimit::readsTheRateAgainOnSighup()
{
    QFETCH(QByteArray, before);
    QFETCH(int, used);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, told);
    QFETCH(int, burst);

    const QString path = config(before);
    ExporterProcess exporter(UdpPort, HttpPort, { "--web.config.file", path });
    QCOMPARE(statuses(used), QList<int>(used, 200));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(after);
    file.close();
    hangUp(exporter);
    QVERIFY2(exporter.tool().waitForErr(told), exporter.tool().err().constData());
    if (burst == Unlimited)
        QCOMPARE(statuses(20), QList<int>(20, 200));
    else
        QCOMPARE(statuses(burst + 1), burstThenRefusal(burst));
}

QTEST_GUILESS_MAIN(tst_ExporterRateLimit)
#include "tst_exporterratelimit.moc"
