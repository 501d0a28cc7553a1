#include "systemdsockets.h"

#ifdef Q_OS_LINUX

#include <QHostAddress>

#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The first descriptor that systemd passes on, after the standard streams.
constexpr int FirstDescriptor = 3;

// Where `descriptor` listens, if it is a TCP socket listening on IPv4 or IPv6.
std::optional<ToolCommandLine::Endpoint> listeningTcp(int descriptor)
{
    int type = 0;
    int listening = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return std::nullopt;
    length = sizeof listening;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
        return std::nullopt;
    sockaddr_storage address {};
    length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        return std::nullopt;
    const QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    const quint16 port = address.ss_family == AF_INET
                                 ? ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port)
                                 : ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return ToolCommandLine::Endpoint { host, port };
}

} // namespace

std::variant<QList<SystemdSocket>, QString> takeSystemdSockets()
{
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray count = qgetenv("LISTEN_FDS");
    for (const char *name : { "LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES" })
        ::unsetenv(name);
    if (count.isEmpty())
        return QStringLiteral("systemd passed no socket: LISTEN_FDS is not set (is the "
                              "exporter started by its .socket unit?)");
    bool pidRead = false;
    if (pid.toLongLong(&pidRead) != ::getpid() || !pidRead)
        return QStringLiteral("the sockets are not for this process: LISTEN_PID is '%1', not "
                              "%2")
                .arg(QString::fromLocal8Bit(pid))
                .arg(::getpid());
    bool countRead = false;
    const int sockets = count.toInt(&countRead);
    if (!countRead || sockets < 1)
        return QStringLiteral("systemd passed no socket: LISTEN_FDS is '%1'")
                .arg(QString::fromLocal8Bit(count));
    QList<SystemdSocket> taken;
    for (int descriptor = FirstDescriptor; descriptor < FirstDescriptor + sockets; ++descriptor) {
        const auto endpoint = listeningTcp(descriptor);
        if (!endpoint)
            return QStringLiteral("descriptor %1 from systemd is no TCP socket listening on "
                                  "IPv4 or IPv6")
                    .arg(descriptor);
        // Kept from the programs that the exporter might start, as its own sockets are.
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        taken.append({ descriptor, *endpoint });
    }
    return taken;
}

#endif
