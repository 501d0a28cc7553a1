#include "exporterprocess.h"
#include "gunzip.h"
#include "prerequisite.h"
#include "residentmemory.h"
#include "routerstatus.h"
#include "statusencoder.h"
#include "testports.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>
#endif

// talvex-exporter's HTTP side against clients that do not play fair: each shape of
// request with the answer it must get, the caps on connections, the deadlines, and
// running out of descriptors.

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterHttpUdp;
constexpr quint16 HttpPort = TestPorts::ExporterHttpTcp;

// The shared exporter's deadlines: short, so that the table runs in seconds, and far
// apart, so that a close at the one cannot pass for a close at the other.
// libmicrohttpd's own timeout, which it keeps for any silence, is the idle one.
constexpr int HeaderTimeoutMs = 1000;
constexpr int IdleTimeoutMs = 5000;

// A fresh loopback address for every client, so that no test runs into the cap per
// peer by another's connections.
QHostAddress nextPeer()
{
    static quint32 next = QHostAddress(QStringLiteral("127.1.0.1")).toIPv4Address();
    return QHostAddress(next++);
}

// A TCP connection from a loopback address of its own.
class Client
{
public:
    explicit Client(quint16 port, const QHostAddress &source = nextPeer(), int receiveBuffer = 0)
    {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        m_socket.bind(source, 0);
        // A client that reads slowly: Qt takes no more than this from the system, and the
        // system, told once the socket exists and before it connects, offers no larger
        // window.
        if (receiveBuffer > 0) {
            m_socket.setReadBufferSize(receiveBuffer);
            m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
        }
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(1000);
    }

    // What arrives until the server closes the connection or `quietMs` pass without a
    // byte.
    QByteArray read(int quietMs)
    {
        while (m_socket.state() == QAbstractSocket::ConnectedState
               && m_socket.waitForReadyRead(quietMs))
            m_received += m_socket.readAll();
        m_received += m_socket.readAll();
        return m_received;
    }

    // Whether a whole answer has arrived, its header and the body it announces, waiting
    // up to `ms` for it.
    bool waitForAnswer(int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!httpResponseComplete(m_received, true) && !clock.hasExpired(ms)
               && (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(ms)))
            m_received += m_socket.readAll();
        return httpResponseComplete(m_received, true);
    }

    // Whether the first bytes of an answer have arrived, without reading on.
    bool waitForFirstBytes(int ms = 10000)
    {
        return m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(ms);
    }

    const QByteArray &received() const { return m_received; }

    // Whether the server still holds the connection open, after `ms` of looking.
    bool open(int ms = 100)
    {
        read(ms);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    // The time on `since` when the server closes the connection, -1 if it has not by
    // `ms` on it; `dribble` is sent a byte at a time meanwhile.
    qint64 closedAt(const QElapsedTimer &since, int ms, const QByteArray &dribble = {})
    {
        for (qsizetype i = 0; !since.hasExpired(ms); ++i) {
            if (i < dribble.size())
                m_socket.write(dribble.mid(i, 1));
            if (!open(200))
                return since.elapsed();
        }
        return -1;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

QByteArray get(const QByteArray &path, const QByteArray &headers = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// A request whose header, up to and with its blank line, is `bytes` long.
QByteArray getWithHeaderOf(qsizetype bytes)
{
    const QByteArray start = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    return start + QByteArray(bytes - start.size() - 4, 'a') + "\r\n\r\n";
}

QByteArray headerOf(const QByteArray &response)
{
    return response.left(response.indexOf("\r\n\r\n") + 2).toLower();
}

// The value of the field `name` (in lower case) in a header as headerOf() gives it; null
// when there is none.
QByteArray fieldOf(const QByteArray &header, const QByteArray &name)
{
    const QByteArray start = "\r\n" + name + ": ";
    const qsizetype at = header.indexOf(start);
    if (at < 0)
        return {};
    const qsizetype from = at + start.size();
    return header.mid(from, header.indexOf("\r\n", from) - from);
}

struct Answer
{
    QByteArray status;
    QByteArray header; // in lower case, from the status line to the last field's CRLF
    QByteArray body;
};

// The answers one after the other in `response`, each of them as long as its header and
// the body its Content-Length announces.
QList<Answer> answersOf(QByteArray response)
{
    QList<Answer> answers;
    while (response.startsWith("HTTP/1.1 ")) {
        const QByteArray header = headerOf(response);
        const qsizetype field = header.indexOf("\r\ncontent-length: ");
        const qsizetype length = field < 0 ? 0
                                           : header.mid(field + 18, header.indexOf('\r', field + 2)
                                                                            - field - 18)
                                                     .toLongLong();
        answers.append({ response.mid(9, 3), header, response.mid(header.size() + 2, length) });
        if (field < 0)
            break;
        response = response.mid(header.size() + 2 + length);
    }
    return answers;
}

QByteArrayList statusesOf(const QByteArray &response)
{
    QByteArrayList statuses;
    for (const Answer &answer : answersOf(response))
        statuses.append(answer.status);
    return statuses;
}

QStringList exporterArguments(quint16 udpPort, quint16 httpPort, const QStringList &extra)
{
    return QStringList { "--port", QString::number(udpPort), "--web.listen-address",
                         QStringLiteral("127.0.0.1:%1").arg(httpPort) }
           + extra;
}

// Routers from distinct loopback senders, so that the page grows by one for each.
// Sends one datagram from each of `count` addresses, 127.30.0.1 on, back to back.
void feedRouters(quint16 port, int count)
{
    RouterStatus status;
    status.ssid = QStringLiteral("Talvex-Test");
    const QByteArray datagram = encodeStatus(status);
    const quint32 first = QHostAddress(QStringLiteral("127.30.0.1")).toIPv4Address();
    for (int i = 0; i < count; ++i) {
        QUdpSocket sender;
        sender.setProxy(QNetworkProxy::NoProxy);
        sender.bind(QHostAddress(first + quint32(i)), 0);
        sender.writeDatagram(datagram, QHostAddress::LocalHost, port);
    }
}

// Sends `count` routers' datagrams to `exporter` on `port` until it holds them all.
// Thousands back to back can overflow a stock receive queue while a slow (sanitized)
// exporter reads it: they are sent again, as a datagram more only refreshes a router.
bool feedUntilHeld(ExporterProcess &exporter, quint16 port, int count)
{
    const auto holdsAll = [&] {
        return exporter.value("talvex_exporter_routers") == QByteArray::number(count);
    };
    for (int round = 0; round < 5; ++round) {
        feedRouters(port, count);
        if (QTest::qWaitFor(holdsAll, 5000))
            return true;
    }
    return false;
}

#ifdef Q_OS_LINUX
// CPU time the process has used so far, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command, which may hold spaces, from field 3 (the state) on.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
           / double(sysconf(_SC_CLK_TCK));
}

double cpuShareOver(qint64 pid, int ms)
{
    const double before = cpuSeconds(pid);
    QThread::msleep(ulong(ms));
    return (cpuSeconds(pid) - before) / (ms / 1000.0);
}

// The lowest descriptor number that the process does not use, which the system gives to
// the next file or socket it opens.
int lowestFreeDescriptor(qint64 pid)
{
    QList<int> used;
    for (const QString &name :
         QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot))
        used.append(name.toInt());
    int lowest = 0;
    while (used.contains(lowest))
        ++lowest;
    return lowest;
}

bool setDescriptorLimit(qint64 pid, rlim_t soft)
{
    rlimit current {};
    if (prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &current) != 0)
        return false;
    current.rlim_cur = soft;
    return prlimit(pid_t(pid), RLIMIT_NOFILE, &current, nullptr) == 0;
}
#endif

