#pragma once

#include "commandline.h"
#include "connectiondeadlines.h"
#include "httpcounters.h"
#include "httplimits.h"
#include "httppage.h"
#include "passwordcheck.h"
#include "requestrate.h"
#include "webconfig.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class ConnectionAcceptor;
class ThrottledLog;
class TlsCredentials;
class QSocketNotifier;
struct MHD_Connection;
struct MHD_Daemon;
struct gnutls_priority_st;
struct sockaddr;

// The exporter's HTTP side: libmicrohttpd parses the requests and writes the answers,
// run from this thread's event loop. The thread accepts, reads, checks and sends, and
// never writes a page or checks a bcrypt hash itself: a request that waits for either is
// suspended meanwhile, and the others go on. GET and HEAD of a page in the table give the page, gzip-compressed when the
// client prefers that, other methods there 405, other paths 404; a request with a body,
// two Host headers or an encoded NUL in its path gets 400, one beyond the web
// configuration's rate 429, before its password is checked, one beyond the pages being
// sent at once, to all peers or to its own, 503. Connections are accepted here, on every
// address listened on, and handed to one libmicrohttpd daemon, which applies the caps on
// connections to all of them together; the header and keep-alive deadlines are kept here.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    // Counts what it answers and refuses into `counters`.
    HttpServer(HttpPages pages, const HttpLimits &limits,
               std::shared_ptr<HttpCounters> counters = std::make_shared<HttpCounters>(),
               QObject *parent = nullptr);
    ~HttpServer() override;

    // What maxConnections became, lowered to what the descriptor limit leaves.
    int connectionLimit() const { return m_connectionLimit; }

    // TLS and basic auth from now on; connections open before are closed. False, with
    // errorString(), when libmicrohttpd refuses the configuration.
    bool setWebConfig(const WebConfig &config);

    // Serves on `endpoint` too; a null address listens on every IPv4 and IPv6 address.
    // The caps hold for the connections on every address together.
    bool listen(const ToolCommandLine::Endpoint &endpoint);
    // Serves on `listening` too, a socket listening already (such as one from systemd),
    // under the same caps.
    bool adopt(qintptr listening);
    QString errorString() const { return m_error; }

private:
    // What is known of the request being answered on a connection, kept across a wait.
    struct Request
    {
        bool body = false;
        bool overRate = false;
        std::optional<PasswordCheck::Verdict> verdict;
        // The page asked for, null for a path not served, and what the metrics call it.
        const HttpPage *pageEntry = nullptr;
        QByteArray label;
        bool gzip = false;
        std::optional<PageBytes> page;
    };
    struct Connection;
    friend struct HttpCallbacks;

    // Serves on the socket that `start` gives an acceptor.
    bool serve(const std::function<bool(ConnectionAcceptor &)> &start);
    bool startDaemon();
    void stopDaemon();
    void freeVersionPriorities();
    void run();
    void accept(qintptr descriptor, const sockaddr *peer, int length);
    void cut(const void *connection);

    void opened(MHD_Connection *connection, void **context);
    void closed(Connection *connection);
    // MHD_YES or MHD_NO once an answer is queued or the connection is to be closed.
    static constexpr int Later = -1;
    int answer(MHD_Connection *mhd, const char *url, const char *method, bool first);
    int queuePage(MHD_Connection *mhd, const HttpPage &page, const PageBytes &bytes, bool gzip);
    // What the metrics call the path of `found` (in m_pages): its page's label, or
    // "other" for a path not served.
    QByteArray pathLabel(HttpPages::const_iterator found) const;
    // `queued`, once counted as an answer with `code` on the path labelled `label`.
    int counted(const QByteArray &label, int code, int queued);
    // `queued`, once counted as refused for `reason`: 429 beyond the rate, else 503.
    int refused(const QByteArray &label, HttpCounters::Refusal reason, int queued);
    // Until resume(key): returns Later.
    int suspend(MHD_Connection *mhd, Connection *connection, quint64 key);
    void resume(quint64 key);
    void pageWritten(quint64 key, const PageBytes &bytes);
    void passwordChecked(quint64 key, PasswordCheck::Verdict verdict);
    void completed(MHD_Connection *connection, bool cleanly);
    void finishAnswer(Connection *connection);
    bool clientCertificateAccepted(MHD_Connection *mhd, Connection *connection);
    // Nothing while bcrypt is asked: then passwordChecked(key) follows.
    std::optional<PasswordCheck::Verdict> passwordVerdict(MHD_Connection *connection, quint64 key);

    HttpPages m_pages;
    HttpLimits m_limits;
    std::shared_ptr<HttpCounters> m_counters;
    int m_connectionLimit;
    std::unique_ptr<ThrottledLog> m_log;
    WebConfig m_config;
    std::unique_ptr<PasswordCheck> m_passwords;
    // The rate of requests, of every peer together, on m_clock.
    QElapsedTimer m_clock;
    RequestRate m_rate { {}, 0 };
    MHD_Daemon *m_daemon = nullptr;
    // While the daemon stops: the connections it closes are not the clients' doing.
    bool m_stopping = false;
    // The web configuration's suites for sessions on TLS 1.2, and on 1.0 and 1.1; null
    // where those of every session serve.
    gnutls_priority_st *m_tls12Priority = nullptr;
    gnutls_priority_st *m_tls10Priority = nullptr;
    // The web configuration's, while the daemon's sessions may use them.
    std::shared_ptr<const TlsCredentials> m_sessionCredentials;
    ConnectionDeadlines m_deadlines;
    QSocketNotifier *m_events = nullptr;
    QTimer m_runTimer;
    int m_answering = 0;
    QHash<QHostAddress, int> m_answeringByPeer;
    // Connections open, in all and by peer, to tell which cap refused one.
    int m_open = 0;
    QHash<QHostAddress, int> m_openByPeer;
    // The suspended connections, by the key of what they wait for.
    QHash<quint64, MHD_Connection *> m_waiting;
    quint64 m_nextWaitKey = 0;
    QString m_error;
};
