#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <map>
#include <mutex>
#include <optional>

// How long something took, in the buckets of a Prometheus histogram: from a tenth of a
// millisecond, a small page's writing, to a second, beyond the largest page's.
struct DurationHistogram
{
    static constexpr std::array<double, 13> BoundsSeconds = {
        0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1
    };

    void add(qint64 nanoseconds);

    // Observations at most each bound, each counted once (not yet cumulative), and those
    // beyond the last.
    std::array<quint64, BoundsSeconds.size() + 1> counts {};
    quint64 count = 0;
    double sumSeconds = 0;
};

// The dynamic pages' writings and compressions, and how long each took: recorded on the
// HTTP thread as each writing is done, read from any thread under a lock of its own.
class PageStats
{
public:
    struct Page
    {
        quint64 writings = 0;
        quint64 compressions = 0;
        DurationHistogram writing;
        DurationHistogram compressing;
    };
    // By the page's path.
    using Figures = std::map<QByteArray, Page>;

    // `path` is shown from now on, before its first writing.
    void add(const QByteArray &path);
    // A writing of `path` in `writeNs`, and its compression in `gzipNs` where it was made.
    void written(const QByteArray &path, qint64 writeNs, std::optional<qint64> gzipNs);

    Figures figures() const;
    // How many writings have been recorded, but those of `besides`.
    quint64 changesBesides(const QByteArray &besides) const;

private:
    mutable std::mutex m_lock;
    Figures m_pages;        // guarded by m_lock
    quint64 m_writings = 0; // guarded by m_lock
};