std::vector<std::unique_ptr<Client>> holdIdle(quint16 port, const QHostAddress &peer, int count)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < count; ++i)
        clients.push_back(std::make_unique<Client>(port, peer));
    return clients;
}

int stillOpen(std::vector<std::unique_ptr<Client>> &clients)
{
    int open = 0;
    for (auto &client : clients)
        open += client->open(50);
    return open;
}

// How long a scrape from a peer of its own takes to be answered with 200, -1 if it is not.
qint64 scrapeMs(quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    Client client(port);
    client.send(get("/metrics", "Connection: close\r\n"));
    return client.read(5000).startsWith("HTTP/1.1 200 ") ? clock.elapsed() : -1;
}

// Whether a scrape is answered within `ms`, once a connection is free. Tried until the
// first answer, and never once more: at a cap the scrape before may still hold the one
// connection free until the exporter has seen it closed.
bool answeredOnceFree(quint16 port, int ms = 5000)
{
    return QTest::qWaitFor([port] { return scrapeMs(port) >= 0; }, ms);
}

} // namespace

class tst_ExporterHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersOnlyGetAndHeadOfItsPages_data();
    void answersOnlyGetAndHeadOfItsPages();
    void answersEveryShapeOfRequest_data();
    void answersEveryShapeOfRequest();
    void cutsSlowAndSilentClients_data();
    void cutsSlowAndSilentClients();
    void capsConnectionsPerPeerAndInAll();
    void capsThePagesBeingSent_data();
    void capsThePagesBeingSent();
    void pipeliningWithoutReadingCostsOnePage();
    void writesAPageAgainOnlyWhenItChanged_data();
    void writesAPageAgainOnlyWhenItChanged();
    void compressesAsAcceptEncodingAllows_data();
    void compressesAsAcceptEncodingAllows();
    void gzipFormIsThePlainPageCompressed_data();
    void gzipFormIsThePlainPageCompressed();
    void servesOnEveryAddressWithTheCapsForAll();
#ifdef Q_OS_LINUX
    void sendsTheOneGzipFormToEveryPeer();
    void keepsConnectionsBelowTheDescriptorLimit();
    void outOfDescriptorsNeitherSpinsNorStops();
#endif

private:
    std::unique_ptr<ExporterProcess> m_exporter;
};

void tst_ExporterHttp::initTestCase()
{
    m_exporter = std::make_unique<ExporterProcess>(UdpPort, HttpPort,
                                                   QStringList {
                                                           "--http-header-timeout",
                                                           QString::number(HeaderTimeoutMs / 1000),
                                                           "--http-idle-timeout",
                                                           QString::number(IdleTimeoutMs / 1000) });
    QVERIFY(m_exporter->page().contains("talvex_exporter_routers 0"));
}

void tst_ExporterHttp::cleanupTestCase()
{
    // Whatever the clients did, it is still running.
    QCOMPARE(m_exporter->tool().process().state(), QProcess::Running);
    m_exporter.reset();
}

