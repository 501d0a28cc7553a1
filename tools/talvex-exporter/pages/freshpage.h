#pragma once

#include "httppage.h"
#include "timeshare.h"
#include "workerthread.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// When a dynamic page is written again. The rule, in one place:
// - A page is written again when what it shows has changed since its last writing began
//   (what counts as a change is the page's own: see exporterPages()), and then for the
//   request that finds it so: that request gets a page that holds everything that
//   arrived before it.
// - Writing and compressing one page takes at most a ShareDivisor-th of one core (a
//   quarter, as bcrypt's checks have), with ReserveMs in reserve for a burst. A request
//   that would take more gets the page as last written instead, which that makes at most
//   ShareDivisor writings' time old, plus the one it waits for.
// - Beside the routers, a page shows the time and the exporter's own figures (processor
//   time, memory, descriptors), which change with no datagram: a page ClockMs old is
//   written again as if something had changed.
namespace Freshness {
inline constexpr int ShareDivisor = 4;
inline constexpr qint64 ReserveMs = 250;
inline constexpr qint64 ClockMs = 1000;
} // namespace Freshness

// What a page's thread hands back of a writing: the bytes, how long writing them took, and
// compressing them where that was asked for.
using PageWritten
        = std::function<void(const PageBytes &bytes, qint64 writeNs, std::optional<qint64> gzipNs)>;

// The job that writes a page on its thread, and compresses it where `gzip`; `written`
// then runs on the thread that posted the job.
WorkerThread::Job pageWriting(std::function<QByteArray()> write, bool gzip, PageWritten written);

// A page's share of time by the rule above, which each of its writings spends, and tells
// on where that is asked for.
class WritingShare
{
public:
    // Told on the HTTP thread of each writing: how long writing the page took, and
    // compressing it where it was.
    using Done = std::function<void(qint64 writeNs, std::optional<qint64> gzipNs)>;

    explicit WritingShare(Done done) : m_done(std::move(done)) {}

    // Whether a writing may start now, or, `afterTheOneUnderWay`, right after it.
    bool allows(bool afterTheOneUnderWay = false)
    {
        return m_share.allows(afterTheOneUnderWay ? m_lastTookNs : 0);
    }
    void spend(qint64 writeNs, std::optional<qint64> gzipNs);
    qint64 lastTookNs() const { return m_lastTookNs; }

private:
    Done m_done;
    TimeShare m_share { Freshness::ShareDivisor, Freshness::ReserveMs * 1000000 };
    qint64 m_lastTookNs = 0;
};

// A dynamic page, written, and compressed for clients that take gzip, on a thread of its
// own: the thread that serves HTTP only asks for it (fetch()) and sends it. Requests that
// come while a writing that holds all they must see is under way wait for that one: any
// number of them cost one writing. Every page has a share of time of its own, so that a
// peer asking for one page over and over makes no other page older.
class FreshPage : public PageSource
{
public:
    using WritingDone = WritingShare::Done;

    // `write` runs on the page's own thread, named `name`; `changes`, asked on the HTTP
    // thread, grows with every change of what the page shows.
    FreshPage(const QByteArray &name, std::function<QByteArray()> write,
              std::function<quint64()> changes, WritingDone done = {});
    ~FreshPage() override;

    std::optional<PageBytes> fetch(bool gzip, Ready ready) override;

private:
    struct Writing
    {
        quint64 changes;
        bool gzip;
        QElapsedTimer started;
        std::vector<Ready> waiting;
    };
    struct Copy
    {
        PageBytes bytes;
        quint64 changes;
        QElapsedTimer started;
    };

    bool holdsAll(const Copy &written, quint64 changes, bool gzip) const;
    void waitForNext(Ready ready, bool gzip);
    void startWriting();
    void finished(const PageBytes &bytes, qint64 writeNs, std::optional<qint64> gzipNs);

    std::function<QByteArray()> m_write;
    std::function<quint64()> m_changes;
    WritingShare m_share;
    // Once a client has asked for the gzip form, every writing makes it.
    bool m_gzipWanted = false;
    std::optional<Copy> m_written;
    std::optional<Writing> m_writing;
    // For the writing after the one under way.
    std::vector<Ready> m_waitingForNext;
    bool m_nextMustGzip = false;
    // Last, so that it goes first: no job of it runs once the rest is gone.
    std::unique_ptr<WorkerThread> m_worker;
};
