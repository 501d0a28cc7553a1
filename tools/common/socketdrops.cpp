#include "socketdrops.h"

#ifdef Q_OS_LINUX
#include <linux/sock_diag.h>
#include <sys/socket.h>
#endif

std::optional<qint64> systemDropCount(qintptr socketDescriptor)
{
#ifdef Q_OS_LINUX
    // The socket's own memory figures, among them the counter that /proc/net/udp shows in
    // its last column; asking the socket costs the same however many others there are.
    quint32 meminfo[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof meminfo;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_MEMINFO, meminfo, &size) != 0
        || size <= SK_MEMINFO_DROPS * sizeof(quint32))
        return std::nullopt;
    return qint64(meminfo[SK_MEMINFO_DROPS]);
#else
    Q_UNUSED(socketDescriptor);
    return std::nullopt;
#endif
}
