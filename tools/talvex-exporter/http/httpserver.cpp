#include "httpserver.h"

#include "acceptencoding.h"
#include "clientnames.h"
#include "connectionacceptor.h"
#include "openfilelimit.h"
#include "passwordcheck.h"
#include "throttledlog.h"
#include "tlscredentials.h"
#include "tlshandshake.h"

#include <QPointer>
#include <QSocketNotifier>

#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Descriptors kept free of connections: the standard streams, the UDP sockets, the
// event loop's own, the files the exporter reads while it runs.
constexpr qint64 ReservedDescriptors = 32;

// libmicrohttpd keeps a request's header in a pool of this size per connection, beside
// some bookkeeping of its own: a header of 16 KiB fits, a larger one gets 431.
constexpr unsigned ConnectionMemory = 17 * 1024;

// What the system buffers of an answer for a client that does not read. Left to itself,
// Linux lets that grow to 4 MiB for every connection.
constexpr int SendBufferBytes = 256 * 1024;

const char *const Realm = "talvex-exporter";

// What the metrics call any path that is not served.
const char *const OtherPathLabel = "other";

#ifndef Q_OS_LINUX
// How often libmicrohttpd looks at its sockets where no epoll tells when to.
constexpr int PollMs = 20;
#endif

int connectionLimitFor(int wanted)
{
    const std::optional<qint64> files = openFileLimit();
    if (!files || *files - ReservedDescriptors >= wanted)
        return wanted;
    const int lowered = int(qMax<qint64>(1, *files - ReservedDescriptors));
    std::fprintf(stderr,
                 "talvex-exporter: at most %d HTTP connections at once, not %d: the "
                 "process may open %lld files\n",
                 lowered, wanted, static_cast<long long>(*files));
    return lowered;
}

// The web configuration's headers, added to every answer; defined beside the callbacks.
void addConfiguredHeaders(MHD_Connection *connection, MHD_Response *reply);

// libmicrohttpd writes an answer's header into the memory of its connection, where the
// request's header is still kept: the web configuration's headers need room of their own.
unsigned headerRoom(const WebConfig &config)
{
    qsizetype bytes = 0;
    for (const auto &[name, value] : config.headers)
        bytes += name.size() + value.size() + 4; // ": " and CRLF
    return unsigned(bytes);
}

// A reply of a few words, which libmicrohttpd frees with the last request using it; a
// text made for the request (MHD_RESPMEM_MUST_COPY) is copied.
MHD_Response *textReply(const char *text, MHD_ResponseMemoryMode memory = MHD_RESPMEM_PERSISTENT)
{
    MHD_Response *reply = MHD_create_response_from_buffer(std::strlen(text),
                                                          const_cast<char *>(text), memory);
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    return reply;
}

MHD_Result queue(MHD_Connection *connection, unsigned status, MHD_Response *reply)
{
    addConfiguredHeaders(connection, reply);
    const MHD_Result queued = MHD_queue_response(connection, status, reply);
    MHD_destroy_response(reply);
    return queued;
}

MHD_Result queueClosing(MHD_Connection *connection, unsigned status, const char *text)
{
    MHD_Response *reply = textReply(text);
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(connection, status, reply);
}

// A refusal for now: the client may ask again in a second.
MHD_Result queueBusy(MHD_Connection *connection, const char *text)
{
    MHD_Response *reply = textReply(text);
    MHD_add_response_header(reply, MHD_HTTP_HEADER_RETRY_AFTER, "1");
    return queue(connection, MHD_HTTP_SERVICE_UNAVAILABLE, reply);
}

// Whether the request announces a body, by either of the two ways to.
MHD_Result noteBody(void *found, MHD_ValueKind, const char *key, const char *value)
{
    if (qstricmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0
        || (qstricmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0 && qstrcmp(value, "0") != 0))
        *static_cast<bool *>(found) = true;
    return MHD_YES;
}

bool carriesBody(MHD_Connection *connection)
{
    bool found = false;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, noteBody, &found);
    return found;
}

struct HeaderValues
{
    const char *name;
    QByteArrayList values;
};

