#include "connectionacceptor.h"

#include <QNetworkProxy>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

// At most this many connections are taken from the queue in one go, so that a flood of
// them does not hold up the event loop.
constexpr int BatchSize = 64;

enum class Failure { None, Empty, Passing, Lasting };

struct Accepted
{
    qintptr descriptor = -1;
    sockaddr_storage peer {};
    int length = 0;
    Failure failure = Failure::None;
    QString reason;
    bool outOfDescriptors = false;
};

// A socket of every IPv4 and IPv6 address shows a peer of IPv4 as ::ffff:a.b.c.d, one of
// IPv4 alone as a.b.c.d. Told the one way everywhere, a peer is one peer to the caps,
// whichever of the addresses served it reaches.
void unmapIpv4(Accepted &accepted)
{
    if (accepted.peer.ss_family != AF_INET6)
        return;
    sockaddr_in6 mapped;
    std::memcpy(&mapped, &accepted.peer, sizeof mapped);
    static constexpr unsigned char Prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    const auto *bytes = reinterpret_cast<const unsigned char *>(&mapped.sin6_addr);
    if (std::memcmp(bytes, Prefix, sizeof Prefix) != 0)
        return;
    sockaddr_in plain {};
    plain.sin_family = AF_INET;
    plain.sin_port = mapped.sin6_port;
    std::memcpy(&plain.sin_addr, bytes + sizeof Prefix, sizeof plain.sin_addr);
    accepted.peer = {};
    std::memcpy(&accepted.peer, &plain, sizeof plain);
    accepted.length = int(sizeof plain);
}

Accepted acceptOne(qintptr listening)
{
    Accepted accepted;
#ifdef Q_OS_WIN
    int length = sizeof accepted.peer;
    const SOCKET socket = ::accept(SOCKET(listening), reinterpret_cast<sockaddr *>(&accepted.peer),
                                   &length);
    if (socket == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        accepted.failure = error == WSAEWOULDBLOCK                       ? Failure::Empty
                           : error == WSAECONNRESET || error == WSAEINTR ? Failure::Passing
                                                                         : Failure::Lasting;
        accepted.reason = QStringLiteral("error %1").arg(error);
        accepted.outOfDescriptors = error == WSAEMFILE || error == WSAENOBUFS;
        return accepted;
    }
    accepted.descriptor = qintptr(socket);
    accepted.length = length;
#else
    socklen_t length = sizeof accepted.peer;
#ifdef Q_OS_LINUX
    const int socket = ::accept4(int(listening), reinterpret_cast<sockaddr *>(&accepted.peer),
                                 &length, SOCK_CLOEXEC);
#else
    const int socket = ::accept(int(listening), reinterpret_cast<sockaddr *>(&accepted.peer),
                                &length);
#endif
    if (socket < 0) {
        const int error = errno;
        accepted.failure = error == EAGAIN || error == EWOULDBLOCK ? Failure::Empty
                           : error == ECONNABORTED || error == EINTR || error == EPROTO
                                   ? Failure::Passing
                                   : Failure::Lasting;
        accepted.reason = QString::fromLocal8Bit(std::strerror(error));
        accepted.outOfDescriptors = error == EMFILE || error == ENFILE;
        return accepted;
    }
    accepted.descriptor = socket;
    accepted.length = int(length);
#endif
    unmapIpv4(accepted);
    return accepted;
}

} // namespace

ConnectionAcceptor::ConnectionAcceptor(Handover handover, std::function<void()> outOfDescriptors,
                                       QObject *parent)
    : QObject(parent), m_handover(std::move(handover)),
      m_outOfDescriptors(std::move(outOfDescriptors))
{
    // A server is no client of a proxy; asking the system for one would start a lookup.
    m_server.setProxy(QNetworkProxy::NoProxy);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ConnectionAcceptor::resume);
}

bool ConnectionAcceptor::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
    watch();
    return true;
}

bool ConnectionAcceptor::adopt(qintptr listening)
{
    if (!m_server.setSocketDescriptor(listening))
        return false;
    watch();
    return true;
}

void ConnectionAcceptor::watch()
{
    m_server.pauseAccepting();
    m_waiting = new QSocketNotifier(m_server.socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_waiting, &QSocketNotifier::activated, this, &ConnectionAcceptor::acceptWaiting);
}

void ConnectionAcceptor::acceptWaiting()
{
    for (int i = 0; i < BatchSize; ++i) {
        const Accepted accepted = acceptOne(m_server.socketDescriptor());
        switch (accepted.failure) {
        case Failure::None:
            if (std::exchange(m_failing, false))
                std::fprintf(stderr, "talvex-exporter: accepting HTTP connections again\n");
            m_handover(accepted.descriptor, reinterpret_cast<const sockaddr *>(&accepted.peer),
                       accepted.length);
            break;
        case Failure::Empty:
            return;
        case Failure::Passing:
            break;
        case Failure::Lasting:
            pause(accepted.reason, accepted.outOfDescriptors);
            return;
        }
    }
}

void ConnectionAcceptor::pause(const QString &reason, bool outOfDescriptors)
{
    // The connections wait in the listen queue meanwhile. Out of descriptors, accepting
    // fails until some are closed; trying at once would only try again and again.
    m_waiting->setEnabled(false);
    m_retry.start(RetryMs);
    if (std::exchange(m_failing, true))
        return;
    std::fprintf(stderr,
                 "talvex-exporter: cannot accept HTTP connections: %s; trying again every %d "
                 "ms\n",
                 qUtf8Printable(reason), RetryMs);
    // Told once a pause, as the line is.
    if (outOfDescriptors && m_outOfDescriptors)
        m_outOfDescriptors();
}

void ConnectionAcceptor::resume()
{
    m_waiting->setEnabled(true);
    acceptWaiting();
}
