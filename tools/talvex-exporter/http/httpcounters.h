#pragma once

#include <QByteArray>

#include <array>
#include <map>
#include <mutex>
#include <utility>

// What the HTTP side answered and turned away, and whether its web configuration was last
// read well: counted on the HTTP thread as it happens and read from any thread (the
// metrics page is written on one of its own), under a lock of its own.
class HttpCounters
{
public:
    // A request answered 503 at one of the caps.
    enum class Refusal { TotalCap, PeerCap, PasswordShare };
    static constexpr int Refusals = 3;

    struct Figures
    {
        // By the path's label (see HttpPage::pathLabel) and status code.
        std::map<std::pair<QByteArray, int>, quint64> answered;
        qint64 inFlight = 0;
        std::array<quint64, Refusals> refused {};
        quint64 passwordFailures = 0;
        bool lastReadSuccessful = true;
        qint64 lastReadSuccessMs = 0; // since the epoch
    };

    // The web configuration read at start counts as read well, as Prometheus counts its own.
    HttpCounters();

    void answered(const QByteArray &pathLabel, int code);
    void refused(Refusal reason);
    void setInFlight(qint64 requests);
    void passwordFailed();
    // A reading of the web configuration after start (SIGHUP), and whether it took.
    void webConfigRead(bool successful);

    Figures figures() const;
    // How many times the figures have changed.
    quint64 changes() const;

private:
    mutable std::mutex m_lock;
    Figures m_figures;     // guarded by m_lock
    quint64 m_changes = 0; // guarded by m_lock
};