MHD_Result noteValue(void *found, MHD_ValueKind, const char *key, const char *value)
{
    auto *header = static_cast<HeaderValues *>(found);
    if (qstricmp(key, header->name) == 0)
        header->values.append(QByteArray(value ? value : ""));
    return MHD_YES;
}

// The values of every field of the request's header named `name`, in their order.
QByteArrayList headerValues(MHD_Connection *connection, const char *name)
{
    HeaderValues header { name, {} };
    MHD_get_connection_values(connection, MHD_HEADER_KIND, noteValue, &header);
    return header.values;
}

MHD_Result noteArgument(void *found, MHD_ValueKind, const char *key, const char *value)
{
    static_cast<QueryArguments *>(found)->append({ QByteArray(key), QByteArray(value) });
    return MHD_YES;
}

// The request's query arguments, decoded by libmicrohttpd.
QueryArguments queryArguments(MHD_Connection *connection)
{
    QueryArguments arguments;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, noteArgument, &arguments);
    return arguments;
}

// The request's Accept-Encoding, its fields joined as one list; null without one.
QByteArray acceptEncoding(MHD_Connection *connection)
{
    const QByteArrayList fields = headerValues(connection, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    return fields.isEmpty() ? QByteArray() : fields.join(',');
}

// Whether the request target's path, as sent, holds an encoded NUL: libmicrohttpd hands
// on the path decoded and so cut there ("/metrics%00.js" would pass for "/metrics").
bool pathHoldsNul(const char *target)
{
    const char *query = std::strchr(target, '?');
    const QByteArray path = query ? QByteArray(target, query - target) : QByteArray(target);
    return path.contains("%00");
}

bool isGetOrHead(const char *method)
{
    return qstrcmp(method, MHD_HTTP_METHOD_GET) == 0 || qstrcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
}

} // namespace

struct HttpServer::Connection
{
    MHD_socket socket;
    QHostAddress peer;
    const HttpServer *server;
    bool answering = false;
    bool certificateAccepted = false;
    // Of the request being read.
    bool nulInPath = false;
    Request request;
    // While the connection is suspended: the key it is found by when what it waits for
    // is there.
    quint64 waitKey = 0;
    // Which deadline it is given.
    HttpCounters::Deadline deadline = HttpCounters::Deadline::Header;
    TlsHandshake handshake;
};

// libmicrohttpd's callbacks, each handing on to the server it was registered with.
struct HttpCallbacks
{
    static HttpServer *server(void *cls) { return static_cast<HttpServer *>(cls); }

    static HttpServer::Connection *state(MHD_Connection *connection)
    {
        return static_cast<HttpServer::Connection *>(
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)
                        ->socket_context);
    }

    static MHD_Result request(void *cls, MHD_Connection *connection, const char *url,
                              const char *method, const char *, const char *, size_t *uploadSize,
                              void **request)
    {
        // libmicrohttpd 0.9.75 closes a connection whose answer is queued on the first
        // call, before it has looked for a body: requests without one are answered on the
        // second call, so that the connection stays open for the next.
        static char headerTaken;
        static char answered;
        if (*request == &answered) {
            *uploadSize = 0;
            return MHD_YES;
        }
        const bool first = *request == nullptr;
        *request = &headerTaken;
        const int handled = server(cls)->answer(connection, url, method, first);
        if (handled == HttpServer::Later)
            return MHD_YES;
        // Answered, perhaps after a wait during which a body came: it is not read.
        *request = &answered;
        *uploadSize = 0;
        return MHD_Result(handled);
    }

    // Before libmicrohttpd decodes the request's target, once per request.
    static void *target(void *, const char *uri, MHD_Connection *connection)
    {
        state(connection)->nulInPath = pathHoldsNul(uri);
        return nullptr;
    }

    static void completed(void *cls, MHD_Connection *connection, void **,
                          MHD_RequestTerminationCode code)
    {
        server(cls)->completed(connection, code == MHD_REQUEST_TERMINATED_COMPLETED_OK);
    }

    static void connection(void *cls, MHD_Connection *connection, void **context,
                           MHD_ConnectionNotificationCode code)
    {
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            server(cls)->opened(connection, context);
        else
            server(cls)->closed(static_cast<HttpServer::Connection *>(*context));
    }

    static void addHeaders(MHD_Connection *connection, MHD_Response *reply)
    {
        for (const auto &[name, value] : state(connection)->server->m_config.headers) {
            // The operator's value takes the place of the page's own.
            if (const char *own = MHD_get_response_header(reply, name.constData())) {
                const QByteArray replaced(own);
                MHD_del_response_header(reply, name.constData(), replaced.constData());
            }
            MHD_add_response_header(reply, name.constData(), value.constData());
        }
    }

    // Once the version is agreed on, before the suite is: a session below TLS 1.3 gets
    // the suites that the web configuration gives it.
    static int clientHello(gnutls_session_t session)
    {
        auto *connection = static_cast<HttpServer::Connection *>(gnutls_session_get_ptr(session));
        connection->handshake.versionAgreed();
        const HttpServer *server = connection->server;
        const gnutls_protocol_t version = gnutls_protocol_get_version(session);
        gnutls_priority_st *priority = version == GNUTLS_TLS1_2  ? server->m_tls12Priority
                                       : version < GNUTLS_TLS1_2 ? server->m_tls10Priority
                                                                 : nullptr;
        return priority ? gnutls_priority_set(session, priority) : 0;
    }

    static int handshakeStep(gnutls_session_t session, unsigned type, unsigned when,
                             unsigned incoming, const gnutls_datum_t *)
    {
        static_cast<HttpServer::Connection *>(gnutls_session_get_ptr(session))
                ->handshake.step(type, incoming != 0, when == GNUTLS_HOOK_PRE);
        return 0;
    }

    static void log(void *cls, const char *format, va_list arguments)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        QByteArray line = QByteArray("talvex-exporter: HTTP: ") + text;
        server(cls)->m_log->write(format, line.trimmed());
    }
};

