#include "exporterpages.h"

#include "exporter.h"
#include "exposition.h"
#include "reusedpage.h"
#include "routerssite.h"

HttpPages exporterPages(const Exporter &exporter)
{
    HttpPages pages = routersSite(
            reusedFor(PageReuseMs, [&exporter] { return exporter.routersPage(); }),
            reusedFor(PageReuseMs, [&exporter] { return exporter.routersJson(); }));
    pages.insert({ "/metrics",
                   { Exposition::ContentType, {},
                     reusedFor(PageReuseMs, [&exporter] { return exporter.metricsPage(); }) } });
    return pages;
}
