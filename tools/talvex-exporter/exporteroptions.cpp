#include "exporteroptions.h"

#include <QCommandLineParser>
#include <QNetworkInterface>

namespace {

constexpr qint64 MaxStaleAfterSeconds = 7 * 24 * 3600;
constexpr qint64 MaxRouters = 100000;

// A datagram sent to the exporter's own port on this machine comes back to it, and it
// would forward it again, for ever.
bool reachesItself(const ToolCommandLine::Endpoint &target, quint16 udpPort)
{
    if (target.port != udpPort)
        return false;
    const QHostAddress &address = target.address;
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv4)
            || QNetworkInterface::allAddresses().contains(address);
}

std::optional<ToolCommandLine::Endpoint> httpEndpoint(const QString &text)
{
    const QString option = QStringLiteral("listen");
    if (text.startsWith(QLatin1Char(':'))) {
        // Every address, as by default.
        const auto port = ToolCommandLine::port(option, text, text.mid(1));
        if (!port)
            return std::nullopt;
        return ToolCommandLine::Endpoint { QHostAddress(), *port };
    }
    return ToolCommandLine::ipv4Endpoint(
            option, text, DefaultHttpPort,
            QStringLiteral("give an IPv4 address, or :PORT for every IPv4 and IPv6 address"));
}

} // namespace

std::variant<ExporterOptions, int> parseExporterOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Receives the routers' status datagrams and serves the latest state of every "
            "router it has heard to Prometheus at http://ADDRESS:PORT/metrics, in the text "
            "exposition format, labelled router=\"SENDER'S IPv4 ADDRESS\". It only listens: "
            "it sends nothing to a router and needs no password. Malformed datagrams are "
            "counted and create no router; a router silent for --stale-after disappears. "
            "The login name at the router is never exported: whoever reaches the port could "
            "read it. / answers with a page that links to /metrics. Stops on Ctrl+C or "
            "SIGTERM with exit status 0; a port it cannot bind ends it with status 1, a bad "
            "option with status 2."));
    parser.addOptions({
            { QStringLiteral("port"),
              QStringLiteral("UDP port to receive on, on every IPv4 address (default %1).")
                      .arg(StatusPort),
              QStringLiteral("port"), QString::number(StatusPort) },
            { QStringLiteral("listen"),
              QStringLiteral("Where to serve HTTP: ADDRESS:PORT with an IPv4 address or "
                             "localhost, ADDRESS alone for port %1, or :PORT for every IPv4 "
                             "and IPv6 address (default :%1).")
                      .arg(DefaultHttpPort),
              QStringLiteral("address:port") },
            { QStringLiteral("stale-after"),
              QStringLiteral("Seconds after which a silent router disappears from /metrics "
                             "(default 300)."),
              QStringLiteral("seconds"), QStringLiteral("300") },
            { QStringLiteral("max-routers"),
              QStringLiteral("Most routers held at once (default 64). A datagram from a new "
                             "sender beyond it is counted and ignored."),
              QStringLiteral("n"), QStringLiteral("64") },
            { QStringLiteral("router"),
              QStringLiteral("Accept datagrams only from this IPv4 address; repeat for more "
                             "routers (default: from every sender)."),
              QStringLiteral("address") },
            { QStringLiteral("forward"),
              QStringLiteral("Send every accepted datagram on, unchanged, to this IPv4 "
                             "address or localhost, port %1 unless given as ADDRESS:PORT; "
                             "repeat for more receivers. Its own UDP port on this machine is "
                             "refused: that would loop.")
                      .arg(StatusPort),
              QStringLiteral("address[:port]") },
    });
    if (const auto status = ToolCommandLine::parse(parser, arguments))
        return *status;

    ExporterOptions options;
    const auto port = ToolCommandLine::integer(parser, QStringLiteral("port"), 1, 65535);
    if (!port)
        return ToolCommandLine::UsageError;
    options.udpPort = quint16(*port);

    if (parser.isSet(QStringLiteral("listen"))) {
        const auto http = httpEndpoint(parser.value(QStringLiteral("listen")));
        if (!http)
            return ToolCommandLine::UsageError;
        options.http = *http;
    }

    const auto staleAfter = ToolCommandLine::integer(parser, QStringLiteral("stale-after"), 1,
                                                     MaxStaleAfterSeconds);
    if (!staleAfter)
        return ToolCommandLine::UsageError;
    options.staleAfterMs = *staleAfter * 1000;

    const auto maxRouters =
            ToolCommandLine::integer(parser, QStringLiteral("max-routers"), 1, MaxRouters);
    if (!maxRouters)
        return ToolCommandLine::UsageError;
    options.maxRouters = int(*maxRouters);

    for (const QString &text : parser.values(QStringLiteral("router"))) {
        const auto router = ToolCommandLine::ipv4Address(
                QStringLiteral("router"), text,
                QStringLiteral("the exporter receives on IPv4 only"));
        if (!router)
            return ToolCommandLine::UsageError;
        options.routers.insert(router->toIPv4Address());
    }

    for (const QString &text : parser.values(QStringLiteral("forward"))) {
        const auto target =
                ToolCommandLine::ipv4Endpoint(QStringLiteral("forward"), text, StatusPort);
        if (!target)
            return ToolCommandLine::UsageError;
        if (reachesItself(*target, options.udpPort))
            return ToolCommandLine::usageError(
                    QStringLiteral("--forward: '%1' sends to this exporter's own UDP port %2 "
                                   "on this machine: every datagram would come back to it")
                            .arg(text)
                            .arg(options.udpPort));
        options.forward.append(*target);
    }
    return options;
}