namespace {

void addConfiguredHeaders(MHD_Connection *connection, MHD_Response *reply)
{
    HttpCallbacks::addHeaders(connection, reply);
}

} // namespace

HttpServer::HttpServer(HttpPages pages, const HttpLimits &limits,
                       std::shared_ptr<HttpCounters> counters, QObject *parent)
    : QObject(parent), m_pages(std::move(pages)), m_limits(limits), m_counters(std::move(counters)),
      m_connectionLimit(connectionLimitFor(limits.maxConnections)),
      m_log(std::make_unique<ThrottledLog>()),
      m_deadlines([this](const void *connection) { cut(connection); })
{
    m_clock.start();
    m_runTimer.setSingleShot(true);
    connect(&m_runTimer, &QTimer::timeout, this, &HttpServer::run);
    for (auto page = m_pages.cbegin(); page != m_pages.cend(); ++page)
        m_counters->expect(pathLabel(page), MHD_HTTP_OK);
    m_counters->expect(OtherPathLabel, MHD_HTTP_NOT_FOUND);
}

HttpServer::~HttpServer()
{
    stopDaemon();
}

bool HttpServer::setWebConfig(const WebConfig &config)
{
    WebConfig previous = std::exchange(m_config, config);
    std::unique_ptr<PasswordCheck> previousPasswords
            = std::exchange(m_passwords, config.users.isEmpty()
                                                 ? nullptr
                                                 : std::make_unique<PasswordCheck>(config.users));
    const RequestRate previousRate = m_rate;
    m_rate.setLimit(config.rateLimit, m_clock.nsecsElapsed());
    if (!m_daemon)
        return true;
    stopDaemon();
    if (startDaemon())
        return true;
    // Serving on as before beats not serving at all.
    m_config = std::move(previous);
    m_passwords = std::move(previousPasswords);
    m_rate = previousRate;
    const QString error = m_error;
    startDaemon();
    m_error = error;
    return false;
}

bool HttpServer::listen(const ToolCommandLine::Endpoint &endpoint)
{
    const QHostAddress address = endpoint.address.isNull() ? QHostAddress(QHostAddress::Any)
                                                           : endpoint.address;
    return serve(
            [&](ConnectionAcceptor &acceptor) { return acceptor.listen(address, endpoint.port); });
}

bool HttpServer::adopt(qintptr listening)
{
    return serve([&](ConnectionAcceptor &acceptor) { return acceptor.adopt(listening); });
}

