#pragma once

#include "exporterprocess.h"
#include "routerfleet.h"
#include "routerstatus.h"
#include "statusencoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <memory>
#include <vector>

// One phase of load on a real talvex-exporter on loopback: a fleet of routers sending
// once a second each, the exporter's receive queue at what a stock Linux grants, while
// one peer asks for a page on all the connections it may keep (wrk), or floods the port
// with full TLS handshakes (openssl s_time), and another peer scrapes /metrics beside it.
namespace LoadPhase {

// net.core.rmem_max on a stock Debian, which caps what the exporter gets by default.
constexpr int StockReceiveQueue = 212992;

// The peer that scrapes beside the load, from an address that no load comes from.
inline QHostAddress quietPeer()
{
    return QHostAddress(QStringLiteral("127.0.0.2"));
}

enum class Client { None, Pages, TlsHandshakes };

struct Shape
{
    int routers;
    Client client;
    QByteArray path;                   // for Client::Pages
    QByteArray quietPath = "/metrics"; // what the quiet peer asks for meanwhile
};

// Where and with what the phases run.
struct Setup
{
    quint16 udpPort = 0;
    quint16 httpPort = 0;
    QString wrk;
    QString openssl;
    QString webConfig; // TLS, for Client::TlsHandshakes
    QString caFile;    // what the quiet peer trusts then
    int loadMs = 5000;
    int scrapeEveryMs = 250;
};

// /metrics on one kept-alive connection, timed from the request to the last byte.
class PeerScraper
{
public:
    struct Answer
    {
        int status = 0;
        qint64 ms = -1;
        QByteArray body;
    };

    PeerScraper(quint16 port, const QString &caFile = {}) : m_port(port)
    {
        if (caFile.isEmpty()) {
            m_socket = std::make_unique<QTcpSocket>();
        } else {
            auto tls = std::make_unique<QSslSocket>();
            QSslConfiguration configuration = tls->sslConfiguration();
            configuration.setCaCertificates(QSslCertificate::fromPath(caFile));
            tls->setSslConfiguration(configuration);
            m_socket = std::move(tls);
        }
        m_socket->setProxy(QNetworkProxy::NoProxy);
        m_socket->bind(quietPeer(), 0);
    }

    Answer scrape(const QByteArray &path = "/metrics")
    {
        QElapsedTimer clock;
        clock.start();
        if (!connected())
            return {};
        m_socket->write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray response;
        while (!httpResponseComplete(response, true) && !clock.hasExpired(10000)
               && m_socket->state() == QAbstractSocket::ConnectedState
               && m_socket->waitForReadyRead(10000))
            response += m_socket->readAll();
        response += m_socket->readAll();
        if (!httpResponseComplete(response, true))
            return { 0, clock.elapsed(), {} };
        return { response.mid(9, 3).toInt(), clock.elapsed(), httpBody(response) };
    }

private:
    bool connected()
    {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            return true;
        if (auto *tls = qobject_cast<QSslSocket *>(m_socket.get())) {
            tls->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
            return tls->waitForEncrypted(10000);
        }
        m_socket->connectToHost(QHostAddress::LocalHost, m_port);
        return m_socket->waitForConnected(10000);
    }

    quint16 m_port;
    std::unique_ptr<QTcpSocket> m_socket;
};

struct Outcome
{
    qint64 sent = 0;      // by the fleet, taken by the system
    qint64 failed = 0;    // by the fleet, refused by the system
    qint64 accepted = -1; // by the exporter, as its page says
    qint64 dropped = -1;  // by the system on the exporter's socket
    qint64 routersHeld = -1;
    // By each of the load's programs: pages answered with 200, or handshakes made (-1:
    // its summary is missing); and the pages it got refused.
    std::vector<qint64> clientsDone;
    qint64 clientsRefused = 0;
    QByteArray clientOutput;
    std::vector<PeerScraper::Answer> answers;
};

// A self-signed certificate for 127.0.0.1 and a web configuration that serves TLS with it,
// made in `folder` with openssl; fills in the setup's webConfig and caFile.
inline bool makeTlsFiles(const QString &folder, Setup &setup)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(setup.openssl,
                  { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", "server.key", "-out", "server.crt", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" });
    if (!openssl.waitForFinished(ToolProcess::TimeoutMs) || openssl.exitCode() != 0)
        return false;
    setup.caFile = folder + QStringLiteral("/server.crt");
    setup.webConfig = folder + QStringLiteral("/web.yml");
    QFile config(setup.webConfig);
    return config.open(QIODevice::WriteOnly)
           && config.write("tls_server_config:\n  cert_file: " + setup.caFile.toUtf8()
                           + "\n  key_file: " + folder.toUtf8() + "/server.key\n")
                      > 0;
}

