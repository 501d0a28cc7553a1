#include "nobroadcast.h"

#include <QUdpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif
#ifdef Q_OS_WIN
#include <winsock2.h>
#endif

void forbidBroadcasts(QUdpSocket &socket)
{
#if defined(Q_OS_UNIX) || defined(Q_OS_WIN)
    const int off = 0;
    ::setsockopt(socket.socketDescriptor(), SOL_SOCKET, SO_BROADCAST,
                 reinterpret_cast<const char *>(&off), sizeof off);
#else
    Q_UNUSED(socket)
#endif
}