bool HttpServer::serve(const std::function<bool(ConnectionAcceptor &)> &start)
{
    if (!m_daemon && !startDaemon())
        return false;
    // Every address's connections go to the one daemon, which applies the caps. The
    // acceptor is the server's child, and goes with it.
    auto *acceptor
            = new ConnectionAcceptor([this](qintptr descriptor, const sockaddr *peer,
                                            int length) { accept(descriptor, peer, length); },
                                     [this] {
                                         m_counters->connectionRefused(
                                                 HttpCounters::ConnectionRefusal::Descriptors);
                                     },
                                     this);
    if (!start(*acceptor)) {
        m_error = acceptor->errorString();
        delete acceptor;
        return false;
    }
    return true;
}

bool HttpServer::startDaemon()
{
    // Suspended, a connection waits for its page or its password check without holding
    // up the others.
    unsigned flags = MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
#ifdef Q_OS_LINUX
    // One descriptor tells the event loop about every connection: a datagram costs no
    // look at idle connections.
    flags |= MHD_USE_EPOLL;
#endif
    // Seconds of silence after which libmicrohttpd closes a connection itself, also while
    // it sends an answer that the client does not read: a second past the idle deadline,
    // so that a connection silent between requests is cut, and counted, by that.
    const unsigned idleSeconds = unsigned((m_limits.idleTimeoutMs + 999) / 1000) + 1;
    std::vector<MHD_OptionItem> options = {
        { MHD_OPTION_CONNECTION_LIMIT, intptr_t(m_connectionLimit), nullptr },
        { MHD_OPTION_PER_IP_CONNECTION_LIMIT, intptr_t(m_limits.maxPerPeer), nullptr },
        { MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(idleSeconds), nullptr },
        { MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(ConnectionMemory + headerRoom(m_config)),
          nullptr },
        { MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr },
        { MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&HttpCallbacks::completed), this },
        { MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&HttpCallbacks::connection), this },
        { MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&HttpCallbacks::target), this },
    };
    if (m_config.tls) {
        flags |= MHD_USE_TLS;
        const WebConfig::Tls &tls = *m_config.tls;
        options.push_back({ MHD_OPTION_HTTPS_MEM_CERT, 0,
                            const_cast<char *>(tls.certificatePem.constData()) });
        options.push_back(
                { MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(tls.keyPem.constData()) });
        options.push_back(
                { MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(tls.priorities.constData()) });
        // Each session is given the web configuration's credentials in place of these,
        // which libmicrohttpd wants to start: they must outlive every session.
        m_sessionCredentials = tls.credentials;
        // Checked when the file was read.
        if (!tls.tls12Priorities.isEmpty())
            gnutls_priority_init(&m_tls12Priority, tls.tls12Priorities.constData(), nullptr);
        if (!tls.tls10Priorities.isEmpty())
            gnutls_priority_init(&m_tls10Priority, tls.tls10Priorities.constData(), nullptr);
    }
    options.push_back({ MHD_OPTION_END, 0, nullptr });
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpCallbacks::request, this,
                                MHD_OPTION_EXTERNAL_LOGGER, &HttpCallbacks::log, this,
                                MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (!m_daemon) {
        freeVersionPriorities();
        m_sessionCredentials.reset();
        m_error = QStringLiteral("libmicrohttpd does not start with this configuration");
        return false;
    }
#ifdef Q_OS_LINUX
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    m_events = new QSocketNotifier(info->epoll_fd, QSocketNotifier::Read, this);
    connect(m_events, &QSocketNotifier::activated, this, &HttpServer::run);
#endif
    run();
    return true;
}

void HttpServer::stopDaemon()
{
    if (!m_daemon)
        return;
    // libmicrohttpd stops only with no connection suspended; what they wait for is
    // dropped when it comes.
    for (MHD_Connection *waiting : std::as_const(m_waiting)) {
        HttpCallbacks::state(waiting)->waitKey = 0;
        MHD_resume_connection(waiting);
    }
    m_waiting.clear();
    delete m_events;
    m_events = nullptr;
    m_runTimer.stop();
    // Closes the connections, each reported to closed().
    m_stopping = true;
    MHD_stop_daemon(m_daemon);
    m_stopping = false;
    m_daemon = nullptr;
    freeVersionPriorities();
    m_sessionCredentials.reset();
}

