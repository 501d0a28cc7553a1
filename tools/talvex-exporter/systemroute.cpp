#include "systemroute.h"

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

SystemRoute systemRoute(const QHostAddress &destination, quint16 port)
{
#ifdef Q_OS_UNIX
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return {};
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
    } else {
        sockaddr_in from = {};
        socklen_t size = sizeof from;
        if (::getsockname(probe, reinterpret_cast<sockaddr *>(&from), &size) == 0) {
            route.source = QHostAddress(ntohl(from.sin_addr.s_addr));
            route.kind = route.source == destination || route.source.isLoopback()
                    ? SystemRoute::ThisMachine
                    : SystemRoute::Elsewhere;
        }
    }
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
