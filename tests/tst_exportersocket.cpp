#include "exporterprocess.h"
#include "prerequisite.h"
#include "testports.h"

#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>
#include <vector>

// talvex-exporter on the sockets that systemd passes on, with systemd's own tool for
// that, systemd-socket-activate, which needs no systemd running: a real scrape on each
// socket, --web.listen-address then ignored, the caps on connections holding on them,
// and the exporter started without its sockets ending with one line.
class tst_ExporterSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void servesOnThePassedSockets_data();
    void servesOnThePassedSockets();
    void holdsTheCapsOnThePassedSockets();
    void endsWithoutItsSockets_data();
    void endsWithoutItsSockets();

private:
    QString m_activate;
};

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterSocketUdp;
constexpr quint16 HttpPort = TestPorts::ExporterSocketHttp;

using Ports = QList<quint16>;

// systemd's tool gives the exporter no environment but the variables of its protocol: a
// sanitized build's settings (the suppressions of Qt's own races) are passed on by name.
QStringList sanitizerSettings()
{
    QStringList options;
    for (const char *name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS" }) {
        if (qEnvironmentVariableIsSet(name))
            options << "-E" << QLatin1String(name);
    }
    return options;
}

// systemd-socket-activate listening on `ports` of 127.0.0.1, which starts the exporter
// with `extra` at the first connection; once it listens.
std::unique_ptr<ToolProcess> activated(const QString &activate, const Ports &ports,
                                       const QStringList &extra = {})
{
    QStringList arguments;
    for (const quint16 port : ports)
        arguments << "-l" << QStringLiteral("127.0.0.1:%1").arg(port);
    arguments << sanitizerSettings();
    arguments << QStringLiteral(TALVEX_EXPORTER_PATH) << "--port" << QString::number(UdpPort)
              << "--web.systemd-socket" << extra;
    auto tool = std::make_unique<ToolProcess>(activate, arguments);
    const QByteArray listening
            = QStringLiteral("Listening on 127.0.0.1:%1 ").arg(ports.constLast()).toUtf8();
    if (!tool->waitForErr(listening))
        qWarning("systemd-socket-activate does not listen: %s", tool->err().constData());
    return tool;
}

QByteArray get(quint16 port, const QByteArray &path)
{
    return httpExchange(port, httpRequest("GET", path));
}

// A connection from `peer` (in 127.0.0.0/8) that sends nothing.
class IdleClient
{
public:
    IdleClient(quint16 port, const QHostAddress &peer)
    {
        m_socket.bind(peer);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }

    // Whether the server leaves it open for `ms`.
    bool open(int ms)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        m_socket.waitForDisconnected(ms);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

private:
    QTcpSocket m_socket;
};

int stillOpen(std::vector<std::unique_ptr<IdleClient>> &clients)
{
    int open = 0;
    for (auto &client : clients)
        open += client->open(200);
    return open;
}

std::vector<std::unique_ptr<IdleClient>> holdIdle(const QHostAddress &peer, int count)
{
    std::vector<std::unique_ptr<IdleClient>> clients;
    for (int i = 0; i < count; ++i)
        clients.push_back(std::make_unique<IdleClient>(HttpPort, peer));
    return clients;
}

} // namespace

void tst_ExporterSocket::initTestCase()
{
    m_activate = QStandardPaths::findExecutable(QStringLiteral("systemd-socket-activate"));
    if (m_activate.isEmpty())
        MISSING_PREREQUISITE("systemd-socket-activate (systemd) is not installed");
}

void tst_ExporterSocket::servesOnThePassedSockets_data()
{
    QTest::addColumn<Ports>("ports");
    QTest::addColumn<QStringList>("extra");

    QTest::newRow("one socket") << Ports { HttpPort } << QStringList();
    QTest::newRow("two sockets") << Ports { HttpPort, HttpPort + 1 } << QStringList();
    QTest::newRow("a listen address given too, and ignored")
            << Ports { HttpPort }
            << QStringList { "--web.listen-address",
                             QStringLiteral("127.0.0.1:%1").arg(TestPorts::ExporterSocketIgnored) };
}

void tst_ExporterSocket::servesOnThePassedSockets()
{
    QFETCH(Ports, ports);
    QFETCH(QStringList, extra);

    const auto exporter = activated(m_activate, ports, extra);
    // The first connection starts it, and waits in the socket's queue meanwhile.
    const QByteArray first = get(ports.constFirst(), "/metrics");
    QVERIFY2(first.startsWith("HTTP/1.1 200 "), exporter->err().constData());
    QVERIFY(httpBody(first).contains("\ntalvex_exporter_routers 0\n"));
    QStringList served;
    for (const quint16 port : ports) {
        served.append(QStringLiteral("127.0.0.1, TCP port %1").arg(port));
        QVERIFY(get(port, "/-/healthy").startsWith("HTTP/1.1 200 "));
    }
    QVERIFY2(exporter->waitForErr("serving /metrics on " + served.join("; ").toUtf8() + "\n"),
             exporter->err().constData());
    QTcpSocket ignored;
    ignored.connectToHost(QHostAddress::LocalHost, TestPorts::ExporterSocketIgnored);
    QVERIFY(!ignored.waitForConnected(2000));
    QCOMPARE(ignored.error(), QAbstractSocket::ConnectionRefusedError);
}