void HttpServer::freeVersionPriorities()
{
    for (gnutls_priority_st **priority : { &m_tls12Priority, &m_tls10Priority }) {
        if (*priority)
            gnutls_priority_deinit(*priority);
        *priority = nullptr;
    }
}

void HttpServer::run()
{
    MHD_run(m_daemon);
    MHD_UNSIGNED_LONG_LONG waitMs = 0;
    bool due = MHD_get_timeout(m_daemon, &waitMs) == MHD_YES;
#ifndef Q_OS_LINUX
    // Without epoll nothing here watches the connections' sockets: libmicrohttpd looks
    // at them when run.
    if (!due || waitMs > PollMs) {
        waitMs = PollMs;
        due = true;
    }
#endif
    if (due)
        m_runTimer.start(int(qMin<MHD_UNSIGNED_LONG_LONG>(waitMs, 60 * 60 * 1000)));
    else
        m_runTimer.stop();
}

void HttpServer::accept(qintptr descriptor, const sockaddr *peer, int length)
{
    // Without a daemon, which only a failed start after a refused configuration leaves,
    // each connection tries to start it again, and is closed if that fails too.
    if (!m_daemon && !startDaemon()) {
#ifdef Q_OS_WIN
        ::closesocket(SOCKET(descriptor));
#else
        ::close(int(descriptor));
#endif
        return;
    }
    ::setsockopt(MHD_socket(descriptor), SOL_SOCKET, SO_SNDBUF,
                 reinterpret_cast<const char *>(&SendBufferBytes), sizeof SendBufferBytes);
    // Refused at a cap, the connection is closed at once: which one, these counts tell.
    const QHostAddress address(peer);
    if (MHD_add_connection(m_daemon, MHD_socket(descriptor), peer, socklen_t(length)) != MHD_YES) {
        using Refusal = HttpCounters::ConnectionRefusal;
        if (m_open >= m_connectionLimit)
            m_counters->connectionRefused(Refusal::TotalCap);
        else if (m_openByPeer.value(address) >= m_limits.maxPerPeer)
            m_counters->connectionRefused(Refusal::PeerCap);
    }
    run();
}

void HttpServer::cut(const void *key)
{
    // libmicrohttpd sees the end of the connection and closes it as if the client had;
    // the descriptor stays its own to close. The keys are the server's own connections.
    auto *connection = static_cast<Connection *>(const_cast<void *>(key));
    m_counters->connectionCut(connection->deadline);
    connection->handshake.closedByServer();
#ifdef Q_OS_WIN
    ::shutdown(connection->socket, SD_BOTH);
#else
    ::shutdown(connection->socket, SHUT_RDWR);
#endif
    m_runTimer.start(0);
}

