#include "exporter.h"
#include "exporteroptions.h"
#include "exporterpages.h"
#include "httpexchange.h"
#include "httpserver.h"
#include "testports.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTest>

// The probes against the exporter's parts in this process, where the HTTP side can be
// started before the reception, which the program itself never does: /-/ready answers
// 503 until the reception runs and 200 from then on, /-/healthy 200 all along.

namespace {

constexpr quint16 UdpPort = TestPorts::ExporterReadyUdp;
constexpr quint16 HttpPort = TestPorts::ExporterReadyHttp;

// The answer to a GET of `path`, read while this thread's event loop runs the server;
// empty when no whole answer comes.
QByteArray answerTo(const QByteArray &path)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, HttpPort);
    socket.write(httpRequest("GET", path));
    QByteArray response;
    const bool whole = QTest::qWaitFor([&] {
        response += socket.readAll();
        return httpResponseComplete(response, true);
    });
    return whole ? response : QByteArray();
}

} // namespace

class tst_ExporterReady : public QObject
{
    Q_OBJECT

private slots:
    void readyOnceItReceives();
};

void tst_ExporterReady::readyOnceItReceives()
{
    const auto parsed = parseExporterOptions(
            { "talvex-exporter", "--port", QString::number(UdpPort) });
    QVERIFY(std::holds_alternative<ExporterOptions>(parsed));
    const ExporterOptions &options = std::get<ExporterOptions>(parsed);
    Exporter exporter(options);
    HttpServer server(exporterPages(exporter), options.httpLimits);
    QVERIFY2(server.listen({ QHostAddress(QHostAddress::LocalHost), HttpPort }),
             qPrintable(server.errorString()));

    QVERIFY(answerTo("/-/healthy").startsWith("HTTP/1.1 200 "));
    const QByteArray early = answerTo("/-/ready");
    QVERIFY2(early.startsWith("HTTP/1.1 503 "), early.constData());
    QCOMPARE(httpBody(early),
             QByteArray("503 service unavailable: not receiving on the UDP port yet\n"));

    QVERIFY2(exporter.listen(options.receiveQueueBytes), qPrintable(exporter.errorString()));
    QTRY_VERIFY(answerTo("/-/ready").startsWith("HTTP/1.1 200 "));
    QCOMPARE(httpBody(answerTo("/-/ready")), QByteArray("OK\n"));
    QVERIFY(answerTo("/-/healthy").startsWith("HTTP/1.1 200 "));
}

QTEST_GUILESS_MAIN(tst_ExporterReady)
#include "tst_exporterready.moc"
