#include "queriedpage.h"

#include <algorithm>
#include <utility>

QueriedPage::QueriedPage(const QByteArray &name, Parse parse, std::function<quint64()> changes,
                         FreshPage::WritingDone done)
    : m_parse(std::move(parse)), m_changes(std::move(changes)), m_share(std::move(done)),
      m_worker(std::make_unique<WorkerThread>(name))
{
    m_shareTimer.setSingleShot(true);
    QObject::connect(&m_shareTimer, &QTimer::timeout, [this] { startNext(); });
}

QueriedPage::~QueriedPage() = default;

std::optional<QByteArray> QueriedPage::refusal(const QueryArguments &query) const
{
    std::variant<Answer, QByteArray> parsed = m_parse(query);
    if (const QByteArray *reason = std::get_if<QByteArray>(&parsed))
        return *reason;
    return std::nullopt;
}

std::optional<PageBytes> QueriedPage::fetch(const QueryArguments &query, bool gzip,
                                            PageSource::Ready ready)
{
    Answer answer = std::get<Answer>(m_parse(query));
    const quint64 changes = m_changes();
    const auto found = kept(answer.key);
    const bool formAtHand = found != m_kept.end() && (found->bytes.hasGzip() || !gzip);
    if (formAtHand && found->changes == changes && !found->started.hasExpired(Freshness::ClockMs)) {
        m_kept.splice(m_kept.begin(), m_kept, found);
        return found->bytes;
    }
    if (m_writing && m_writing->due.answer.key == answer.key && m_writing->changes == changes
        && (m_writing->due.gzip || !gzip)) {
        m_writing->due.waiting.push_back(std::move(ready));
        return std::nullopt;
    }
    if (Due *waiting = due(answer.key)) {
        waiting->gzip = waiting->gzip || gzip;
        waiting->waiting.push_back(std::move(ready));
        return std::nullopt;
    }
    // Past its share, the query gets its older answer, as a page would.
    if (formAtHand && !m_share.allows(m_writing.has_value())) {
        m_kept.splice(m_kept.begin(), m_kept, found);
        return found->bytes;
    }
    m_due.push_back({ std::move(answer), gzip, {} });
    m_due.back().waiting.push_back(std::move(ready));
    startNext();
    return std::nullopt;
}

std::list<QueriedPage::Kept>::iterator QueriedPage::kept(const QByteArray &key)
{
    return std::find_if(m_kept.begin(), m_kept.end(),
                        [&key](const Kept &answer) { return answer.key == key; });
}

QueriedPage::Due *QueriedPage::due(const QByteArray &key)
{
    const auto found = std::find_if(m_due.begin(), m_due.end(),
                                    [&key](const Due &due) { return due.answer.key == key; });
    return found == m_due.end() ? nullptr : &*found;
}

void QueriedPage::startNext()
{
    if (m_writing || m_due.empty() || m_shareTimer.isActive())
        return;
    if (!m_share.allows()) {
        // Until the share has grown by about what the last writing took.
        const qint64 waitNs = m_share.lastTookNs() * Freshness::ShareDivisor;
        m_shareTimer.start(int(std::clamp<qint64>(waitNs / 1000000, 1, Freshness::ReserveMs)));
        return;
    }
    Writing writing { std::move(m_due.front()), m_changes(), {} };
    m_due.pop_front();
    writing.started.start();
    m_worker->post(pageWriting(writing.due.answer.write, writing.due.gzip,
                               [this](const PageBytes &bytes, qint64 writeNs,
                                      std::optional<qint64> gzipNs) {
                                   finished(bytes, writeNs, gzipNs);
                               }));
    m_writing = std::move(writing);
}

void QueriedPage::finished(const PageBytes &bytes, qint64 writeNs, std::optional<qint64> gzipNs)
{
    m_share.spend(writeNs, gzipNs);
    Writing done = std::move(*m_writing);
    m_writing.reset();
    keep({ done.due.answer.key, bytes, done.changes, done.started });
    for (const PageSource::Ready &ready : done.due.waiting)
        ready(bytes);
    startNext();
}

void QueriedPage::keep(Kept answer)
{
    const auto older = kept(answer.key);
    if (older != m_kept.end())
        m_kept.erase(older);
    m_kept.push_front(std::move(answer));
    if (m_kept.size() > size_t(CachedAnswers))
        m_kept.pop_back();
}
