#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application's event loop on SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and
// closing the console on Windows), so that the program can finish its output and
// report before it exits. SIGHUP, which Windows does not have, either keeps its default
// (the program ends at once) or is reported by hangup(), for a service that reads its
// configuration again.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    enum class Hangup { Ends, Reported };

    explicit QuitSignals(Hangup onHangup = Hangup::Ends, QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void hangup();

private:
    Hangup m_hangup;
    QSocketNotifier *m_notifier = nullptr;
};