void tst_ExporterHttp::answersOnlyGetAndHeadOfItsPages_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    // Every header line of the answer but Date and Content-Length, names in lower case.
    QTest::addColumn<QByteArrayList>("headers");
    // Whether the client takes gzip.
    QTest::addColumn<bool>("gzip");

    auto headers = [](const QByteArray &contentType, bool forBrowsers, bool compressible = false) {
        QByteArrayList lines { "content-type: " + contentType };
        // The answer would be gzip-compressed to a client that asked for it.
        if (compressible)
            lines << "vary: Accept-Encoding";
        if (forBrowsers)
            lines << "content-security-policy: default-src 'self'; base-uri 'none'; "
                     "form-action 'none'; frame-ancestors 'none'"
                  << "x-content-type-options: nosniff"
                  << "cache-control: no-cache";
        return lines;
    };
    const QByteArrayList notFound = headers("text/plain; charset=utf-8", false);
    const QByteArrayList notAllowed = notFound + QByteArrayList { "allow: GET, HEAD" };

    const struct
    {
        const char *path;
        const char *contentType;
        bool forBrowsers;
        bool compressible;
    } pages[] = {
        { "/metrics", "text/plain; version=0.0.4; charset=utf-8", false, true },
        { "/", "text/html; charset=utf-8", true, true },
        { "/api/routers", "application/json", true, true },
        { "/routers.js", "text/javascript; charset=utf-8", true, true },
        { "/routers.css", "text/css; charset=utf-8", true, true },
        { "/favicon.svg", "image/svg+xml", true, true },
        { "/-/healthy", "text/plain; charset=utf-8", false, false },
        { "/-/ready", "text/plain; charset=utf-8", false, false },
    };
    for (const auto &page : pages) {
        const QByteArray path = page.path;
        const QByteArrayList ok = headers(page.contentType, page.forBrowsers, page.compressible);
        // The probes' answers are never compressed.
        const QByteArrayList gzipped = page.compressible
                                               ? ok + QByteArrayList { "content-encoding: gzip" }
                                               : ok;
        for (const char *method : { "GET", "HEAD" }) {
            QTest::addRow("%s %s", method, page.path)
                    << QByteArray(method) << path << QByteArray("200") << ok << false;
            QTest::addRow("%s %s, taking gzip", method, page.path)
                    << QByteArray(method) << path << QByteArray("200") << gzipped << true;
        }
        // /api/routers takes arguments of its own; the other pages ignore a query.
        const bool takesArguments = path == "/api/routers";
        QTest::addRow("GET %s with a query", page.path)
                << QByteArray("GET") << path + (takesArguments ? "?sort=address" : "?name=x")
                << QByteArray("200") << ok << false;
        if (takesArguments)
            QTest::addRow("GET %s with an unknown argument", page.path)
                    << QByteArray("GET") << path + "?name=x" << QByteArray("400") << notFound
                    << false;
        for (const char *method : { "POST", "PUT", "DELETE" })
            QTest::addRow("%s %s", method, page.path)
                    << QByteArray(method) << path << QByteArray("405") << notAllowed << false;
        QTest::addRow("GET below %s", page.path)
                << QByteArray("GET") << path + (path.endsWith('/') ? "x" : "/x")
                << QByteArray("404") << notFound << false;
    }
    QTest::newRow("TRACE /") << QByteArray("TRACE") << QByteArray("/") << QByteArray("405")
                             << notAllowed << false;
    QTest::newRow("unknown method") << QByteArray("BREW") << QByteArray("/metrics")
                                    << QByteArray("405") << notAllowed << false;
    for (const char *path : { "/index.html", "/api", "/routers.js.map", "/favicon.ico" })
        QTest::addRow("GET %s", path)
                << QByteArray("GET") << QByteArray(path) << QByteArray("404") << notFound << false;
}

void tst_ExporterHttp::answersOnlyGetAndHeadOfItsPages()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    QFETCH(QByteArrayList, headers);
    QFETCH(bool, gzip);

    const bool head = method == "HEAD";
    const QByteArray fields = gzip ? "Accept-Encoding: gzip\r\n" : "";
    const auto request = [&](const QByteArray &method) {
        return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
    };
    const QByteArray response = httpExchange(HttpPort, request(method), !head);
    QVERIFY2(response.startsWith("HTTP/1.1 " + status + ' '), response.constData());
    // Names in any case, values exactly as sent.
    QByteArrayList given;
    qint64 length = -1;
    const QByteArrayList lines = response.left(response.indexOf("\r\n\r\n")).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        const QByteArray name = lines[i].left(colon).toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length")
            length = value.toLongLong();
        else if (name != "date")
            given.append(name + ": " + value);
    }
    std::sort(given.begin(), given.end());
    std::sort(headers.begin(), headers.end());
    QCOMPARE(given, headers);

    const QByteArray body = httpBody(response);
    if (head) {
        // The length of the form that a GET would get.
        QVERIFY(body.isEmpty());
        QCOMPARE(length, httpBody(httpExchange(HttpPort, request("GET"))).size());
    } else {
        QCOMPARE(length, body.size());
        QVERIFY(!body.isEmpty());
    }
    if (head || status != "200")
        return;
    const bool compressed = headers.contains("content-encoding: gzip");
    const QByteArray shown = compressed ? gunzip(body).value_or(QByteArray()) : body;
    if (path == "/")
        QVERIFY(shown.contains("href=\"/metrics\""));
    if (path.startsWith("/-/"))
        QCOMPARE(shown, QByteArray("OK\n"));
}