void HttpServer::opened(MHD_Connection *connection, void **context)
{
    const MHD_ConnectionInfo *socket = MHD_get_connection_info(connection,
                                                               MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo *peer = MHD_get_connection_info(connection,
                                                             MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    auto *state = new Connection {};
    state->socket = socket->connect_fd;
    state->peer = QHostAddress(peer->client_addr);
    state->server = this;
    *context = state;
    if (m_sessionCredentials) {
        // libmicrohttpd made the session before it told of the connection, and leaves
        // the session's user pointer to us.
        auto session = static_cast<gnutls_session_t>(
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION)->tls_session);
        m_sessionCredentials->applyTo(session);
        gnutls_session_set_ptr(session, state);
        gnutls_handshake_set_post_client_hello_function(session, &HttpCallbacks::clientHello);
        gnutls_handshake_set_hook_function(session, GNUTLS_HANDSHAKE_ANY, GNUTLS_HOOK_BOTH,
                                           &HttpCallbacks::handshakeStep);
    }
    ++m_open;
    ++m_openByPeer[state->peer];
    state->deadline = HttpCounters::Deadline::Header;
    m_deadlines.arm(state, m_limits.headerTimeoutMs);
}

void HttpServer::closed(Connection *connection)
{
    if (m_config.tls && !m_stopping) {
        if (const auto failure = connection->handshake.failure(connection->socket))
            m_counters->handshakeFailed(*failure);
    }
    --m_open;
    const auto peer = m_openByPeer.find(connection->peer);
    if (--*peer == 0)
        m_openByPeer.erase(peer);
    m_deadlines.disarm(connection);
    finishAnswer(connection);
    delete connection;
}

int HttpServer::answer(MHD_Connection *mhd, const char *url, const char *method, bool first)
{
    Connection *connection = HttpCallbacks::state(mhd);
    Request &request = connection->request;
    if (first) {
        request = {};
        const auto found = m_pages.find(QByteArray(url));
        request.pageEntry = found == m_pages.end() ? nullptr : &found->second;
        request.label = pathLabel(found);
        m_deadlines.disarm(connection);
        // A refused certificate ends the connection unanswered, as a failed handshake
        // would, and is counted as one.
        if (!clientCertificateAccepted(mhd, connection)) {
            m_counters->handshakeFailed(HttpCounters::HandshakeFailure::ClientCertificate);
            return MHD_NO;
        }
        // RFC 9112 wants 400 for this; libmicrohttpd takes the first.
        if (headerValues(mhd, MHD_HTTP_HEADER_HOST).size() > 1)
            return counted(request.label, MHD_HTTP_BAD_REQUEST,
                           queueClosing(mhd, MHD_HTTP_BAD_REQUEST,
                                        "400 bad request: more than one Host header\n"));
        if (connection->nulInPath)
            return counted(request.label, MHD_HTTP_BAD_REQUEST,
                           queueClosing(mhd, MHD_HTTP_BAD_REQUEST,
                                        "400 bad request: the path holds an encoded NUL (%00)\n"));
        // Before the password, so that requests beyond the rate cost no bcrypt.
        request.overRate = !m_rate.take(m_clock.nsecsElapsed());
        request.body = carriesBody(mhd);
        if (!request.body)
            return Later;
    }
    const QByteArray &label = request.label;
    if (request.overRate)
        return refused(label, HttpCounters::Refusal::RateLimit,
                       queue(mhd, MHD_HTTP_TOO_MANY_REQUESTS, textReply("429 too many requests\n")));
    // Back from a wait for the page: everything was checked before it.
    if (request.page)
        return counted(label, MHD_HTTP_OK,
                       queuePage(mhd, *request.pageEntry, *request.page, request.gzip));
    // From here on with a body only on the first call (or once its password is checked):
    // the answer is queued before the body is read, and libmicrohttpd closes the
    // connection after it.
    if (!request.verdict) {
        const quint64 key = ++m_nextWaitKey;
        request.verdict = passwordVerdict(mhd, key);
        if (!request.verdict)
            return suspend(mhd, connection, key);
    }
    switch (*request.verdict) {
    case PasswordCheck::Verdict::Accepted:
        break;
    case PasswordCheck::Verdict::Refused: {
        MHD_Response *reply = textReply("401 unauthorized\n");
        addConfiguredHeaders(mhd, reply);
        const MHD_Result queued = MHD_queue_basic_auth_fail_response(mhd, Realm, reply);
        MHD_destroy_response(reply);
        return counted(label, MHD_HTTP_UNAUTHORIZED, queued);
    }
    case PasswordCheck::Verdict::PutOff: {
        static const char kind = 0;
        m_log->write(&kind, "talvex-exporter: HTTP: more passwords to check than the time "
                            "set aside for it allows; answering 503 to some");
        return refused(label, HttpCounters::Refusal::PasswordShare,
                       queueBusy(mhd, "503 service unavailable: too many passwords to check, "
                                      "try again\n"));
    }
    }
    if (!request.pageEntry)
        return counted(label, MHD_HTTP_NOT_FOUND,
                       queue(mhd, MHD_HTTP_NOT_FOUND, textReply("404 page not found\n")));
    const HttpPage &page = *request.pageEntry;
    if (!isGetOrHead(method)) {
        MHD_Response *reply = textReply("405 method not allowed\n");
        MHD_add_response_header(reply, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        return counted(label, MHD_HTTP_METHOD_NOT_ALLOWED,
                       queue(mhd, MHD_HTTP_METHOD_NOT_ALLOWED, reply));
    }
    if (request.body)
        return counted(label, MHD_HTTP_BAD_REQUEST,
                       queueClosing(mhd, MHD_HTTP_BAD_REQUEST,
                                    "400 bad request: the page takes no body\n"));
    if (const char *reason = page.unavailable ? page.unavailable() : nullptr)
        return counted(label, MHD_HTTP_SERVICE_UNAVAILABLE,
                       queue(mhd, MHD_HTTP_SERVICE_UNAVAILABLE, textReply(reason)));
    const QueryArguments query = page.queried ? queryArguments(mhd) : QueryArguments();
    if (!query.isEmpty()) {
        if (const std::optional<QByteArray> reason = page.queried->refusal(query))
            return counted(label, MHD_HTTP_BAD_REQUEST,
                           queue(mhd, MHD_HTTP_BAD_REQUEST,
                                 textReply(("400 bad request: " + *reason + '\n').constData(),
                                           MHD_RESPMEM_MUST_COPY)));
    }
    if (m_answering >= m_limits.maxAnswering)
        return refused(label, HttpCounters::Refusal::TotalCap,
                       queueBusy(mhd, "503 service unavailable: too many pages being sent\n"));
    int &answeringToPeer = m_answeringByPeer[connection->peer];
    if (answeringToPeer >= m_limits.maxAnsweringPerPeer)
        return refused(label, HttpCounters::Refusal::PeerCap,
                       queueBusy(mhd, "503 service unavailable: too many pages being sent to "
                                      "this address\n"));

    // Counted from here, so that the caps hold for the answers still being written too.
    connection->answering = true;
    ++m_answering;
    ++answeringToPeer;
    m_counters->setInFlight(m_answering);
    request.gzip = page.compressible && prefersGzip(acceptEncoding(mhd));
    const quint64 key = ++m_nextWaitKey;
    PageSource::Ready ready = [server = QPointer<HttpServer>(this), key](const PageBytes &written) {
        if (server)
            server->pageWritten(key, written);
    };
    const std::optional<PageBytes> bytes = query.isEmpty()
                                                   ? page.source->fetch(request.gzip,
                                                                        std::move(ready))
                                                   : page.queried->fetch(query, request.gzip,
                                                                         std::move(ready));
    if (!bytes)
        return suspend(mhd, connection, key);
    return counted(label, MHD_HTTP_OK, queuePage(mhd, page, *bytes, request.gzip));
}

QByteArray HttpServer::pathLabel(HttpPages::const_iterator found) const
{
    if (found == m_pages.end())
        return OtherPathLabel;
    return found->second.pathLabel.isEmpty() ? found->first : found->second.pathLabel;
}

int HttpServer::counted(const QByteArray &label, int code, int queued)
{
    if (queued == MHD_YES)
        m_counters->answered(label, code);
    return queued;
}

int HttpServer::refused(const QByteArray &label, HttpCounters::Refusal reason, int queued)
{
    if (queued == MHD_YES)
        m_counters->refused(reason);
    return counted(label,
                   reason == HttpCounters::Refusal::RateLimit ? MHD_HTTP_TOO_MANY_REQUESTS
                                                              : MHD_HTTP_SERVICE_UNAVAILABLE,
                   queued);
}

int HttpServer::queuePage(MHD_Connection *mhd, const HttpPage &page, const PageBytes &bytes,
                          bool gzip)
{
    // Handed to libmicrohttpd without a copy, and shared with every other answer of the
    // same page in the same form; libmicrohttpd lets go of it with the answer.
    auto *body = new QByteArray(gzip ? bytes.gzipped() : bytes.plain());
    MHD_Response *reply = MHD_create_response_from_buffer_with_free_callback_cls(
            size_t(body->size()), const_cast<char *>(body->constData()),
            [](void *page) { delete static_cast<QByteArray *>(page); }, body);
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, page.contentType.constData());
    if (page.compressible)
        MHD_add_response_header(reply, MHD_HTTP_HEADER_VARY, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    if (gzip)
        MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    for (const auto &[name, value] : page.headers)
        MHD_add_response_header(reply, name.constData(), value.constData());
    return queue(mhd, MHD_HTTP_OK, reply);
}

int HttpServer::suspend(MHD_Connection *mhd, Connection *connection, quint64 key)
{
    connection->waitKey = key;
    m_waiting.insert(key, mhd);
    MHD_suspend_connection(mhd);
    return Later;
}

void HttpServer::resume(quint64 key)
{
    MHD_Connection *mhd = m_waiting.take(key);
    if (!mhd)
        return;
    HttpCallbacks::state(mhd)->waitKey = 0;
    MHD_resume_connection(mhd);
    // libmicrohttpd takes it up when run next, and calls answer() again.
    m_runTimer.start(0);
}

void HttpServer::pageWritten(quint64 key, const PageBytes &bytes)
{
    if (MHD_Connection *mhd = m_waiting.value(key)) {
        HttpCallbacks::state(mhd)->request.page = bytes;
        resume(key);
    }
}

void HttpServer::passwordChecked(quint64 key, PasswordCheck::Verdict verdict)
{
    if (verdict == PasswordCheck::Verdict::Refused)
        m_counters->passwordFailed();
    if (MHD_Connection *mhd = m_waiting.value(key)) {
        HttpCallbacks::state(mhd)->request.verdict = verdict;
        resume(key);
    }
}

void HttpServer::completed(MHD_Connection *mhd, bool cleanly)
{
    Connection *connection = HttpCallbacks::state(mhd);
    finishAnswer(connection);
    // The page's bytes are let go of with the answer.
    connection->request = {};
    // Kept alive, it has until then to bring the next request.
    if (cleanly) {
        connection->deadline = HttpCounters::Deadline::Idle;
        m_deadlines.arm(connection, m_limits.idleTimeoutMs);
    }
}

void HttpServer::finishAnswer(Connection *connection)
{
    if (!connection->answering)
        return;
    connection->answering = false;
    --m_answering;
    m_counters->setInFlight(m_answering);
    const auto peer = m_answeringByPeer.find(connection->peer);
    if (--*peer == 0)
        m_answeringByPeer.erase(peer);
}

bool HttpServer::clientCertificateAccepted(MHD_Connection *mhd, Connection *connection)
{
    if (connection->certificateAccepted)
        return true;
    using Auth = WebConfig::ClientAuth;
    const Auth auth = m_config.tls ? m_config.tls->clientAuth : Auth::NoClientCert;
    const bool required = auth == Auth::RequireAnyClientCert
                          || auth == Auth::RequireAndVerifyClientCert;
    const bool verified = auth == Auth::VerifyClientCertIfGiven
                          || auth == Auth::RequireAndVerifyClientCert;
    if (!required && !verified)
        return true;
    auto session = static_cast<gnutls_session_t>(
            MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_GNUTLS_SESSION)->tls_session);
    unsigned int count = 0;
    if (!gnutls_certificate_get_peers(session, &count) || count == 0)
        return !required;
    unsigned int status = 0;
    connection->certificateAccepted = !verified
                                      || (gnutls_certificate_verify_peers2(session, &status)
                                                  == GNUTLS_E_SUCCESS
                                          && status == 0);
    const QSet<QString> &names = m_config.tls->clientNames;
    if (connection->certificateAccepted && !names.isEmpty()) {
        const gnutls_datum_t *chain = gnutls_certificate_get_peers(session, &count);
        connection->certificateAccepted
                = certificateNamesOneOf(QByteArray::fromRawData(reinterpret_cast<const char *>(
                                                                        chain[0].data),
                                                                qsizetype(chain[0].size)),
                                        names);
        static const char kind = 0;
        if (!connection->certificateAccepted)
            m_log->write(&kind, "talvex-exporter: HTTP: a client certificate names none of "
                                "client_allowed_sans; connection closed");
    }
    return connection->certificateAccepted;
}

std::optional<PasswordCheck::Verdict> HttpServer::passwordVerdict(MHD_Connection *mhd, quint64 key)
{
    if (!m_passwords)
        return PasswordCheck::Verdict::Accepted;
    char *password = nullptr;
    char *user = MHD_basic_auth_get_username_password(mhd, &password);
    std::optional<PasswordCheck::Verdict> verdict = PasswordCheck::Verdict::Refused;
    if (user && password) {
        verdict = m_passwords->check(user, password,
                                     [server = QPointer<HttpServer>(this),
                                      key](PasswordCheck::Verdict checked) {
                                         if (server)
                                             server->passwordChecked(key, checked);
                                     });
    }
    MHD_free(user);
    MHD_free(password);
    return verdict;
}
