#include "routerregistry.h"
#include "routerspage.h"
#include "routerstatus.h"
#include "statusencoder.h"
#include "statusreceiver.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr qint64 LastSeenMs = 1700000000000;
const PageStamp Stamp { QStringLiteral("9.8.7"), LastSeenMs + 4500 };

RouterStatus goodLink()
{
    RouterStatus s;
    s.buildNo = 5120;
    s.hwRev = '2';
    s.username = QStringLiteral("erika.mustermann");
    s.state = QStringLiteral("verbunden");
    s.uptime = 90061;
    s.currentTxRate = 3247;
    s.currentRxRate = 13008;
    s.ssid = QStringLiteral("Talvex-Demo");
    s.bssid = QStringLiteral("32:8e:b4:b1:a7:14");
    s.channel = 11;
    s.rssi = -65;
    s.noise = -92;
    s.rate = 54000;
    s.publicIP = QStringLiteral("203.0.113.18");
    return s;
}

RouterStatus withSnr(int snr)
{
    RouterStatus s = goodLink();
    s.noise = -90;
    s.rssi = -90 + snr;
    return s;
}

class Feed
{
public:
    explicit Feed(int maxRouters = 8) : m_registry(maxRouters, {}, 600000) {}

    void send(const char *sender, const QByteArray &bytes)
    {
        ReceivedDatagram datagram;
        datagram.bytes = bytes;
        datagram.sender = QHostAddress(QLatin1String(sender));
        datagram.receivedMs = LastSeenMs;
        datagram.verdict = judgeDatagram(bytes);
        m_registry.store(datagram, 0);
    }

    void send(const char *sender, const RouterStatus &status)
    {
        send(sender, encodeStatus(status));
    }

    QByteArray page(qint64 nowMs = Stamp.nowMs) const
    {
        return renderRoutersPage(m_registry, { Stamp.version, nowMs });
    }
    QByteArray json(qint64 nowMs = Stamp.nowMs) const
    {
        return renderRoutersJson(m_registry, { Stamp.version, nowMs });
    }

    // The JSON document as an object; a document that does not parse as one fails the
    // test.
    QJsonObject document(qint64 nowMs = Stamp.nowMs) const
    {
        const QByteArray bytes = json(nowMs);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            QTest::qFail(qPrintable(QStringLiteral("not a JSON object: %1 at %2 in %3")
                                            .arg(error.errorString())
                                            .arg(error.offset)
                                            .arg(QString::fromUtf8(bytes))),
                         __FILE__, __LINE__);
        }
        return document.object();
    }

    QJsonObject router(int index, qint64 nowMs = Stamp.nowMs) const
    {
        return document(nowMs).value("routers").toArray().at(index).toObject();
    }

private:
    RouterRegistry m_registry;
};

QJsonArray numbers(std::initializer_list<qint64> values)
{
    QJsonArray array;
    for (const qint64 value : values)
        array.append(value);
    return array;
}

// The card's element that shows `key`, as the page writes it.
QString cardText(const QByteArray &page, const QString &key)
{
    const QRegularExpression element(QStringLiteral("data-text=\"%1\">([^<]*)<").arg(key));
    return element.match(QString::fromUtf8(page)).captured(1);
}

// The part of the page from `start` to the next `end`: one router's card or line.
QByteArray partOf(const QByteArray &page, const QByteArray &start, const QByteArray &end)
{
    const qsizetype from = page.indexOf(start);
    return from < 0 ? QByteArray() : page.mid(from, page.indexOf(end, from) - from);
}

} // namespace

// The routers page and its JSON document as the exporter writes them from its registry;
// the page's behaviour in a browser is routerspage_browser.py's.
class tst_RoutersPage : public QObject
{
    Q_OBJECT

private slots:
    void documentHoldsEveryValueAndItsText();
    void documentHoldsTheHistoriesOldestFirst();
    void documentCountsWhatTheExporterDid();
    void gradesTheSnrAtTheWindowsThresholds_data();
    void gradesTheSnrAtTheWindowsThresholds();
    void routerTextsStayText_data();
    void routerTextsStayText();
    void graphsSpanTheWindowsRanges();
    void graphOfOneSampleAndOfAHugeRate();
    void lastSeenReadsInItsUnit_data();
    void lastSeenReadsInItsUnit();
    void theLoginNameNeverAppears();
    void anEmptyRegistrySaysSo();
};

