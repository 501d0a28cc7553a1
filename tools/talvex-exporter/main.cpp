#include "exporter.h"
#include "exporteroptions.h"
#include "exporterpages.h"
#include "httpserver.h"
#include "quitsignals.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

QString httpAddress(const ToolCommandLine::Endpoint &endpoint)
{
    const QString host = endpoint.address.isNull() ? QStringLiteral("every address")
                                                   : endpoint.address.toString();
    return QStringLiteral("%1, TCP port %2").arg(host).arg(endpoint.port);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-exporter"));

    const auto parsed = parseExporterOptions(QCoreApplication::arguments());
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const ExporterOptions &options = std::get<ExporterOptions>(parsed);

    Exporter exporter(options);
    if (!exporter.listen(options.udpPort)) {
        std::fprintf(stderr, "talvex-exporter: cannot receive on UDP port %u: %s\n",
                     uint(options.udpPort), qUtf8Printable(exporter.errorString()));
        return 1;
    }
    HttpServer server(exporterPages(exporter), options.httpLimits);
    if (!server.listen(options.http)) {
        std::fprintf(stderr, "talvex-exporter: cannot serve HTTP on %s: %s\n",
                     qUtf8Printable(httpAddress(options.http)),
                     qUtf8Printable(server.errorString()));
        return 1;
    }
    QuitSignals quitSignals;

    std::fprintf(stderr, "talvex-exporter: receiving on UDP port %u, serving /metrics on %s\n",
                 uint(options.udpPort), qUtf8Printable(httpAddress(options.http)));
    return app.exec();
}
