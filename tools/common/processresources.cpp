#include "processresources.h"

#include <QByteArray>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <dirent.h>
#endif

std::optional<qint64> openFileDescriptors()
{
#ifdef Q_OS_LINUX
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return std::nullopt;
    // The folder being read is one more descriptor, and the listing shows it.
    const QByteArray reading = QByteArray::number(::dirfd(folder));
    qint64 open = 0;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.' && reading != entry->d_name)
            ++open;
    }
    ::closedir(folder);
    return open;
#else
    return std::nullopt;
#endif
}

std::optional<qint64> maxFileDescriptors()
{
#ifdef Q_OS_UNIX
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return qint64(limit.rlim_cur);
#else
    return std::nullopt;
#endif
}

std::optional<qint64> cpuMilliseconds()
{
#ifdef Q_OS_UNIX
    rusage usage = {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    auto milliseconds = [](const timeval &time) {
        return qint64(time.tv_sec) * 1000 + time.tv_usec / 1000;
    };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
#else
    return std::nullopt;
#endif
}
