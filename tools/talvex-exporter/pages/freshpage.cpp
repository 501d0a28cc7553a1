#include "freshpage.h"

#include <utility>

WorkerThread::Job pageWriting(std::function<QByteArray()> write, bool gzip, PageWritten written)
{
    return [write = std::move(write), gzip, written = std::move(written)]() -> WorkerThread::Result {
        QElapsedTimer took;
        took.start();
        QByteArray plain = write();
        const qint64 writeNs = took.nsecsElapsed();
        if (!gzip) {
            return [written, bytes = PageBytes(std::move(plain)), writeNs] {
                written(bytes, writeNs, std::nullopt);
            };
        }
        QByteArray gzipped = gzipCompressed(plain);
        const qint64 gzipNs = took.nsecsElapsed() - writeNs;
        return [written, bytes = PageBytes(std::move(plain), std::move(gzipped)), writeNs, gzipNs] {
            written(bytes, writeNs, gzipNs);
        };
    };
}

void WritingShare::spend(qint64 writeNs, std::optional<qint64> gzipNs)
{
    m_lastTookNs = writeNs + gzipNs.value_or(0);
    m_share.spend(m_lastTookNs);
    if (m_done)
        m_done(writeNs, gzipNs);
}

FreshPage::FreshPage(const QByteArray &name, std::function<QByteArray()> write,
                     std::function<quint64()> changes, WritingDone done)
    : m_write(std::move(write)), m_changes(std::move(changes)), m_share(std::move(done)),
      m_worker(std::make_unique<WorkerThread>(name))
{}

FreshPage::~FreshPage() = default;

std::optional<PageBytes> FreshPage::fetch(bool gzip, Ready ready)
{
    m_gzipWanted = m_gzipWanted || gzip;
    const quint64 changes = m_changes();
    if (m_written && holdsAll(*m_written, changes, gzip))
        return m_written->bytes;
    // Nothing has changed since the writing under way began.
    if (m_writing && m_writing->changes == changes && (m_writing->gzip || !gzip)) {
        m_writing->waiting.push_back(std::move(ready));
        return std::nullopt;
    }
    const bool lacking = !m_written || (gzip && !m_written->bytes.hasGzip());
    // Written anew for it, at once or right after the writing under way, if the share
    // allows that much.
    if (lacking || m_share.allows(m_writing.has_value())) {
        waitForNext(std::move(ready), gzip);
        return std::nullopt;
    }
    return m_written->bytes;
}

bool FreshPage::holdsAll(const Copy &written, quint64 changes, bool gzip) const
{
    return written.changes == changes && !written.started.hasExpired(Freshness::ClockMs)
           && (written.bytes.hasGzip() || !gzip);
}

void FreshPage::waitForNext(Ready ready, bool gzip)
{
    m_waitingForNext.push_back(std::move(ready));
    m_nextMustGzip = m_nextMustGzip || gzip;
    if (!m_writing)
        startWriting();
}

void FreshPage::startWriting()
{
    Writing writing { m_changes(), m_gzipWanted, {}, std::exchange(m_waitingForNext, {}) };
    writing.started.start();
    m_nextMustGzip = false;
    m_worker->post(pageWriting(m_write, writing.gzip,
                               [this](const PageBytes &bytes, qint64 writeNs,
                                      std::optional<qint64> gzipNs) {
                                   finished(bytes, writeNs, gzipNs);
                               }));
    m_writing = std::move(writing);
}

void FreshPage::finished(const PageBytes &bytes, qint64 writeNs, std::optional<qint64> gzipNs)
{
    m_share.spend(writeNs, gzipNs);
    Writing done = std::move(*m_writing);
    m_writing.reset();
    m_written = Copy { bytes, done.changes, done.started };
    for (const Ready &ready : done.waiting)
        ready(bytes);
    if (m_waitingForNext.empty())
        return;
    // Those that came during the writing: a writing of their own, if the share still
    // allows it, or else these bytes, the newest there are.
    if (m_share.allows() || (m_nextMustGzip && !bytes.hasGzip())) {
        startWriting();
        return;
    }
    m_nextMustGzip = false;
    for (const Ready &ready : std::exchange(m_waitingForNext, {}))
        ready(bytes);
}