void tst_ExporterHttp::answersEveryShapeOfRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    // The status of every answer, none when the connection is closed unanswered.
    QTest::addColumn<QByteArrayList>("statuses");
    QTest::addColumn<bool>("closed");

    const QByteArray host = "Host: 127.0.0.1\r\n";
    const QByteArrayList ok { "200" };
    QTest::newRow("keep-alive") << get("/metrics") << ok << false;
    QTest::newRow("Connection: close") << get("/metrics", "Connection: close\r\n") << ok << true;
    QTest::newRow("HTTP/1.0") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << ok << true;
    QTest::newRow("pipelined, answered one by one")
            << get("/metrics") + get("/") + get("/metrics")
            << QByteArrayList { "200", "200", "200" } << false;
    QTest::newRow("header of 16 KiB") << getWithHeaderOf(16 * 1024) << ok << false;
    QTest::newRow("header of 17 KiB")
            << getWithHeaderOf(17 * 1024) << QByteArrayList { "431" } << true;
    QTest::newRow("header of 1 MiB")
            << getWithHeaderOf(1024 * 1024) << QByteArrayList { "431" } << true;
    QTest::newRow("HTTP/2.0") << QByteArray("GET /metrics HTTP/2.0\r\n" + host + "\r\n")
                              << QByteArrayList { "505" } << true;
    QTest::newRow("HTTP/9.9") << QByteArray("GET /metrics HTTP/9.9\r\n" + host + "\r\n")
                              << QByteArrayList { "505" } << true;
    QTest::newRow("HTTP/1.1 without Host")
            << QByteArray("GET /metrics HTTP/1.1\r\n\r\n") << QByteArrayList { "400" } << true;
    // RFC 9112 wants 400 for both.
    QTest::newRow("two Host headers") << get("/metrics", host) << QByteArrayList { "400" } << true;
    QTest::newRow("two Host headers, HTTP/1.0")
            << QByteArray("GET /metrics HTTP/1.0\r\n" + host + "Host: 127.0.0.2\r\n\r\n")
            << QByteArrayList { "400" } << true;
    // Decoded, the path ends at the NUL: these are no /metrics.
    QTest::newRow("%00 in the path") << get("/metrics%00.js") << QByteArrayList { "400" } << true;
    QTest::newRow("%00 at the end of the path")
            << get("/metrics%00") << QByteArrayList { "400" } << true;
    // The query takes no part in finding the page.
    QTest::newRow("%00 in the query") << get("/metrics?x=%00") << ok << false;
    QTest::newRow("space before the colon")
            << QByteArray("GET /metrics HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n")
            << QByteArrayList { "400" } << true;
    QTest::newRow("two Content-Lengths")
            << get("/metrics", "Content-Length: 1\r\nContent-Length: 2\r\n") + "ab"
            << QByteArrayList { "400" } << true;
    QTest::newRow("Content-Length -1")
            << get("/metrics", "Content-Length: -1\r\n") << QByteArrayList { "400" } << true;
    QTest::newRow("GET with a body") << get("/metrics", "Content-Length: 4\r\n") + "abcd"
                                     << QByteArrayList { "400" } << true;
    // The request behind the body must not be served as a second one.
    QTest::newRow("Content-Length and chunked, a request smuggled behind")
            << get("/", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n"
                       + get("/metrics")
            << QByteArrayList { "400" } << true;
    QTest::newRow("bad chunk size") << get("/metrics", "Transfer-Encoding: chunked\r\n") + "zz\r\n"
                                    << QByteArrayList { "400" } << true;
    QTest::newRow("Expect: 100-continue")
            << QByteArray("POST /metrics HTTP/1.1\r\n" + host
                          + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n")
            << QByteArrayList { "405" } << true;
    // libmicrohttpd 0.9.75 closes these without an answer...
    QTest::newRow("0xff bytes") << QByteArray(64, '\xff') + "\r\n\r\n" << QByteArrayList {} << true;
    // ... and waits for the end of a line that never comes in these, until the header
    // deadline.
    QTest::newRow("TLS ClientHello")
            << QByteArray::fromHex("16030100a5010000a10303") + QByteArray(160, '\0')
            << QByteArrayList {} << true;
    QTest::newRow("bare CRs") << QByteArray("GET /metrics HTTP/1.1\rHost: 127.0.0.1\r\r")
                              << QByteArrayList {} << true;
}

void tst_ExporterHttp::answersEveryShapeOfRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, statuses);
    QFETCH(bool, closed);

    Client client(HttpPort);
    client.send(request);
    // Long enough for the header deadline to close what it should, short of the idle one.
    const QByteArray response = client.read(closed ? 5000 : IdleTimeoutMs / 2);
    QVERIFY2(statusesOf(response) == statuses, response.left(300).constData());
    QCOMPARE(!client.open(), closed);
    QVERIFY(httpGet(HttpPort, "/metrics").startsWith("HTTP/1.1 200 "));
}

void tst_ExporterHttp::cutsSlowAndSilentClients_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("dribble");
    QTest::addColumn<int>("deadlineMs");

    QTest::newRow("silent") << QByteArray() << QByteArray() << HeaderTimeoutMs;
    QTest::newRow("a header byte at a time")
            << QByteArray()
            << QByteArray("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX: ") + QByteArray(100, 'a')
            << HeaderTimeoutMs;
    QTest::newRow("kept alive, then silent") << get("/metrics") << QByteArray() << IdleTimeoutMs;
    QTest::newRow("kept alive, then the next header a byte at a time")
            << get("/metrics") << get("/metrics").left(20) + QByteArray(100, 'a') << IdleTimeoutMs;
}

void tst_ExporterHttp::cutsSlowAndSilentClients()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, dribble);
    QFETCH(int, deadlineMs);

    const auto cut = [&](const char *deadline) {
        return m_exporter
                ->value(QByteArray("talvex_exporter_http_connections_cut_total{deadline=\"")
                        + deadline + "\"}")
                .toInt();
    };
    const int headerBefore = cut("header");
    const int idleBefore = cut("idle");

    // The deadline runs from connecting, or from the answer that the connection was kept
    // alive after.
    Client client(HttpPort);
    QElapsedTimer since;
    since.start();
    if (!request.isEmpty()) {
        client.send(request);
        QVERIFY(client.waitForAnswer());
        QVERIFY(client.received().startsWith("HTTP/1.1 200 "));
        since.restart();
    }
    const qint64 closedAt = client.closedAt(since, deadlineMs + 4000, dribble);
    QVERIFY2(closedAt >= 0, "still open");
    QVERIFY2(closedAt >= deadlineMs * 8 / 10 && closedAt <= deadlineMs + 1500,
             qPrintable(QString::number(closedAt)));
    // Cut by the exporter's own deadline, and counted under it.
    const bool header = request.isEmpty();
    QCOMPARE(cut("header") - headerBefore, header ? 1 : 0);
    QCOMPARE(cut("idle") - idleBefore, header ? 0 : 1);
}

