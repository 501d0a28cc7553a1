#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

// A companion tool run by a test, with its output collected as it comes. A tool still
// running when the test ends is killed.
class ToolProcess
{
public:
    static constexpr int TimeoutMs = 20000;

    ToolProcess(const QString &program, const QStringList &arguments)
    {
        m_process.start(program, arguments);
    }

    ~ToolProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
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
                [&] { return err().contains(text) || m_process.state() == QProcess::NotRunning; },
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

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};
