#pragma once

#include "freshpage.h"
#include "httppage.h"
#include "workerthread.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// A page written for the query arguments of each request, on a thread of its own, by
// the rule of FreshPage (Freshness): all its answers together take one page's share of
// time, so that a stream of different queries costs no more than one page asked for
// over and over. A writing the share does not allow yet waits for it, unless an older
// answer to the same query is at hand, which is then given. Requests for an answer being
// written, or due, wait for that one. Only the answers of the last few queries are kept
// (CachedAnswers), and given again while they hold all their query must see.
class QueriedPage : public QueriedSource
{
public:
    // What a request's arguments ask for: `key`, equal for arguments that ask for the same
    // answer, and `write`, which writes it on the page's thread.
    struct Answer
    {
        QByteArray key;
        std::function<QByteArray()> write;
    };
    // An answer, or why the arguments are refused.
    using Parse = std::function<std::variant<Answer, QByteArray>(const QueryArguments &)>;

    static constexpr int CachedAnswers = 8;

    // `changes`, asked on the HTTP thread, grows with every change of what the answers show.
    QueriedPage(const QByteArray &name, Parse parse, std::function<quint64()> changes,
                FreshPage::WritingDone done = {});
    ~QueriedPage() override;

    std::optional<QByteArray> refusal(const QueryArguments &query) const override;
    std::optional<PageBytes> fetch(const QueryArguments &query, bool gzip,
                                   PageSource::Ready ready) override;

private:
    struct Kept
    {
        QByteArray key;
        PageBytes bytes;
        quint64 changes;
        QElapsedTimer started;
    };
    struct Due
    {
        Answer answer;
        bool gzip;
        std::vector<PageSource::Ready> waiting;
    };
    struct Writing
    {
        Due due;
        quint64 changes;
        QElapsedTimer started;
    };

    std::list<Kept>::iterator kept(const QByteArray &key);
    Due *due(const QByteArray &key);
    void startNext();
    void finished(const PageBytes &bytes, qint64 writeNs, std::optional<qint64> gzipNs);
    void keep(Kept answer);

    Parse m_parse;
    std::function<quint64()> m_changes;
    WritingShare m_share;
    // The most recently asked for first.
    std::list<Kept> m_kept;
    // Each with a request waiting for it: as many at most as the HTTP side answers at once.
    std::deque<Due> m_due;
    std::optional<Writing> m_writing;
    // Starts the next writing once the share allows it.
    QTimer m_shareTimer;
    // Last, so that it goes first: no job of it runs once the rest is gone.
    std::unique_ptr<WorkerThread> m_worker;
};