void tst_ExporterHttp::capsConnectionsPerPeerAndInAll()
{
    constexpr int total = 16;
    ExporterProcess exporter(UdpPort + 1, HttpPort + 1,
                             { "--http-max-connections", QString::number(total) });
    const quint16 port = HttpPort + 1;

    // One peer takes all it can get: it keeps 8, and another's scrape is answered at once.
    const QHostAddress greedy = nextPeer();
    auto held = holdIdle(port, greedy, 2 * total);
    QCOMPARE(stillOpen(held), 8);
    const qint64 answeredMs = scrapeMs(port);
    QVERIFY2(answeredMs >= 0 && answeredMs < 1000, qPrintable(QString::number(answeredMs)));

    // A second such peer fills the cap; a third gets no connection until one is free.
    auto more = holdIdle(port, nextPeer(), 8);
    QCOMPARE(stillOpen(more), 8);
    QCOMPARE(scrapeMs(port), -1);
    more.pop_back();
    QVERIFY(answeredOnceFree(port));

    // Each refusal counted under its cap: the greedy peer's beyond its 8, and the scrapes
    // while all 16 were taken. Read once the connections are given back, so that no reading
    // is itself refused, and waited for: the scrapes that waited for a free connection may
    // have used up the page's share.
    held.clear();
    more.clear();
    const auto refused = [&](const char *cap) {
        return exporter
                .value(QByteArray("talvex_exporter_http_connections_refused_total{reason=\"") + cap
                       + "\"}")
                .toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(refused("total") >= 1, 10000);
    QCOMPARE(refused("peer"), 2 * total - 8);
    QCOMPARE(refused("descriptors"), 0);
}

void tst_ExporterHttp::capsThePagesBeingSent_data()
{
    QTest::addColumn<QStringList>("caps");
    QTest::addColumn<int>("stalled");
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<bool>("anotherPeerServed");
    // Whose count of refusals they go to.
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("to all peers together")
            << QStringList { "--http-max-requests", "1" } << 1
            << QByteArray("too many pages being sent\n") << false << QByteArray("total");
    QTest::newRow("to one peer") << QStringList { "--http-max-requests", "3",
                                                  "--http-max-requests-per-peer", "2" }
                                 << 2 << QByteArray("too many pages being sent to this address\n")
                                 << true << QByteArray("peer");
    // Asked for all of them, a peer gets all but one.
    QTest::newRow("to one peer, never all")
            << QStringList { "--http-max-requests", "2", "--http-max-requests-per-peer", "2" } << 1
            << QByteArray("too many pages being sent to this address\n") << true
            << QByteArray("peer");
}

void tst_ExporterHttp::capsThePagesBeingSent()
{
    QFETCH(QStringList, caps);
    QFETCH(int, stalled);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, refusal);
    QFETCH(bool, anotherPeerServed);

    constexpr int routers = 3000;
    ExporterProcess exporter(UdpPort + 2, HttpPort + 2,
                             caps + QStringList { "--max-routers", QString::number(routers) });
    const quint16 port = HttpPort + 2;
    QVERIFY(feedUntilHeld(exporter, UdpPort + 2, routers));

    // Pages of some megabytes, more than the system buffers for a client that does not
    // read: the exporter is still sending them.
    const QHostAddress busyPeer = nextPeer();
    std::vector<std::unique_ptr<Client>> readingNothing;
    for (int i = 0; i < stalled; ++i) {
        readingNothing.push_back(std::make_unique<Client>(port, busyPeer, 4096));
        readingNothing.back()->send(get("/metrics"));
        QVERIFY(readingNothing.back()->waitForFirstBytes());
    }
    const auto answerTo = [port](const QHostAddress &peer) {
        Client client(port, peer);
        client.send(get("/metrics"));
        client.waitForAnswer();
        return client.received();
    };
    const QByteArray refused = answerTo(busyPeer);
    QVERIFY2(refused.startsWith("HTTP/1.1 503 "), refused.left(200).constData());
    QVERIFY(refused.endsWith(refusal));
    QVERIFY(headerOf(refused).contains("\r\nretry-after: 1\r\n"));
    const QByteArray other = answerTo(nextPeer());
    QVERIFY2(other.startsWith(anotherPeerServed ? "HTTP/1.1 200 " : "HTTP/1.1 503 "),
             other.left(200).constData());
    for (const auto &client : readingNothing)
        QVERIFY(client->read(100).startsWith("HTTP/1.1 200 "));
    int refusals = anotherPeerServed ? 1 : 2;

    // A client that leaves in the middle of a page frees its place.
    readingNothing.clear();
    QElapsedTimer freed;
    freed.start();
    QByteArray again;
    while (!(again = answerTo(busyPeer)).startsWith("HTTP/1.1 200 ") && !freed.hasExpired(5000)) {
        refusals += again.startsWith("HTTP/1.1 503 ") ? 1 : 0;
        QTest::qWait(50);
    }
    QVERIFY(again.startsWith("HTTP/1.1 200 "));
    // Each refusal counted once, under its cap, and under no other. A page of 3,000 routers
    // may have used up its share of time: then the next few scrapes get it as written
    // before the refusals, until the share allows a writing.
    const auto refusedFor = [&](const QByteArray &cap) {
        return exporter.value("talvex_exporter_http_requests_refused_total{reason=\"" + cap + "\"}");
    };
    QTRY_COMPARE_WITH_TIMEOUT(refusedFor(reason), QByteArray::number(refusals), 10000);
    QCOMPARE(refusedFor(reason == "total" ? "peer" : "total"), QByteArray("0"));
    QCOMPARE(refusedFor("password_time"), QByteArray("0"));
}

