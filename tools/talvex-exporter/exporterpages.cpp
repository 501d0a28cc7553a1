#include "exporterpages.h"

#include "exporter.h"
#include "exposition.h"
#include "routerssite.h"

HttpPages exporterPages(Exporter &exporter)
{
    HttpPages pages = routersSite([&exporter] { return exporter.routersPage(); },
                                  [&exporter] { return exporter.routersJson(); });
    pages.insert({ "/metrics",
                   { Exposition::ContentType, {}, [&exporter] { return exporter.metricsPage(); } } });
    return pages;
}
