#include "throttledlog.h"

#include <cstdio>

ThrottledLog::ThrottledLog()
{
    m_clock.start();
}

void ThrottledLog::write(const void *kind, const QByteArray &line)
{
    const qint64 now = m_clock.elapsed();
    const auto found = m_kinds.find(kind);
    if (found != m_kinds.end() && now - found->lastMs < IntervalMs) {
        ++found->suppressed;
        return;
    }
    const qint64 suppressed = found == m_kinds.end() ? 0 : found->suppressed;
    m_kinds.insert(kind, { now, 0 });
    if (suppressed > 0)
        std::fprintf(stderr, "%s (%lld more like it in the last minute)\n", line.constData(),
                     static_cast<long long>(suppressed));
    else
        std::fprintf(stderr, "%s\n", line.constData());
}
