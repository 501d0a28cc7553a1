#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application's event loop on SIGINT and SIGTERM (Ctrl+C, Ctrl+Break and
// closing the console on Windows), so that the program can finish its output and
// report before it exits.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

private:
    QSocketNotifier *m_notifier = nullptr;
};
