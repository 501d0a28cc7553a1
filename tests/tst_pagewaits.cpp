#include "bcrypthash.h"
#include "freshpage.h"
#include "httpexchange.h"
#include "httpserver.h"
#include "passwordcheck.h"
#include "testports.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

// The HTTP server in this process, with pages slow on purpose: a request waits for the
// page it asked for alone, and a page that many ask for at once is written once.
class tst_PageWaits : public QObject
{
    Q_OBJECT

private slots:
    void slowPageHoldsUpNoOtherAnswer();
    void requestsAtOnceShareOneWriting();
    void pastItsShareAPageComesAsWritten();
    void passwordCheckHoldsUpNoOtherAnswer();
};

namespace {

constexpr quint16 HttpPort = TestPorts::PageWaitsHttp;
constexpr int SlowMs = 600;

const HttpLimits Limits { 64, 16, 32, 16, 10000, 10000 };

// A page that takes writeMs to write and counts its writings.
struct SlowPage
{
    int writeMs = SlowMs;
    std::atomic<int> writings = 0;
    std::atomic<quint64> changes = 0;

    std::shared_ptr<PageSource> source()
    {
        return std::make_shared<FreshPage>(
                "slow page",
                [this] {
                    QThread::msleep(ulong(writeMs));
                    return "writing " + QByteArray::number(++writings) + '\n';
                },
                [this] { return changes.load(); });
    }
};

HttpPages pages(SlowPage &slow)
{
    HttpPages table;
    table.insert({ "/slow", { "text/plain", {}, slow.source() } });
    table.insert({ "/-/healthy", { "text/plain", {}, unchanging("OK\n") } });
    return table;
}

// Requests on connections of their own, answered while this thread's event loop runs the
// server: when each answer was whole, in ms from the start.
class Requests
{
public:
    Requests() { m_clock.start(); }

    void send(const QByteArray &request)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(QHostAddress::LocalHost, HttpPort);
        socket->write(request);
        m_exchanges.push_back({ std::move(socket), {}, -1 });
    }

    // Until the `index`th is answered; false after 10 s.
    bool waitFor(size_t index)
    {
        return QTest::qWaitFor([&] { return answered(index); }, 10000);
    }

    bool answered(size_t index)
    {
        for (Exchange &exchange : m_exchanges) {
            exchange.response += exchange.socket->readAll();
            if (exchange.answeredMs < 0 && httpResponseComplete(exchange.response, true))
                exchange.answeredMs = m_clock.elapsed();
        }
        return m_exchanges[index].answeredMs >= 0;
    }

    qint64 answeredMs(size_t index) const { return m_exchanges[index].answeredMs; }
    QByteArray response(size_t index) const { return m_exchanges[index].response; }

private:
    struct Exchange
    {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray response;
        qint64 answeredMs;
    };
    QElapsedTimer m_clock;
    std::vector<Exchange> m_exchanges;
};

QByteArray withPassword(const QByteArray &path, const QByteArray &password)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
           + ("prometheus:" + password).toBase64() + "\r\n\r\n";
}

} // namespace

void tst_PageWaits::slowPageHoldsUpNoOtherAnswer()
{
    SlowPage slow;
    HttpServer server(pages(slow), Limits);
    QVERIFY2(server.listen({ QHostAddress(QHostAddress::LocalHost), HttpPort }),
             qPrintable(server.errorString()));
    Requests requests;
    requests.send(httpRequest("GET", "/slow"));
    QTest::qWait(50);
    requests.send(httpRequest("GET", "/-/healthy"));
    QVERIFY(requests.waitFor(1));
    QVERIFY(!requests.answered(0));
    QVERIFY(requests.response(1).startsWith("HTTP/1.1 200 "));
    QVERIFY(requests.waitFor(0));
    QCOMPARE(httpBody(requests.response(0)), QByteArray("writing 1\n"));
    QVERIFY2(requests.answeredMs(1) < SlowMs / 2 && requests.answeredMs(0) >= SlowMs,
             qPrintable(QStringLiteral("/-/healthy after %1 ms, the slow page after %2 ms")
                                .arg(requests.answeredMs(1))
                                .arg(requests.answeredMs(0))));
}