void tst_ExporterHttp::writesAPageAgainOnlyWhenItChanged_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("sender");

    QTest::newRow("/metrics") << QByteArray("/metrics") << QByteArray("127.31.0.1");
    QTest::newRow("/api/routers") << QByteArray("/api/routers") << QByteArray("127.31.0.3");
}

// Asked for over and over, a page is written again only when something it shows changed:
// with no datagram, the same bytes all along (written again once a second has passed, for
// the time it shows), although /metrics counts the requests for it too. A datagram shows
// in the next answer.
void tst_ExporterHttp::writesAPageAgainOnlyWhenItChanged()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, sender);

    QSet<QByteArray> bodies;
    QElapsedTimer burst;
    burst.start();
    while (!burst.hasExpired(300))
        bodies.insert(httpBody(httpGet(HttpPort, path)));
    QVERIFY2(bodies.size() <= 2, qPrintable(QString::number(bodies.size())));

    RouterStatus status;
    status.ssid = QStringLiteral("Talvex-Fresh");
    QUdpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QVERIFY(socket.bind(QHostAddress(QString::fromLatin1(sender)), 0));
    socket.writeDatagram(encodeStatus(status), QHostAddress::LocalHost, UdpPort);
    QTest::qWait(20);
    QVERIFY(httpBody(httpGet(HttpPort, path)).contains(sender));
}

void tst_ExporterHttp::compressesAsAcceptEncodingAllows_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<bool>("gzip");

    auto accept = [](const QByteArray &value) { return "Accept-Encoding: " + value + "\r\n"; };
    QTest::newRow("no Accept-Encoding") << QByteArray() << false;
    QTest::newRow("gzip, as Prometheus asks") << accept("gzip") << true;
    QTest::newRow("in capitals, among others") << accept("deflate, GZIP, br") << true;
    QTest::newRow("x-gzip") << accept("x-gzip") << true;
    QTest::newRow("gzip;q=0") << accept("gzip;q=0") << false;
    QTest::newRow("gzip; Q=0.000") << accept("gzip; Q=0.000") << false;
    QTest::newRow("gzip;q=0.001") << accept("br, gzip;q=0.001") << true;
    QTest::newRow("identity") << accept("identity") << false;
    QTest::newRow("identity preferred") << accept("gzip;q=0.4, identity;q=0.5") << false;
    QTest::newRow("gzip preferred") << accept("gzip;q=0.5, identity;q=0.4") << true;
    QTest::newRow("*") << accept("*") << true;
    QTest::newRow("*;q=0") << accept("*;q=0") << false;
    QTest::newRow("gzip;q=0 before *") << accept("gzip;q=0, *") << false;
    QTest::newRow("neither named") << accept("br, deflate") << false;
    QTest::newRow("no coding acceptable") << accept("identity;q=0") << false;
    QTest::newRow("empty") << accept("") << false;
    // One that does not parse counts as not given.
    QTest::newRow("q above 1") << accept("gzip;q=1.5") << false;
    QTest::newRow("q with four decimals") << accept("gzip;q=0.0001") << false;
    QTest::newRow("another parameter") << accept("gzip;level=9") << false;
    // Fields of the same name make one list.
    QTest::newRow("two fields") << accept("identity;q=0.5") + accept("gzip") << true;
    QTest::newRow("a refusal in the second field") << accept("gzip") + accept("gzip;q=0") << false;
}

void tst_ExporterHttp::compressesAsAcceptEncodingAllows()
{
    QFETCH(QByteArray, fields);
    QFETCH(bool, gzip);

    const QList<Answer> answers = answersOf(httpExchange(HttpPort, get("/metrics", fields)));
    QCOMPARE(answers.size(), 1);
    const Answer &answer = answers.first();
    QCOMPARE(answer.status, QByteArray("200"));
    // Either way the answer depends on the header, which caches have to know.
    QCOMPARE(fieldOf(answer.header, "vary"), QByteArray("accept-encoding"));
    QCOMPARE(fieldOf(answer.header, "content-encoding"), gzip ? QByteArray("gzip") : QByteArray());
    const std::optional<QByteArray> page = gzip ? gunzip(answer.body) : answer.body;
    QVERIFY(page);
    QVERIFY2(page->startsWith("# HELP "), page->left(100).constData());
}

void tst_ExporterHttp::gzipFormIsThePlainPageCompressed_data()
{
    QTest::addColumn<QByteArray>("path");

    for (const char *path :
         { "/metrics", "/", "/api/routers", "/routers.js", "/routers.css", "/favicon.svg" })
        QTest::newRow(path) << QByteArray(path);
}

// What a client that takes gzip gets is, decompressed, byte for byte what one that does
// not gets in the same second, from the same writing of the page.
void tst_ExporterHttp::gzipFormIsThePlainPageCompressed()
{
    QFETCH(QByteArray, path);

    const QByteArray gzip = "Accept-Encoding: gzip\r\n";
    QList<Answer> answers;
    // Plain, gzip, plain back to back: when both plain answers are the same, the gzip one
    // between them came from the same writing. Once in a while a new one falls between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Client client(HttpPort);
        client.send(get(path) + get(path, gzip) + get(path));
        client.read(2000);
        answers = answersOf(client.received());
        if (answers.size() == 3 && answers[0].body == answers[2].body)
            break;
    }
    QCOMPARE(answers.size(), 3);
    QCOMPARE(answers[0].body, answers[2].body);
    const QByteArray &plain = answers[0].body;
    QVERIFY(!plain.isEmpty());
    QVERIFY(fieldOf(answers[0].header, "content-encoding").isNull());
    QCOMPARE(fieldOf(answers[1].header, "content-encoding"), QByteArray("gzip"));
    QCOMPARE(fieldOf(answers[1].header, "content-type"),
             fieldOf(answers[0].header, "content-type"));
    const std::optional<QByteArray> unpacked = gunzip(answers[1].body);
    QVERIFY(unpacked);
    QCOMPARE(*unpacked, plain);
    QVERIFY2(answers[1].body.size() < plain.size(),
             qPrintable(QStringLiteral("%1 bytes compressed, %2 plain")
                                .arg(answers[1].body.size())
                                .arg(plain.size())));

    if (path != "/metrics")
        return;
    const std::optional<PromtoolVerdict> verdict = promtoolCheckMetrics(*unpacked);
    if (!verdict)
        MISSING_PREREQUISITE("promtool is not installed");
    QVERIFY2(verdict->said.isEmpty(), (verdict->said + '\n' + *unpacked).constData());
    QCOMPARE(verdict->exitCode, 0);
}

