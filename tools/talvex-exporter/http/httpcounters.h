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
    // A request answered 503 at one of the caps, or 429 beyond the web configuration's
    // rate.
    enum class Refusal { TotalCap, PeerCap, PasswordShare, RateLimit };
    static constexpr int Refusals = 4;
    // A connection closed at once: at a cap, or for want of a descriptor to accept it with.
    enum class ConnectionRefusal { TotalCap, PeerCap, Descriptors };
    static constexpr int ConnectionRefusals = 3;
    // A connection cut at a deadline: its first header's, or the next one's after an answer.
    enum class Deadline { Header, Idle };
    static constexpr int Deadlines = 2;
    // A TLS handshake that failed: on the version, on the suite, curve or signature, on
    // the client's certificate (GnuTLS's check or ours), or otherwise.
    enum class HandshakeFailure { ProtocolVersion, NoSharedSuite, ClientCertificate, Other };
    static constexpr int HandshakeFailures = 4;

    struct Figures
    {
        // By the path's label (see HttpPage::pathLabel) and status code.
        std::map<std::pair<QByteArray, int>, quint64> answered;
        qint64 inFlight = 0;
        std::array<quint64, Refusals> refused {};
        quint64 passwordFailures = 0;
        std::array<quint64, ConnectionRefusals> connectionsRefused {};
        std::array<quint64, Deadlines> connectionsCut {};
        std::array<quint64, HandshakeFailures> handshakesFailed {};
        bool lastReadSuccessful = true;
        qint64 lastReadSuccessMs = 0; // since the epoch
    };

    // The web configuration read at start counts as read well, as Prometheus counts its own.
    HttpCounters();

    // Shows the series of answers on `pathLabel` with `code` from now on, at 0 until one
    // comes, so that a rate of them is there from the start.
    void expect(const QByteArray &pathLabel, int code);
    void answered(const QByteArray &pathLabel, int code);
    void refused(Refusal reason);
    void setInFlight(qint64 requests);
    void passwordFailed();
    void connectionRefused(ConnectionRefusal reason);
    void connectionCut(Deadline deadline);
    void handshakeFailed(HandshakeFailure reason);
    // A reading of the web configuration after start (SIGHUP), and whether it took.
    void webConfigRead(bool successful);

    Figures figures() const;
    // How many times the figures have changed, but for the answers on the path labelled
    // `besides` and the requests in flight: a page that shows the figures is then not
    // made old by the requests for it alone.
    quint64 changesBesides(const QByteArray &besides) const;

private:
    // `counter`, one of m_figures', one up, under the lock.
    void count(quint64 &counter);

    mutable std::mutex m_lock;
    Figures m_figures;                       // guarded by m_lock
    quint64 m_changes = 0;                   // guarded by m_lock
    std::map<QByteArray, quint64> m_answers; // by path label; guarded by m_lock
};