inline QByteArray statusDatagram()
{
    RouterStatus status;
    status.ssid = QStringLiteral("Talvex-Load");
    status.state = QStringLiteral("verbunden");
    status.rssi = -58;
    status.noise = -91;
    status.currentRxRate = 181000;
    return encodeStatus(status);
}

inline qint64 sample(const QByteArray &page, const QByteArray &series)
{
    return metricSamples(page).value(series, "-1").toLongLong();
}

// The count that a load program's summary line names.
inline qint64 countIn(const QByteArray &output, const char *pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(QLatin1String(pattern))
                                                  .match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

inline std::vector<std::unique_ptr<QProcess>> startClients(const Shape &shape, const Setup &setup)
{
    std::vector<std::unique_ptr<QProcess>> clients;
    const QString seconds = QString::number(qMax(1, setup.loadMs / 1000));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(setup.httpPort);
    switch (shape.client) {
    case Client::None:
        break;
    case Client::TlsHandshakes:
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<QProcess>());
            clients.back()->start(setup.openssl,
                                  { "s_time", "-connect", address, "-new", "-time", seconds });
        }
        break;
    case Client::Pages:
        clients.push_back(std::make_unique<QProcess>());
        clients.back()->start(setup.wrk, { "--threads", "2", "--connections", "8", "--duration",
                                           seconds + 's', "--timeout", "5s",
                                           "http://" + address + QString::fromLatin1(shape.path) });
        break;
    }
    return clients;
}

// Runs the phase: the fleet first alone until every router is held, then the load and
// the quiet peer's scrapes side by side for loadMs, then what the exporter took.
inline Outcome run(const Shape &shape, const Setup &setup)
{
    const bool tls = shape.client == Client::TlsHandshakes;
    QStringList options { "--max-routers", QString::number(shape.routers), "--udp-receive-queue",
                          QString::number(StockReceiveQueue) };
    if (tls)
        options << "--web.config.file" << setup.webConfig;
    ExporterProcess exporter(setup.udpPort, setup.httpPort, options);
    PeerScraper peer(setup.httpPort, tls ? setup.caFile : QString());

    RouterFleet fleet(shape.routers, setup.udpPort, statusDatagram());
    fleet.start();
    QThread::msleep(1200);

    Outcome outcome;
    auto clients = startClients(shape, setup);
    QElapsedTimer phase;
    phase.start();
    while (!phase.hasExpired(setup.loadMs)) {
        outcome.answers.push_back(peer.scrape(shape.quietPath));
        QThread::msleep(ulong(setup.scrapeEveryMs));
    }
    for (const auto &client : clients) {
        if (client->state() != QProcess::NotRunning)
            client->waitForFinished(ToolProcess::TimeoutMs);
        const QByteArray output = client->readAll();
        outcome.clientOutput += output;
        if (tls) {
            outcome.clientsDone.push_back(countIn(output, "(\\d+) connections in"));
            continue;
        }
        // wrk counts every answer as a request, and names those that were not 2xx or 3xx.
        const qint64 requests = countIn(output, "(\\d+) requests in");
        const qint64 refused = qMax<qint64>(0, countIn(output, "Non-2xx or 3xx responses: (\\d+)"));
        outcome.clientsDone.push_back(requests < 0 ? -1 : requests - refused);
        outcome.clientsRefused += refused;
    }
    fleet.stop();
    outcome.sent = fleet.sent();
    outcome.failed = fleet.failed();

    // The last datagrams are read at once, but the page that counts them may be a second
    // old.
    QElapsedTimer settling;
    settling.start();
    QByteArray page;
    do {
        page = peer.scrape().body;
        outcome.accepted = sample(page, "talvex_exporter_datagrams_accepted_total");
        outcome.dropped = sample(page, "talvex_exporter_datagrams_dropped_total");
        if (outcome.accepted + outcome.dropped >= outcome.sent)
            break;
        QThread::msleep(100);
    } while (!settling.hasExpired(5000));
    outcome.routersHeld = sample(page, "talvex_exporter_routers");
    return outcome;
}

} // namespace LoadPhase