void tst_RoutersPage::documentHoldsEveryValueAndItsText()
{
    Feed feed;
    feed.send("127.0.0.3", withSnr(3));
    feed.send("127.0.0.2", goodLink());

    const QJsonObject document = feed.document();
    QCOMPARE(document.value("version").toString(), Stamp.version);
    QCOMPARE(document.value("now_ms").toInteger(), Stamp.nowMs);
    const QJsonArray routers = document.value("routers").toArray();
    QCOMPARE(routers.size(), 2);
    QCOMPARE(routers.at(1).toObject().value("address").toString(), QStringLiteral("127.0.0.3"));

    const QJsonObject r = routers.at(0).toObject();
    const QJsonObject expected {
        { "address", "127.0.0.2" },
        { "ssid", "Talvex-Demo" },
        { "bssid", "32:8e:b4:b1:a7:14" },
        { "state", "verbunden" },
        { "connected", true },
        { "channel", 11 },
        { "link_rate_kbit_per_second", 54000 },
        { "signal_dbm", -65 },
        { "noise_dbm", -92 },
        { "snr_db", 27 },
        { "snr_grade", "good" },
        { "download_bytes_per_second", 13008 },
        { "upload_bytes_per_second", 3247 },
        { "uptime_seconds", 90061 },
        { "public_ip", "203.0.113.18" },
        { "firmware_build", 5120 },
        { "last_seen_ms", LastSeenMs },
        { "last_seen_age_ms", 4500 },
    };
    for (auto field = expected.begin(); field != expected.end(); ++field)
        QCOMPARE(r.value(field.key()), field.value());

    const QJsonObject texts { { "address", "127.0.0.2" },
                              { "ssid", "Talvex-Demo" },
                              { "connection", "connected" },
                              { "state", "verbunden" },
                              { "channel", "11" },
                              { "link_rate", "54 MBit/s" },
                              { "signal", "-65 dBm" },
                              { "noise", "-92 dBm" },
                              { "snr", "27 dB" },
                              { "download", "12.7 KiByte/s" },
                              { "upload", "3.2 KiByte/s" },
                              { "uptime", "1 day, 01:01:01" },
                              { "last_seen", "4 s ago" },
                              { "bssid", "32:8e:b4:b1:a7:14" },
                              { "public_ip", "203.0.113.18" } };
    QCOMPARE(r.value("shown").toObject().value("texts").toObject(), texts);

    // The page shows the same texts before any script has run, on the router's card and,
    // those it has columns for, on its line of the list, which has the worse router first.
    const QByteArray page = feed.page();
    const QByteArray card = partOf(page, "<article class=\"router\" data-router=\"127.0.0.2\"",
                                   "</article>");
    for (auto text = texts.begin(); text != texts.end(); ++text)
        QCOMPARE(cardText(card, text.key()), text.value().toString());
    const QByteArray line = partOf(page, "<tr data-router=\"127.0.0.2\"", "</tr>");
    for (const char *key :
         { "address", "ssid", "connection", "snr", "download", "upload", "last_seen" })
        QCOMPARE(cardText(line, QLatin1String(key)), texts.value(QLatin1String(key)).toString());
    QVERIFY(page.indexOf("<tr data-router=\"127.0.0.3\"")
            < page.indexOf("<tr data-router=\"127.0.0.2\""));
}

void tst_RoutersPage::documentHoldsTheHistoriesOldestFirst()
{
    Feed feed;
    for (const int snr : { 20, 12, 5 }) {
        RouterStatus s = withSnr(snr);
        s.currentRxRate = quint32(snr * 1000);
        s.currentTxRate = quint32(snr);
        feed.send("127.0.0.2", s);
    }
    const QJsonObject history = feed.router(0).value("history").toObject();
    QCOMPARE(history.value("snr_db").toArray(), numbers({ 20, 12, 5 }));
    QCOMPARE(history.value("download_bytes_per_second").toArray(), numbers({ 20000, 12000, 5000 }));
    QCOMPARE(history.value("upload_bytes_per_second").toArray(), numbers({ 20, 12, 5 }));
}

void tst_RoutersPage::documentCountsWhatTheExporterDid()
{
    Feed feed(2);
    const QByteArray good = encodeStatus(goodLink());
    feed.send("127.0.0.2", good);
    feed.send("127.0.0.2", good);
    feed.send("127.0.0.3", good);
    feed.send("127.0.0.4", good);           // beyond the cap
    feed.send("127.0.0.2", good.left(148)); // too short
    feed.send("127.0.0.2", good + good);    // too long
    QByteArray wrongMagic = good;
    wrongMagic[0] = 0x7f;
    feed.send("127.0.0.2", wrongMagic);

    const QJsonObject document = feed.document();
    const QJsonObject datagrams = document.value("datagrams").toObject();
    QCOMPARE(datagrams.value("accepted").toInteger(), 3);
    QCOMPARE(datagrams.value("rejected").toObject(),
             (QJsonObject { { "length", 2 }, { "magic", 1 } }));
    QCOMPARE(datagrams.value("ignored").toObject(),
             (QJsonObject { { "not_allowed", 0 }, { "router_limit", 1 } }));
    QCOMPARE(document.value("routers_held").toInteger(), 2);
    QCOMPARE(document.value("routers_max").toInteger(), 2);
    QCOMPARE(document.value("routers_dropped_stale").toInteger(), 0);

    const QJsonObject texts = document.value("texts").toObject();
    QCOMPARE(texts.value("rejected_length").toString(), QStringLiteral("2"));
    QCOMPARE(texts.value("ignored_router_limit").toString(), QStringLiteral("1"));
    QCOMPARE(texts.value("routers").toString(), QStringLiteral("2 of at most 2"));
    const QByteArray page = feed.page();
    for (auto text = texts.begin(); text != texts.end(); ++text)
        QCOMPARE(cardText(page, text.key()), text.value().toString());
}

