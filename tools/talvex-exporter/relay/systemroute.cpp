#include "systemroute.h"

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Asks through `probe`, a UDP socket of no address of its own, and leaves it so.
SystemRoute routeThrough(int probe, const QHostAddress &destination, quint16 port)
{
    // Connecting a UDP socket only looks up the route. Without SO_BROADCAST, which a new
    // socket lacks, the system refuses a broadcast route; for one that stays here, it
    // picks the destination itself or a loopback address as the source.
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(destination.toIPv4Address());
    SystemRoute route { SystemRoute::NoRoute, {} };
    if (::connect(probe, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        if (errno == EACCES)
            route.kind = SystemRoute::Broadcast;
        return route;
    }
    sockaddr_in from = {};
    socklen_t size = sizeof from;
    if (::getsockname(probe, reinterpret_cast<sockaddr *>(&from), &size) == 0) {
        route.source = QHostAddress(ntohl(from.sin_addr.s_addr));
        route.kind = route.source == destination || route.source.isLoopback()
                             ? SystemRoute::ThisMachine
                             : SystemRoute::Elsewhere;
    }
    // Connecting again would keep the source that the first route chose; dissolving the
    // connection also gives back the port that it took.
    sockaddr unspecified = {};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(probe, &unspecified, sizeof unspecified);
    return route;
}
#endif

} // namespace

SystemRoute systemRoute(const QHostAddress &destination, quint16 port)
{
#ifdef Q_OS_UNIX
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return {};
    const SystemRoute route = routeThrough(probe, destination, port);
    ::close(probe);
    return route;
#else
    Q_UNUSED(destination)
    Q_UNUSED(port)
    return {};
#endif
}

bool staysOnThisMachine(const QHostAddress &destination, const SystemRoute &route)
{
    if (route.kind != SystemRoute::NotAsked)
        return route.kind == SystemRoute::ThisMachine;
    return destination.isLoopback() || destination == QHostAddress(QHostAddress::AnyIPv4);
}

OwnAddresses::OwnAddresses()
{
    m_clock.start();
}

OwnAddresses::~OwnAddresses()
{
#ifdef Q_OS_UNIX
    if (m_probe >= 0)
        ::close(m_probe);
#endif
}

bool OwnAddresses::contains(const QHostAddress &address)
{
    if (address.isLoopback())
        return true;
    const quint32 key = address.toIPv4Address();
    const qint64 nowMs = m_clock.elapsed();
    const auto known = m_answers.constFind(key);
    if (known != m_answers.cend() && nowMs - known->askedMs < KeepMs)
        return known->own;
    const std::optional<bool> own = ask(address);
    if (!own)
        return true;
    // Forged senders could fill any table; starting afresh costs each sender that
    // counts one more question.
    if (known == m_answers.cend() && m_answers.size() >= MaxAnswers)
        m_answers.clear();
    m_answers.insert(key, Answer { *own, nowMs });
    return *own;
}

void OwnAddresses::prepare()
{
#ifdef Q_OS_UNIX
    if (m_probe < 0)
        m_probe = ::socket(AF_INET, SOCK_DGRAM, 0);
#endif
}

std::optional<bool> OwnAddresses::ask(const QHostAddress &address)
{
#ifdef Q_OS_UNIX
    prepare();
    if (m_probe < 0)
        return std::nullopt;
    ++m_asked;
    // The port plays no part in finding the route.
    constexpr quint16 AnyPort = 9;
    return routeThrough(m_probe, address, AnyPort).source == address;
#else
    Q_UNUSED(address)
    return false;
#endif
}