// Served on two addresses, by either name of the option, the exporter counts the
// connections of both against one set of caps.
void tst_ExporterHttp::servesOnEveryAddressWithTheCapsForAll()
{
    const quint16 first = TestPorts::ExporterAddressesHttp;
    const quint16 second = first + 1;
    // The first on every IPv4 and IPv6 address, where a peer of IPv4 comes as
    // ::ffff:a.b.c.d, and the second on 127.0.0.1 alone, where it comes as itself.
    ToolProcess exporter(QStringLiteral(TALVEX_EXPORTER_PATH),
                         { "--port", QString::number(TestPorts::ExporterAddressesUdp),
                           "--web.listen-address", QStringLiteral(":%1").arg(first), "--listen",
                           QStringLiteral("127.0.0.1:%1").arg(second), "--http-max-connections",
                           "12" });
    QVERIFY2(exporter.waitForErr("serving /metrics on every address, TCP port "
                                 + QByteArray::number(first) + "; 127.0.0.1, TCP port "
                                 + QByteArray::number(second)),
             exporter.err().constData());
    for (const quint16 port : { first, second })
        QVERIFY(httpGet(port, "/metrics").startsWith("HTTP/1.1 200 "));

    // A peer gets 8 connections in all, however it spreads them and whichever form of its
    // address each shows.
    const QHostAddress greedy = nextPeer();
    auto onFirst = holdIdle(first, greedy, 6);
    QCOMPARE(stillOpen(onFirst), 6);
    auto onSecond = holdIdle(second, greedy, 6);
    QCOMPARE(stillOpen(onSecond), 2);
    // A second peer fills the cap of 12, on the second address; then the first has none.
    auto more = holdIdle(second, nextPeer(), 4);
    QCOMPARE(stillOpen(more), 4);
    QCOMPARE(scrapeMs(first), -1);
    more.pop_back();
    QVERIFY(answeredOnceFree(first));
}

void tst_ExporterHttp::pipeliningWithoutReadingCostsOnePage()
{
    const qint64 pid = m_exporter->tool().process().processId();
    const std::optional<qint64> before = residentMemoryBytes(pid);
    if (!before)
        QSKIP("The system does not tell the exporter's memory");

    constexpr int requestCount = 20000;
    // An answer queued for every request would hold this many pages at once; the bound
    // leaves room for the sanitizers' bookkeeping and is still a small part of that.
    const qint64 allPages = qint64(requestCount) * m_exporter->page().size();
    constexpr qint64 bound = 16 * 1024 * 1024;
    QVERIFY2(allPages > 4 * bound, qPrintable(QString::number(allPages)));

    Client greedy(HttpPort, nextPeer(), 4096);
    QByteArray requests;
    for (int i = 0; i < requestCount; ++i)
        requests += get("/metrics");
    greedy.send(requests);
    QTest::qWait(1000);
    QVERIFY(httpGet(HttpPort, "/metrics").startsWith("HTTP/1.1 200 "));
    const qint64 grown = residentMemoryBytes(pid).value_or(0) - *before;
    QVERIFY2(grown < bound, qPrintable(QString::number(grown)));
}

#ifdef Q_OS_LINUX
// A page compressed once is sent from those same bytes to every peer that asks for it
// meanwhile: 64 answers of the gzip form cost the exporter no more processor time than 64
// of the plain page, but for a few compressions and a writing of the page, whose times it
// tells itself.
void tst_ExporterHttp::sendsTheOneGzipFormToEveryPeer()
{
    constexpr int routers = 5000;
    constexpr int peers = 8;
    constexpr int perPeer = 8;
    ExporterProcess exporter(TestPorts::ExporterGzipUdp, TestPorts::ExporterGzipHttp,
                             { "--max-routers", QString::number(routers), "--http-max-requests",
                               QString::number(peers * perPeer + 1), "--http-max-requests-per-peer",
                               QString::number(perPeer) });
    const quint16 port = TestPorts::ExporterGzipHttp;
    QVERIFY(feedUntilHeld(exporter, TestPorts::ExporterGzipUdp, routers));

    const QByteArray gzip = "Accept-Encoding: gzip\r\n";
    Client first(port);
    first.send(get("/metrics", gzip));
    QVERIFY(first.waitForAnswer());
    QVERIFY(headerOf(first.received()).contains("\r\ncontent-encoding: gzip\r\n"));
    // The page tells its own writings from the next one on, at most a second later.
    const QByteArray page = "{page=\"/metrics\"}";
    const auto mean = [&](const QHash<QByteArray, QByteArray> &samples, const QByteArray &name) {
        return samples.value(name + "_sum" + page).toDouble()
               / samples.value(name + "_count" + page).toDouble();
    };
    const QByteArray compress = "talvex_exporter_page_compress_duration_seconds";
    QHash<QByteArray, QByteArray> samples;
    QTRY_VERIFY_WITH_TIMEOUT((samples = metricSamples(httpBody(httpGet(port, "/metrics"))))
                                             .value(compress + "_count" + page)
                                             .toDouble()
                                     >= 1,
                             5000);
    const double compressionSeconds = mean(samples, compress);
    const double writingSeconds = mean(samples, "talvex_exporter_page_write_duration_seconds");

    // The processor time of 64 answers to clients that read nothing, so that each is still
    // being sent at the end.
    const qint64 pid = exporter.tool().process().processId();
    const auto answering = [&](const QByteArray &fields) {
        const double before = cpuSeconds(pid);
        std::vector<std::unique_ptr<Client>> readingNothing;
        for (int p = 0; p < peers; ++p) {
            const QHostAddress peer = nextPeer();
            for (int i = 0; i < perPeer; ++i) {
                readingNothing.push_back(std::make_unique<Client>(port, peer, 4096));
                readingNothing.back()->send(get("/metrics", fields));
                if (!readingNothing.back()->waitForFirstBytes())
                    return -1.0;
            }
        }
        return cpuSeconds(pid) - before;
    };
    const double plain = answering({});
    QVERIFY(plain >= 0);
    QVERIFY(answeredOnceFree(port));
    const double gzipped = answering(gzip);
    QVERIFY(gzipped >= 0);
    // Room for the page written and compressed again once its second is over.
    QVERIFY2(gzipped - plain < 8 * compressionSeconds + writingSeconds + 0.05,
             qPrintable(QStringLiteral("%1 s for %2 answers of the gzip form, %3 s plain; "
                                       "one compression takes %4 s, one writing %5 s")
                                .arg(gzipped)
                                .arg(peers * perPeer)
                                .arg(plain)
                                .arg(compressionSeconds)
                                .arg(writingSeconds)));
}