void tst_RoutersPage::gradesTheSnrAtTheWindowsThresholds_data()
{
    QTest::addColumn<int>("snr");
    QTest::addColumn<QString>("grade");

    QTest::newRow("15 dB") << 15 << "good";
    QTest::newRow("14 dB") << 14 << "fair";
    QTest::newRow("8 dB") << 8 << "fair";
    QTest::newRow("7 dB") << 7 << "poor";
    QTest::newRow("signal below the noise") << -5 << "poor";
}

void tst_RoutersPage::gradesTheSnrAtTheWindowsThresholds()
{
    QFETCH(int, snr);
    QFETCH(QString, grade);

    Feed feed;
    feed.send("127.0.0.2", withSnr(snr));
    QCOMPARE(feed.router(0).value("snr_grade").toString(), grade);
    QVERIFY(feed.page().contains("data-router=\"127.0.0.2\" data-connected=\"true\" data-grade=\""
                                 + grade.toLatin1() + "\""));
}

void tst_RoutersPage::routerTextsStayText_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");   // as the page's texts show it
    QTest::addColumn<QString>("written"); // in the page's HTML

    QTest::newRow("a script") << "<script>alert(1)</script>"
                              << "<script>alert(1)</script>"
                              << "&lt;script&gt;alert(1)&lt;/script&gt;";
    QTest::newRow("quotes and ampersands") << "a\"b'c&d"
                                           << "a\"b'c&d"
                                           << "a&quot;b&#39;c&amp;d";
    // Unescaped in the document, these would end the string early, or read as a line end.
    QTest::newRow("backslashes") << QStringLiteral("a\\b\\n\\\"\\")
                                 << QStringLiteral("a\\b\\n\\\"\\")
                                 << QStringLiteral("a\\b\\n\\&quot;\\");
    QTest::newRow("control characters")
            << QStringLiteral("a\x01\x1b\x7f") << QStringLiteral("a\u2401\u241b\u2421")
            << QStringLiteral("a\u2401\u241b\u2421");
    QTest::newRow("C1 controls and Latin-1")
            << QStringLiteral("\u0085\u00e9") << QStringLiteral("\ufffd\u00e9")
            << QStringLiteral("\ufffd\u00e9");
}

void tst_RoutersPage::routerTextsStayText()
{
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    QFETCH(QString, written);

    // The state field holds at most 16 characters.
    constexpr int StateChars = 16;
    RouterStatus s = goodLink();
    s.ssid = sent;
    s.state = sent.left(StateChars);
    Feed feed;
    feed.send("127.0.0.2", s);

    const QJsonObject router = feed.router(0);
    QCOMPARE(router.value("ssid").toString(), sent);
    QCOMPARE(router.value("state").toString(), sent.left(StateChars));
    QCOMPARE(router.value("connected").toBool(), false);
    const QJsonObject texts = router.value("shown").toObject().value("texts").toObject();
    QCOMPARE(texts.value("ssid").toString(), shown);
    QCOMPARE(texts.value("state").toString(), shown.left(StateChars));

    const QByteArray page = feed.page();
    QCOMPARE(page.count("data-text=\"ssid\">" + written.toUtf8() + "</p>"), 1);
    // Only the page's own script element.
    QCOMPARE(page.count("<script"), 1);
    // No control character but the line ends: HTML forbids them, and JSON wants them
    // escaped (Qt's parser would take them as they are).
    for (const QByteArray &bytes : { page, feed.json() }) {
        for (const char c : bytes)
            QVERIFY2(uchar(c) >= 0x20 || c == '\n', qPrintable(QString::number(uchar(c))));
    }
}