void tst_PageWaits::requestsAtOnceShareOneWriting()
{
    // Short enough that the share would allow a second writing right after the first: all
    // six get the first because they asked while it was under way.
    SlowPage slow;
    slow.writeMs = 100;
    HttpServer server(pages(slow), Limits);
    QVERIFY(server.listen({ QHostAddress(QHostAddress::LocalHost), HttpPort }));
    Requests requests;
    constexpr int peers = 6;
    for (int i = 0; i < peers; ++i)
        requests.send(httpRequest("GET", "/slow"));
    for (int i = 0; i < peers; ++i) {
        QVERIFY(requests.waitFor(i));
        QCOMPARE(httpBody(requests.response(i)), QByteArray("writing 1\n"));
    }
    QCOMPARE(slow.writings.load(), 1);
}

void tst_PageWaits::pastItsShareAPageComesAsWritten()
{
    SlowPage slow;
    HttpServer server(pages(slow), Limits);
    QVERIFY(server.listen({ QHostAddress(QHostAddress::LocalHost), HttpPort }));
    Requests requests;
    requests.send(httpRequest("GET", "/slow"));
    QVERIFY(requests.waitFor(0));

    // Asked for right after a change, it would take more than the page's share of time to
    // write it again (a writing of SlowMs every 4 × SlowMs): the page as written, at once.
    ++slow.changes;
    const qint64 askedMs = requests.answeredMs(0);
    requests.send(httpRequest("GET", "/slow"));
    QVERIFY(requests.waitFor(1));
    QCOMPARE(httpBody(requests.response(1)), QByteArray("writing 1\n"));
    QVERIFY2(requests.answeredMs(1) - askedMs < SlowMs / 2,
             qPrintable(QString::number(requests.answeredMs(1) - askedMs)));
    QCOMPARE(slow.writings.load(), 1);
}

void tst_PageWaits::passwordCheckHoldsUpNoOtherAnswer()
{
    REQUIRE_CRYPT();
    // About a quarter of a second a check.
    const QByteArray password = "s3cret scrape";
    WebConfig config;
    config.users.insert("prometheus", bcryptHash(password, 12));
    SlowPage slow;
    HttpServer server(pages(slow), Limits);
    QVERIFY(server.setWebConfig(config));
    QVERIFY(server.listen({ QHostAddress(QHostAddress::LocalHost), HttpPort }));
    Requests requests;
    // The scraper's password, checked once and then remembered.
    requests.send(withPassword("/-/healthy", password));
    QVERIFY(requests.waitFor(0));
    QVERIFY(requests.response(0).startsWith("HTTP/1.1 200 "));
    const qint64 checkMs = requests.answeredMs(0);
    QVERIFY2(checkMs >= 50, qPrintable(QString::number(checkMs)));

    // A wrong password, which bcrypt checks anew, while the scraper asks again.
    requests.send(withPassword("/-/healthy", "guess"));
    QTest::qWait(10);
    const qint64 scrapeSentMs = requests.answeredMs(0) + 10;
    requests.send(withPassword("/-/healthy", password));
    QVERIFY(requests.waitFor(2));
    QVERIFY(!requests.answered(1));
    QVERIFY(requests.response(2).startsWith("HTTP/1.1 200 "));
    QVERIFY(requests.waitFor(1));
    QVERIFY(requests.response(1).startsWith("HTTP/1.1 401 "));
    QVERIFY2(requests.answeredMs(2) < requests.answeredMs(1),
             qPrintable(QStringLiteral("remembered after %1 ms, the wrong one after %2 ms "
                                       "(sent at about %3 ms)")
                                .arg(requests.answeredMs(2))
                                .arg(requests.answeredMs(1))
                                .arg(scrapeSentMs)));
}

QTEST_GUILESS_MAIN(tst_PageWaits)
#include "tst_pagewaits.moc"
