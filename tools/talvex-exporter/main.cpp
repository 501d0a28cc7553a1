#include "exporter.h"
#include "exporteroptions.h"
#include "exporterpages.h"
#include "httpserver.h"
#include "quitsignals.h"
#include "systemdsockets.h"
#include "webconfig.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

QString httpAddress(const ToolCommandLine::Endpoint &endpoint)
{
    const QString host = endpoint.address.isNull() ? QStringLiteral("every address")
                                                   : endpoint.address.toString();
    return QStringLiteral("%1, TCP port %2").arg(host).arg(endpoint.port);
}

QString httpAddresses(const QList<ToolCommandLine::Endpoint> &endpoints)
{
    QStringList addresses;
    for (const ToolCommandLine::Endpoint &endpoint : endpoints)
        addresses.append(httpAddress(endpoint));
    return addresses.join(QStringLiteral("; "));
}

using Endpoints = QList<ToolCommandLine::Endpoint>;

// Serves on every address of the options: the addresses, or nothing after the line that
// says why not.
std::optional<Endpoints> serveOnAddresses(HttpServer &server, const Endpoints &addresses)
{
    // One server for every address, so that its caps hold for all of them together.
    for (const ToolCommandLine::Endpoint &endpoint : addresses) {
        if (!server.listen(endpoint)) {
            std::fprintf(stderr, "talvex-exporter: cannot serve HTTP on %s: %s\n",
                         qUtf8Printable(httpAddress(endpoint)),
                         qUtf8Printable(server.errorString()));
            return std::nullopt;
        }
    }
    return addresses;
}

#ifdef Q_OS_LINUX
// Serves on the sockets that systemd passed on: where they listen, or nothing after the
// line that says why not.
std::optional<Endpoints> serveOnSystemdSockets(HttpServer &server)
{
    const auto sockets = takeSystemdSockets();
    if (const QString *fault = std::get_if<QString>(&sockets)) {
        std::fprintf(stderr, "talvex-exporter: --web.systemd-socket: %s\n", qUtf8Printable(*fault));
        return std::nullopt;
    }
    Endpoints endpoints;
    for (const SystemdSocket &socket : std::get<QList<SystemdSocket>>(sockets)) {
        if (!server.adopt(socket.descriptor)) {
            std::fprintf(stderr, "talvex-exporter: cannot serve HTTP on systemd's %s: %s\n",
                         qUtf8Printable(httpAddress(socket.endpoint)),
                         qUtf8Printable(server.errorString()));
            return std::nullopt;
        }
        endpoints.append(socket.endpoint);
    }
    return endpoints;
}
#endif

// The web configuration in effect after SIGHUP: the file's new one, or, when that cannot
// be used, the one before; `counters` learn which.
void readWebConfigAgain(HttpServer &server, const QString &file, HttpCounters &counters)
{
    if (file.isEmpty()) {
        std::fprintf(stderr, "talvex-exporter: SIGHUP: no --web.config.file to read again\n");
        return;
    }
    const auto config = loadWebConfig(file);
    if (const QString *fault = std::get_if<QString>(&config)) {
        std::fprintf(stderr, "talvex-exporter: keeping the web configuration in use: %s\n",
                     qUtf8Printable(*fault));
        counters.webConfigRead(false);
        return;
    }
    if (!server.setWebConfig(std::get<WebConfig>(config))) {
        std::fprintf(stderr, "talvex-exporter: keeping the web configuration in use: %s: %s\n",
                     qUtf8Printable(file), qUtf8Printable(server.errorString()));
        counters.webConfigRead(false);
        return;
    }
    counters.webConfigRead(true);
    std::fprintf(stderr, "talvex-exporter: read the web configuration again from %s\n",
                 qUtf8Printable(file));
}

// A receive queue smaller than asked for overflows sooner: the operator should know why.
void reportReceiveQueue(std::optional<qint64> granted, qint64 asked)
{
    if (!granted || *granted >= asked)
        return;
    std::fprintf(stderr,
                 "talvex-exporter: the system grants a UDP receive queue of %lld bytes, not "
                 "the %lld asked for by --udp-receive-queue%s\n",
                 static_cast<long long>(*granted), static_cast<long long>(asked),
#ifdef Q_OS_LINUX
                 ": raise net.core.rmem_max to have it"
#else
                 ""
#endif
    );
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talvex-exporter"));
    // First, so that SIGTERM at any time after start ends it with status 0: the event
    // loop, once it runs, takes the signal. A SIGHUP before the server exists is dropped.
    QuitSignals quitSignals(QuitSignals::Hangup::Reported);

    const auto parsed = parseExporterOptions(QCoreApplication::arguments());
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const ExporterOptions &options = std::get<ExporterOptions>(parsed);
    WebConfig webConfig;
    if (!options.webConfigFile.isEmpty()) {
        const auto loaded = loadWebConfig(options.webConfigFile);
        if (const QString *fault = std::get_if<QString>(&loaded)) {
            std::fprintf(stderr, "talvex-exporter: %s\n", qUtf8Printable(*fault));
            return ToolCommandLine::UsageError;
        }
        webConfig = std::get<WebConfig>(loaded);
    }

    Exporter exporter(options);
    if (!exporter.listen(options.receiveQueueBytes)) {
        std::fprintf(stderr, "talvex-exporter: cannot receive on UDP port %u: %s\n",
                     uint(options.udpPort), qUtf8Printable(exporter.errorString()));
        return 1;
    }
    HttpServer server(exporterPages(exporter), options.httpLimits, exporter.httpCounters());
    if (!server.setWebConfig(webConfig)) {
        std::fprintf(stderr, "talvex-exporter: cannot serve HTTP: %s\n",
                     qUtf8Printable(server.errorString()));
        return 1;
    }
#ifdef Q_OS_LINUX
    // As in the exporters built on Prometheus's toolkit, the listen addresses are then
    // ignored: the socket unit says where to listen.
    const auto served = options.systemdSocket ? serveOnSystemdSockets(server)
                                              : serveOnAddresses(server, options.http);
#else
    const auto served = serveOnAddresses(server, options.http);
#endif
    if (!served)
        return 1;
    QObject::connect(&quitSignals, &QuitSignals::hangup, &server, [&] {
        readWebConfigAgain(server, options.webConfigFile, *exporter.httpCounters());
    });

    // Once it runs: a port it cannot bind ends it with the one line that says so.
    reportReceiveQueue(exporter.grantedReceiveQueueBytes(), options.receiveQueueBytes);
    std::fprintf(stderr, "talvex-exporter: receiving on UDP port %u, serving /metrics on %s%s\n",
                 uint(options.udpPort), qUtf8Printable(httpAddresses(*served)),
                 webConfig.tls ? " over TLS" : "");
    return app.exec();
}
