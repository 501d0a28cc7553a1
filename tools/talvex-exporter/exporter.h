#pragma once

#include "httpcounters.h"
#include "pagestats.h"
#include "reception.h"

#include <QByteArray>

#include <memory>

struct ExporterOptions;
struct PageStamp;
struct RoutersQuery;

// The exporter's parts wired together: the reception on a thread of its own, and the
// pages, written from the reception's snapshots on whatever thread asks for them.
class Exporter
{
public:
    explicit Exporter(const ExporterOptions &options);

    // Receives from now on, or false with errorString().
    bool listen(int receiveQueueBytes) { return m_reception.start(receiveQueueBytes); }
    QString errorString() const { return m_reception.errorString(); }
    // Whether it receives, from the moment its reception's thread runs.
    bool receiving() const { return m_reception.receiving(); }
    std::optional<qint64> grantedReceiveQueueBytes() const
    {
        return m_reception.grantedReceiveQueueBytes();
    }

    // From any thread; see Reception::changes().
    quint64 changes() const { return m_reception.changes(); }

    // What the HTTP side counts, and the pages' writings, shown on the metrics page.
    const std::shared_ptr<HttpCounters> &httpCounters() const { return m_httpCounters; }
    const std::shared_ptr<PageStats> &pageStats() const { return m_pageStats; }

    // Each from any thread, and from several at once.
    QByteArray metricsPage() const;
    QByteArray routersPage() const;
    QByteArray routersJson() const;
    QByteArray routersAnswer(const RoutersQuery &query) const;

private:
    static PageStamp pageStamp();

    ReceptionThread m_reception;
    qint64 m_startMs;
    std::shared_ptr<HttpCounters> m_httpCounters = std::make_shared<HttpCounters>();
    std::shared_ptr<PageStats> m_pageStats = std::make_shared<PageStats>();
};
