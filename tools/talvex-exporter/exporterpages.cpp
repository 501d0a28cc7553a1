#include "exporterpages.h"

#include "exporter.h"
#include "exposition.h"

namespace {

QByteArray landingPage()
{
    return QByteArrayLiteral(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
            "<title>Talvex exporter</title></head>\n<body>\n<h1>Talvex exporter</h1>\n"
            "<p>The routers' status, for Prometheus: <a href=\"/metrics\">/metrics</a></p>\n"
            "</body>\n</html>\n");
}

} // namespace

HttpPages exporterPages(Exporter &exporter)
{
    return {
        { "/metrics",
          { Exposition::ContentType, {}, [&exporter] { return exporter.metricsPage(); } } },
        { "/", { "text/html; charset=utf-8", {}, landingPage } },
    };
}
