#include "loadphase.h"
#include "testports.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// talvex-exporter's reception under load, on loopback (see LoadPhase): every datagram the
// fleet sent must be taken, and the quiet peer's scrapes must each be answered within a
// second, whatever the busy peer does within its caps.

namespace {

constexpr qint64 ScrapeBoundMs = 1000;
// In a phase of load (LoadPhase::Setup::loadMs): pages answered with 200 to wrk, and
// handshakes made by each openssl s_time.
constexpr qint64 MinPagesAnswered = 100;
constexpr qint64 MinHandshakes = 50;

// The sanitizers make the exporter five to fifteen times slower, the reception as much as
// the pages: their builds run the same shapes with a tenth of the routers, which still
// keeps both threads busy at once.
#ifdef TALVEX_SANITIZED
constexpr int FleetShare = 10;
#else
constexpr int FleetShare = 1;
#endif

} // namespace

Q_DECLARE_METATYPE(LoadPhase::Shape)

class tst_ExporterLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyDatagramIsTakenAndOtherPeersAreAnswered_data();
    void everyDatagramIsTakenAndOtherPeersAreAnswered();

private:
    QTemporaryDir m_folder;
    LoadPhase::Setup m_setup;
};

void tst_ExporterLoad::initTestCase()
{
#ifndef Q_OS_LINUX
    QSKIP("The fleet names each datagram's source address as only Linux lets it");
#endif
    m_setup.udpPort = TestPorts::ExporterLoadUdp;
    m_setup.httpPort = TestPorts::ExporterLoadHttp;
    m_setup.wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    m_setup.openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QVERIFY2(!m_setup.wrk.isEmpty() && !m_setup.openssl.isEmpty(),
             "wrk and openssl are missing: scripts/install-deps --test installs them");
    QVERIFY(m_folder.isValid());
    QVERIFY(LoadPhase::makeTlsFiles(m_folder.path(), m_setup));
}

void tst_ExporterLoad::everyDatagramIsTakenAndOtherPeersAreAnswered_data()
{
    using LoadPhase::Client;
    QTest::addColumn<LoadPhase::Shape>("shape");

    for (const int routers : { 1000 / FleetShare, 5000 / FleetShare }) {
        for (const QByteArray path : { "/api/routers", "/", "/metrics" })
            QTest::addRow("%d routers, 8 connections asking for %s", routers, path.constData())
                    << LoadPhase::Shape { routers, Client::Pages, path };
    }
    QTest::addRow("%d routers, four clients making TLS handshakes", 1000 / FleetShare)
            << LoadPhase::Shape { 1000 / FleetShare, Client::TlsHandshakes, {} };
}

void tst_ExporterLoad::everyDatagramIsTakenAndOtherPeersAreAnswered()
{
    QFETCH(LoadPhase::Shape, shape);

    const LoadPhase::Outcome outcome = LoadPhase::run(shape, m_setup);
    QCOMPARE(outcome.clientsDone.size(),
             size_t(shape.client == LoadPhase::Client::TlsHandshakes ? 4 : 1));

    QCOMPARE(outcome.failed, 0);
    QCOMPARE(outcome.dropped, 0);
    QCOMPARE(outcome.accepted, outcome.sent);
    QCOMPARE(outcome.routersHeld, shape.routers);
    // The load really came, from every one of its programs: pages answered, not refused
    // (which cost next to nothing), or handshakes made. The floors are about a tenth of
    // the least measured on two loaded cores and in the sanitizers' builds.
    const qint64 floor = shape.client == LoadPhase::Client::TlsHandshakes ? MinHandshakes
                                                                          : MinPagesAnswered;
    for (const qint64 done : outcome.clientsDone)
        QVERIFY2(done >= floor, qPrintable(QStringLiteral("%1 of at least %2; refused %3: %4")
                                                   .arg(done)
                                                   .arg(floor)
                                                   .arg(outcome.clientsRefused)
                                                   .arg(QString::fromUtf8(outcome.clientOutput))));
    QVERIFY(outcome.answers.size()
            >= size_t(m_setup.loadMs / (m_setup.scrapeEveryMs + ScrapeBoundMs)));
    for (const LoadPhase::PeerScraper::Answer &answer : outcome.answers) {
        QCOMPARE(answer.status, 200);
        QVERIFY2(answer.ms < ScrapeBoundMs, qPrintable(QStringLiteral("%1 ms").arg(answer.ms)));
    }
}

QTEST_GUILESS_MAIN(tst_ExporterLoad)
#include "tst_exporterload.moc"
