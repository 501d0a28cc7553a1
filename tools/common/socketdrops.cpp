#include "socketdrops.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

std::optional<qint64> systemDropCount(qintptr socketDescriptor)
{
#ifdef Q_OS_LINUX
    // The kernel lists every UDP socket of this network namespace with the socket's inode
    // and, in the last column, its drop counter.
    constexpr int InodeColumn = 9;
    constexpr int DropsColumn = 12;
    struct stat info = {};
    if (::fstat(int(socketDescriptor), &info) != 0)
        return std::nullopt;
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray inode = QByteArray::number(quint64(info.st_ino));
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > DropsColumn && fields[InodeColumn] == inode)
            return fields[DropsColumn].toLongLong();
    }
    return std::nullopt;
#else
    Q_UNUSED(socketDescriptor);
    return std::nullopt;
#endif
}
