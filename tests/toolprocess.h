#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

// A companion tool run by a test, with its output collected as it comes. A tool still
// running when the test ends is stopped as a service manager stops it, with SIGTERM, and
// waited for; this project's tools then end with exit status 0, which is asserted. A
// program that does not end in time is killed.
class ToolProcess
{
public:
    static constexpr int TimeoutMs = 20000;

    // Whether a stop with SIGTERM must end with exit status 0: true for this project's
    // tools, not for the servers of others that the tests run.
    enum class Stop { Clean, Any };

    ToolProcess(const QString &program, const QStringList &arguments, Stop stop = Stop::Clean)
        : m_stop(stop)
    {
        m_process.start(program, arguments);
    }

    ~ToolProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const bool clean = stop();
        if (m_stop == Stop::Clean)
            QVERIFY2(clean, qPrintable(QStringLiteral("%1 on SIGTERM: %2, exit status %3: %4")
                                               .arg(m_process.program(),
                                                    m_process.exitStatus() == QProcess::NormalExit
                                                            ? QStringLiteral("ended")
                                                            : QStringLiteral("killed"))
                                               .arg(m_process.exitCode())
                                               .arg(QString::fromUtf8(m_err.right(500)))));
    }

    QProcess &process() { return m_process; }

    const QByteArray &out()
    {
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }

    const QByteArray &err()
    {
        m_err += m_process.readAllStandardError();
        return m_err;
    }

    // Waits until stderr shows `text`; false when the tool ends or times out first.
    bool waitForErr(const QByteArray &text)
    {
        return QTest::qWaitFor(
                       [&] {
                           return err().contains(text) || m_process.state() == QProcess::NotRunning;
                       },
                       TimeoutMs)
               && err().contains(text);
    }

    bool finished()
    {
        const bool done = m_process.waitForFinished(TimeoutMs);
        out();
        err();
        return done && m_process.exitStatus() == QProcess::NormalExit;
    }

    // Sends SIGTERM and waits: true when the program ended by itself with exit status 0.
    bool stop()
    {
        m_process.terminate();
        if (!finished()) {
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
        return m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    Stop m_stop;
    QByteArray m_out;
    QByteArray m_err;
};