void tst_ExporterHttp::keepsConnectionsBelowTheDescriptorLimit()
{
    ToolProcess exporter(QStringLiteral("prlimit"),
                         QStringList { "--nofile=64:64", QStringLiteral(TALVEX_EXPORTER_PATH) }
                                 + exporterArguments(UdpPort + 3, HttpPort + 3, {}));
    QVERIFY(exporter.waitForErr("serving /metrics"));
    QVERIFY2(exporter.err().contains("at most 32 HTTP connections at once, not 256"),
             exporter.err().constData());
    const qsizetype linesAtStart = exporter.err().count('\n');

    std::vector<std::unique_ptr<Client>> held;
    for (int peer = 0; peer < 13; ++peer) {
        auto some = holdIdle(HttpPort + 3, nextPeer(), 8);
        std::move(some.begin(), some.end(), std::back_inserter(held));
    }
    QCOMPARE(stillOpen(held), 32);
    const double share = cpuShareOver(exporter.process().processId(), 2000);
    QVERIFY2(share < 0.05, qPrintable(QString::number(share)));
    // The refusals at the cap are told once, not once each.
    QTest::qWait(200);
    QVERIFY2(exporter.err().count('\n') - linesAtStart <= 1, exporter.err().constData());

    held.clear();
    QVERIFY(answeredOnceFree(HttpPort + 3));
    // Every connection beyond the 32 counted as refused at the cap in all, none per peer.
    const auto samples = metricSamples(httpBody(httpGet(HttpPort + 3, "/metrics")));
    QCOMPARE(samples.value("talvex_exporter_http_connections_refused_total{reason=\"total\"}"),
             QByteArray::number(13 * 8 - 32));
    QCOMPARE(samples.value("talvex_exporter_http_connections_refused_total{reason=\"peer\"}"),
             QByteArray("0"));
}

void tst_ExporterHttp::outOfDescriptorsNeitherSpinsNorStops()
{
#ifdef TALVEX_SANITIZED
    // The sanitizers test memory by writing it to a pipe, which they cannot open then, and
    // report what they could not test as a fault.
    QSKIP("Without descriptors, the sanitizers' own checks fail");
#endif
    ExporterProcess exporter(UdpPort + 4, HttpPort + 4);
    const quint16 port = HttpPort + 4;
    const qint64 pid = exporter.tool().process().processId();
    rlimit original {};
    QVERIFY(prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &original) == 0);
    // Every descriptor number below the limit in use: accepting fails for want of one,
    // long before any cap on connections.
    QVERIFY(setDescriptorLimit(pid, rlim_t(lowestFreeDescriptor(pid))));

    // Connected by the system, they wait to be accepted, which fails.
    auto waiting = holdIdle(port, nextPeer(), 3);
    for (auto &client : waiting)
        client->send(get("/metrics"));
    const QByteArray paused = "cannot accept HTTP connections: "
                              + QString::fromLocal8Bit(std::strerror(EMFILE)).toUtf8();
    QVERIFY2(exporter.tool().waitForErr(paused), exporter.tool().err().constData());
    const double share = cpuShareOver(pid, 2000);
    QVERIFY2(share < 0.05, qPrintable(QString::number(share)));
    QCOMPARE(exporter.tool().err().count("cannot accept HTTP connections"), 1);
    for (auto &client : waiting)
        QVERIFY2(client->read(0).isEmpty(), client->received().constData());

    // With descriptors again, the connections that waited are answered, and new ones.
    QVERIFY(setDescriptorLimit(pid, original.rlim_cur));
    QVERIFY(exporter.tool().waitForErr("accepting HTTP connections again"));
    for (auto &client : waiting) {
        QVERIFY(client->waitForAnswer());
        QVERIFY(client->received().startsWith("HTTP/1.1 200 "));
    }
    QVERIFY(scrapeMs(port) >= 0);
    QCOMPARE(exporter.tool().err().count("cannot accept HTTP connections"), 1);
    // The pause counted once, as it was told.
    QCOMPARE(exporter.value(
                     "talvex_exporter_http_connections_refused_total{reason=\"descriptors\"}"),
             QByteArray("1"));
}
#endif

QTEST_GUILESS_MAIN(tst_ExporterHttp)
#include "tst_exporterhttp.moc"
