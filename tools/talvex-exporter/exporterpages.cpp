#include "exporterpages.h"

#include "exporter.h"
#include "exposition.h"
#include "freshpage.h"
#include "queriedpage.h"
#include "routersquery.h"
#include "routerssite.h"

HttpPages exporterPages(const Exporter &exporter)
{
    // Each on a thread of its own, named for `top -H`, its writings counted under its path.
    // /metrics shows the HTTP side's own counts too: what changes it includes them, but for
    // its own answers and writings, so that a scrape alone does not make it old and
    // scraping it back to back costs a writing a second.
    const auto counted = [&exporter](const QByteArray &path) {
        return [stats = exporter.pageStats(), path](qint64 writeNs, std::optional<qint64> gzipNs) {
            stats->written(path, writeNs, gzipNs);
        };
    };
    const auto fresh = [&exporter, &counted](const QByteArray &path, const QByteArray &thread,
                                             QByteArray (Exporter::*write)() const,
                                             std::function<quint64()> changes) {
        exporter.pageStats()->add(path);
        return std::make_shared<FreshPage>(
                thread, [&exporter, write] { return (exporter.*write)(); }, std::move(changes),
                counted(path));
    };
    const auto routers = [&exporter] { return exporter.changes(); };
    const auto everything = [&exporter] {
        return exporter.changes() + exporter.httpCounters()->changesBesides("/metrics")
               + exporter.pageStats()->changesBesides("/metrics");
    };
    // /api/routers without arguments is the whole document, one page; its queries are
    // written each for itself, on one thread and within one share of time for them all.
    const auto parseQuery = [&exporter](const QueryArguments &arguments)
            -> std::variant<QueriedPage::Answer, QByteArray> {
        std::variant<RoutersQuery, QByteArray> parsed = parseRoutersQuery(arguments);
        if (const QByteArray *reason = std::get_if<QByteArray>(&parsed))
            return *reason;
        const RoutersQuery query = std::get<RoutersQuery>(parsed);
        return QueriedPage::Answer { query.key(),
                                     [&exporter, query] { return exporter.routersAnswer(query); } };
    };
    HttpPages pages = routersSite(fresh("/", "page /", &Exporter::routersPage, routers),
                                  fresh("/api/routers", "page /api", &Exporter::routersJson,
                                        routers),
                                  std::make_shared<QueriedPage>("page /api?", parseQuery, routers,
                                                                counted("/api/routers")));
    pages.insert({ "/metrics",
                   { Exposition::ContentType,
                     {},
                     fresh("/metrics", "page /metrics", &Exporter::metricsPage, everything) } });
    // For load balancers and orchestrators, as Prometheus's servers answer them: alive as
    // long as it answers at all, ready once it receives (it serves HTTP, or nothing would
    // answer). Behind TLS and passwords like every path.
    HttpPage healthy("text/plain; charset=utf-8", {}, unchanging("OK\n"));
    healthy.compressible = false;
    HttpPage ready = healthy;
    ready.unavailable = [&exporter]() -> const char * {
        return exporter.receiving()
                       ? nullptr
                       : "503 service unavailable: not receiving on the UDP port yet\n";
    };
    pages.insert({ "/-/healthy", std::move(healthy) });
    pages.insert({ "/-/ready", std::move(ready) });
    return pages;
}