void tst_ExporterSocket::holdsTheCapsOnThePassedSockets()
{
    const auto exporter = activated(m_activate, { HttpPort },
                                    { "--http-max-per-peer", "2", "--http-max-connections", "3" });
    QVERIFY(get(HttpPort, "/-/healthy").startsWith("HTTP/1.1 200 "));

    // One peer gets 2 of the 3 it asks for; another gets the one left of 3 in all.
    auto greedy = holdIdle(QHostAddress("127.0.0.2"), 3);
    QCOMPARE(stillOpen(greedy), 2);
    auto other = holdIdle(QHostAddress("127.0.0.3"), 2);
    QCOMPARE(stillOpen(other), 1);

    // Read once the connections are given back, so that no reading is itself refused.
    greedy.clear();
    other.clear();
    QByteArray page;
    // Asked until the first answer only: the asking before may still hold a connection.
    QVERIFY(QTest::qWaitFor([&] {
        page = get(HttpPort, "/metrics");
        return page.startsWith("HTTP/1.1 200 ");
    }));
    const auto samples = metricSamples(httpBody(page));
    QCOMPARE(samples.value("talvex_exporter_http_connections_refused_total{reason=\"peer\"}"),
             QByteArray("1"));
    QVERIFY(samples.value("talvex_exporter_http_connections_refused_total{reason=\"total\"}").toInt()
            >= 1);
}

void tst_ExporterSocket::endsWithoutItsSockets_data()
{
    // A shell that sets the variables for its own process ID and becomes the exporter,
    // or systemd's tool with a socket of another kind.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("fault");

    const QString exporter = QStringLiteral(TALVEX_EXPORTER_PATH);
    const QStringList options { "--port", QString::number(UdpPort), "--web.systemd-socket" };
    const auto shell = [&](const QString &script) {
        return QStringList { "-c", script + QStringLiteral(" exec \"$0\" \"$@\""), exporter }
               + options;
    };
    const QString sh = QStringLiteral("/bin/sh");
    QTest::newRow("no variables")
            << sh << shell(QStringLiteral("unset LISTEN_PID LISTEN_FDS;"))
            << QByteArray("systemd passed no socket: LISTEN_FDS is not set (is the exporter "
                          "started by its .socket unit?)");
    QTest::newRow("sockets for another process")
            << sh << shell(QStringLiteral("export LISTEN_PID=1 LISTEN_FDS=1;"))
            << QByteArray("the sockets are not for this process: LISTEN_PID is '1', not ");
    QTest::newRow("no LISTEN_PID")
            << sh << shell(QStringLiteral("unset LISTEN_PID; export LISTEN_FDS=1;"))
            << QByteArray("the sockets are not for this process: LISTEN_PID is '', not ");
    QTest::newRow("no socket") << sh << shell(QStringLiteral("export LISTEN_PID=$$ LISTEN_FDS=0;"))
                               << QByteArray("systemd passed no socket: LISTEN_FDS is '0'");
    QTest::newRow("a file for a socket")
            << sh << shell(QStringLiteral("export LISTEN_PID=$$ LISTEN_FDS=1; exec 3</dev/null;"))
            << QByteArray("descriptor 3 from systemd is no TCP socket listening on IPv4 or "
                          "IPv6");
    QTest::newRow("a UDP socket")
            << m_activate
            << sanitizerSettings()
                       + QStringList { "--datagram", "-l",
                                       QStringLiteral("127.0.0.1:%1").arg(HttpPort), exporter }
                       + options
            << QByteArray("descriptor 3 from systemd is no TCP socket listening on IPv4 or "
                          "IPv6");
}

void tst_ExporterSocket::endsWithoutItsSockets()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, fault);

    ToolProcess tool(program, arguments);
    if (program == m_activate) {
        // systemd's tool starts the exporter when the socket is first used.
        QVERIFY(tool.waitForErr(QByteArray("Listening on ")));
        QUdpSocket().writeDatagram("x", QHostAddress::LocalHost, HttpPort);
    }
    QVERIFY(tool.finished());
    QCOMPARE(tool.process().exitCode(), 1);
    QByteArrayList own;
    for (const QByteArray &line : tool.err().split('\n')) {
        if (line.startsWith("talvex-exporter: "))
            own.append(line);
    }
    QCOMPARE(own.size(), 1);
    QVERIFY2(own.constFirst().startsWith("talvex-exporter: --web.systemd-socket: " + fault),
             own.constFirst().constData());
}

QTEST_GUILESS_MAIN(tst_ExporterSocket)
#include "tst_exportersocket.moc"
