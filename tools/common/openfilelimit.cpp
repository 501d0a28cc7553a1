#include "openfilelimit.h"

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

std::optional<qint64> openFileLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return qint64(limit.rlim_cur);
#else
    return std::nullopt;
#endif
}
