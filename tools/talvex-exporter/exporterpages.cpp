#include "exporterpages.h"

#include "exporter.h"
#include "exposition.h"
#include "reusedpage.h"
#include "routerssite.h"

HttpPages exporterPages(const Exporter &exporter)
{
    HttpPages pages = routersSite(reusedFor(PageReuseMs,
                                            [&exporter] { return exporter.routersPage(); }),
                                  reusedFor(PageReuseMs,
                                            [&exporter] { return exporter.routersJson(); }));
    pages.insert({ "/metrics", { Exposition::ContentType, {}, reusedFor(PageReuseMs, [&exporter] {
                                     return exporter.metricsPage();
                                 }) } });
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
