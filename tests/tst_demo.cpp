#include "statusport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace {

constexpr int TimeoutMs = 20000;

bool isRunning(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Whether some process on this machine receives on the status port, read from the
// kernel's socket table so that looking does not take the port away from the monitor.
bool statusPortTaken()
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Local addresses are listed as hexadecimal address:port.
    const QByteArray port = ':'
                            + QByteArray::number(StatusPort, 16).toUpper().rightJustified(4, '0');
    return table.readAll().contains(port + ' ');
}

} // namespace

class tst_Demo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void simulatorStopsWithTheMonitor_data();
    void simulatorStopsWithTheMonitor();

private:
    QProcess m_demo;
    QByteArray m_err;
    qint64 m_monitorPid = 0;
    qint64 m_simPid = 0;
};

void tst_Demo::init()
{
    m_err.clear();
    m_monitorPid = m_simPid = 0;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_demo.setProcessEnvironment(environment);
    m_demo.start(QStringLiteral(DEMO_SCRIPT), { QStringLiteral(BUILD_DIR) });

    static const QRegularExpression pids(
            QStringLiteral(R"(talvex-monitor pid (\d+), talvex-sim pid (\d+))"));
    QRegularExpressionMatch match;
    const bool started = QTest::qWaitFor(
            [&] {
                m_err += m_demo.readAllStandardError();
                match = pids.match(QString::fromUtf8(m_err));
                return match.hasMatch();
            },
            TimeoutMs);
    if (!started)
        qWarning("demo did not start: %s", m_err.constData());
    m_monitorPid = match.captured(1).toLongLong();
    m_simPid = match.captured(2).toLongLong();
}

void tst_Demo::cleanup()
{
    for (qint64 pid : { m_monitorPid, m_simPid }) {
        if (isRunning(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
    m_demo.kill();
    m_demo.waitForFinished();
}

void tst_Demo::simulatorStopsWithTheMonitor_data()
{
    QTest::addColumn<bool>("endMonitor");
    QTest::newRow("monitor ends") << true;
    QTest::newRow("demo terminated") << false;
}

void tst_Demo::simulatorStopsWithTheMonitor()
{
    QFETCH(bool, endMonitor);

    QVERIFY2(m_monitorPid > 0 && m_simPid > 0, m_err.constData());
    QTRY_VERIFY_WITH_TIMEOUT(m_err.append(m_demo.readAllStandardError()).contains("talvex-sim:"),
                             TimeoutMs);
    QVERIFY2(m_err.contains("sending to 127.0.0.1 port " + QByteArray::number(StatusPort)),
             m_err.constData());
    QTRY_VERIFY_WITH_TIMEOUT(statusPortTaken(), TimeoutMs);
    QVERIFY(isRunning(m_monitorPid));
    QVERIFY(isRunning(m_simPid));

    if (endMonitor)
        ::kill(pid_t(m_monitorPid), SIGTERM);
    else
        m_demo.terminate();
    QVERIFY(m_demo.waitForFinished(TimeoutMs));
    QTRY_VERIFY(!isRunning(m_simPid));
    QTRY_VERIFY(!isRunning(m_monitorPid));
}

QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
