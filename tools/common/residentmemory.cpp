#include "residentmemory.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

std::optional<qint64> residentMemoryBytes(qint64 pid)
{
#ifdef Q_OS_LINUX
    const QString process = pid > 0 ? QString::number(pid) : QStringLiteral("self");
    QFile statm(QStringLiteral("/proc/%1/statm").arg(process));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The second field counts resident pages.
    bool ok = false;
    const qint64 pages = statm.readAll().split(' ').value(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return pages * ::sysconf(_SC_PAGESIZE);
#else
    Q_UNUSED(pid)
    return std::nullopt;
#endif
}
