#include "exporterpages.h"

#include "exporter.h"
#include "exposition.h"
#include "freshpage.h"
#include "routerssite.h"

HttpPages exporterPages(const Exporter &exporter)
{
    const auto fresh = [&exporter](const QByteArray &name, QByteArray (Exporter::*write)() const) {
        return std::make_shared<FreshPage>(
                name, [&exporter, write] { return (exporter.*write)(); },
                [&exporter] { return exporter.changes(); });
    };
    HttpPages pages = routersSite(fresh("page /", &Exporter::routersPage),
                                  fresh("page /api", &Exporter::routersJson));
    pages.insert(
            { "/metrics",
              { Exposition::ContentType, {}, fresh("page /metrics", &Exporter::metricsPage) } });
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