void tst_RoutersPage::graphsSpanTheWindowsRanges()
{
    Feed feed;
    // SNR above and below the window's fixed range of 0 to 30 dB is drawn at its edges.
    const std::pair<int, quint32> samples[] = { { 40, 0 }, { 15, 1536 }, { -5, 2048 } };
    for (const auto &[snr, rate] : samples) {
        RouterStatus s = withSnr(snr);
        s.currentRxRate = rate;
        s.currentTxRate = 0;
        feed.send("127.0.0.2", s);
    }
    const QJsonObject graphs = feed.router(0).value("shown").toObject().value("graphs").toObject();
    QCOMPARE(graphs.value("snr").toObject(),
             (QJsonObject { { "points", "118,0.0 119,15.0 120,30.0" },
                            { "scale", QStringLiteral("0\u201330 dB") } }));
    // A rate graph reaches up to the next round number at or above its largest sample.
    QCOMPARE(graphs.value("download").toObject(),
             (QJsonObject { { "points", "58,30.0 59,7.5 60,0.0" },
                            { "scale", QStringLiteral("0\u20132 KiByte/s") } }));
    // An idle link spans at least 1 KiByte/s.
    QCOMPARE(graphs.value("upload").toObject().value("scale").toString(),
             QStringLiteral("0\u20131 KiByte/s"));
    QVERIFY(feed.page().contains("points=\"118,0.0 119,15.0 120,30.0\""));
}

void tst_RoutersPage::graphOfOneSampleAndOfAHugeRate()
{
    Feed feed;
    RouterStatus s = withSnr(15);
    s.currentRxRate = 4000000000u;
    feed.send("127.0.0.2", s);
    const QJsonObject graphs = feed.router(0).value("shown").toObject().value("graphs").toObject();
    // One sample: a line of no length, which the page's round line ends draw as a dot.
    QCOMPARE(graphs.value("snr").toObject().value("points").toString(),
             QStringLiteral("120,15.0 120,15.0"));
    // Whole numbers on the scale, however large.
    QCOMPARE(graphs.value("download").toObject().value("scale").toString(),
             QStringLiteral("0\u20135000000 KiByte/s"));
}

void tst_RoutersPage::lastSeenReadsInItsUnit_data()
{
    QTest::addColumn<qint64>("ageMs"); // now, less when the router was last heard
    QTest::addColumn<qint64>("shownMs");
    QTest::addColumn<QString>("text");

    QTest::newRow("just now") << qint64(0) << qint64(0) << "0 s ago";
    QTest::newRow("119.9 s") << qint64(119999) << qint64(119999) << "119 s ago";
    QTest::newRow("2 min") << qint64(120000) << qint64(120000) << "2 min ago";
    QTest::newRow("119 min 59 s") << qint64(7199999) << qint64(7199999) << "119 min ago";
    QTest::newRow("2 h") << qint64(7200000) << qint64(7200000) << "2 h ago";
    QTest::newRow("3 days") << qint64(259200000) << qint64(259200000) << "72 h ago";
    // The clock was set back after the datagram arrived.
    QTest::newRow("in the future") << qint64(-5000) << qint64(0) << "0 s ago";
}

void tst_RoutersPage::lastSeenReadsInItsUnit()
{
    QFETCH(qint64, ageMs);
    QFETCH(qint64, shownMs);
    QFETCH(QString, text);

    Feed feed;
    feed.send("127.0.0.2", goodLink());
    const qint64 nowMs = LastSeenMs + ageMs;
    const QJsonObject router = feed.router(0, nowMs);
    QCOMPARE(router.value("last_seen_ms").toInteger(), LastSeenMs);
    QCOMPARE(router.value("last_seen_age_ms").toInteger(), shownMs);
    QCOMPARE(router.value("shown").toObject().value("texts").toObject().value("last_seen"),
             QJsonValue(text));
    QCOMPARE(cardText(feed.page(nowMs), QStringLiteral("last_seen")), text);
}

// Checked in the bytes sent, which Qt's parser might not give back as they are.
void tst_RoutersPage::theLoginNameNeverAppears()
{
    Feed feed;
    feed.send("127.0.0.2", goodLink());
    const QByteArray page = feed.page();
    const QByteArray json = feed.json();
    QVERIFY(page.contains("data-router=\"127.0.0.2\""));
    QCOMPARE(feed.router(0).value("address").toString(), QStringLiteral("127.0.0.2"));
    for (const QByteArray &bytes : { page, json }) {
        QVERIFY(!bytes.contains("mustermann"));
        QVERIFY(!bytes.contains("erika"));
    }
}

void tst_RoutersPage::anEmptyRegistrySaysSo()
{
    Feed feed;
    QCOMPARE(feed.document().value("routers").toArray(), QJsonArray());
    const QByteArray page = feed.page();
    QVERIFY(page.contains("<p class=\"empty\">No router heard yet.</p>"));
    QVERIFY(page.contains("href=\"/metrics\""));
    QVERIFY(page.contains("talvex-exporter 9.8.7"));

    feed.send("127.0.0.2", goodLink());
    QVERIFY(feed.page().contains("<p class=\"empty\" hidden>"));
}

QTEST_APPLESS_MAIN(tst_RoutersPage)
#include "tst_routerspage.moc"
