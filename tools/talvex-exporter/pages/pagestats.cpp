#include "pagestats.h"

#include <algorithm>

void DurationHistogram::add(qint64 nanoseconds)
{
    const double seconds = double(nanoseconds) / 1e9;
    const auto bound = std::lower_bound(BoundsSeconds.cbegin(), BoundsSeconds.cend(), seconds);
    ++counts[size_t(bound - BoundsSeconds.cbegin())];
    ++count;
    sumSeconds += seconds;
}

void PageStats::add(const QByteArray &path)
{
    std::lock_guard lock(m_lock);
    m_pages.try_emplace(path);
}

void PageStats::written(const QByteArray &path, qint64 writeNs, std::optional<qint64> gzipNs)
{
    std::lock_guard lock(m_lock);
    Page &page = m_pages[path];
    ++m_writings;
    ++page.writings;
    page.writing.add(writeNs);
    if (gzipNs) {
        ++page.compressions;
        page.compressing.add(*gzipNs);
    }
}

PageStats::Figures PageStats::figures() const
{
    std::lock_guard lock(m_lock);
    return m_pages;
}

quint64 PageStats::changesBesides(const QByteArray &besides) const
{
    std::lock_guard lock(m_lock);
    const auto own = m_pages.find(besides);
    return m_writings - (own == m_pages.end() ? 0 : own->second.writings);
}
