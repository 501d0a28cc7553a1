#include "exporteroptions.h"

#include "statusport.h"
#include "statusreceiver.h"
#include "systemroute.h"

#include <QCommandLineParser>

// The relay keeps an answer for every router that may be held (see OwnAddresses).
static_assert(OwnAddresses::MaxAnswers > MaxRoutersBound);

namespace {

// The HTTP port that Prometheus scrapes by default: the status port's neighbour, outside
// the range that Prometheus's list of default exporter ports fills (9090 to 9999).
constexpr quint16 DefaultHttpPort = 26586;

using ToolCommandLine::IntegerOption;
using ToolCommandLine::integerOption;

constexpr IntegerOption UdpPort = ToolCommandLine::StatusPortOption;
constexpr IntegerOption UdpReceiveQueue { "udp-receive-queue", 4096,
                                          StatusReceiver::DefaultReceiveQueueBytes,
                                          256 * 1024 * 1024 };
constexpr IntegerOption StaleAfterSeconds { "stale-after", 1, 5 * 60, 7 * 24 * 3600 };
constexpr IntegerOption MaxRouters { "max-routers", 1, 64, MaxRoutersBound };
constexpr IntegerOption HttpMaxConnections { "http-max-connections", 1, 256, 100000 };
constexpr IntegerOption HttpMaxPerPeer { "http-max-per-peer", 1, 8, 100000 };
constexpr IntegerOption HttpMaxRequests { "http-max-requests", 1, 8, 10000 };
constexpr IntegerOption HttpMaxRequestsPerPeer { "http-max-requests-per-peer", 1, 4, 10000 };
constexpr IntegerOption HttpHeaderTimeoutSeconds { "http-header-timeout", 1, 10, 3600 };
constexpr IntegerOption HttpIdleTimeoutSeconds { "http-idle-timeout", 1, 60, 24 * 3600 };

// The two options by the names that the Prometheus exporters share, each with the name it
// had here before, which existing options files still use.
const QStringList ListenNames { QStringLiteral("web.listen-address"), QStringLiteral("listen") };
const QStringList WebConfigNames { QStringLiteral("web.config.file"),
                                   QStringLiteral("web-config") };
const QString SystemdSocketName = QStringLiteral("web.systemd-socket");

QString applicationDescription()
{
    return QStringLiteral(
            "Receives the routers' status datagrams and serves the latest state of every "
            "router it has heard to Prometheus at http://ADDRESS:PORT/metrics, in the text "
            "exposition format, labelled router=\"SENDER'S IPv4 ADDRESS\". It only listens: "
            "it sends nothing to a router. --web.config.file adds TLS and passwords. Malformed "
            "datagrams are counted and create no router; a router silent for --stale-after "
            "disappears. "
            "The login name at the router is never exported: whoever reaches the port could "
            "read it. / shows the routers live in a browser, /api/routers as JSON. SIGHUP "
            "reads the web configuration again. /-/healthy and /-/ready answer probes.");
}

// The values of an option that has several names, each with the name it was given by, in
// the order of the command line; its default, under its first name, when it was not given.
QList<std::pair<QString, QString>> valuesByName(const QCommandLineParser &parser,
                                                const QStringList &names)
{
    QStringList given;
    for (const QString &name : parser.optionNames()) {
        if (names.contains(name))
            given.append(name);
    }
    const QStringList values = parser.values(names.constFirst());
    QList<std::pair<QString, QString>> named;
    for (qsizetype i = 0; i < values.size(); ++i)
        named.append({ given.value(i, names.constFirst()), values[i] });
    return named;
}

// Why forwarding to `target` would reach more than one receiver or come back to this
// exporter, which receives on `udpPort`; empty when it would not.
QString forwardProblem(const ToolCommandLine::Endpoint &target, quint16 udpPort)
{
    const QHostAddress &address = target.address;
    if (address.isMulticast())
        return QStringLiteral("is a multicast group: the exporter forwards to single receivers");
    // The system knows the broadcast addresses of its networks, whose masks the exporter
    // would need a netlink socket to learn.
    const SystemRoute route = systemRoute(address, target.port);
    if (address.isBroadcast() || route.kind == SystemRoute::Broadcast)
        return QStringLiteral("is a broadcast address: the exporter forwards to single "
                              "receivers, and a broadcast reaches this machine too");
    if (target.port == udpPort && staysOnThisMachine(address, route))
        return QStringLiteral("sends to this exporter's own UDP port %1 on this machine: "
                              "every datagram would come back to it")
                .arg(udpPort);
    return {};
}

std::optional<ToolCommandLine::Endpoint> httpEndpoint(const QString &option, const QString &text)
{
    // ":PORT" has one colon; more (as in "::1" or "::") make an IPv6 address, which
    // ipv4Endpoint() names as such.
    if (text.startsWith(QLatin1Char(':')) && text.count(QLatin1Char(':')) == 1) {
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

std::optional<QList<ToolCommandLine::Endpoint>> httpEndpoints(const QCommandLineParser &parser)
{
    QList<ToolCommandLine::Endpoint> endpoints;
    for (const auto &[name, text] : valuesByName(parser, ListenNames)) {
        const auto endpoint = httpEndpoint(name, text);
        if (!endpoint)
            return std::nullopt;
        endpoints.append(*endpoint);
    }
    return endpoints;
}

std::optional<HttpLimits> httpLimits(const QCommandLineParser &parser)
{
    const auto connections = ToolCommandLine::integer(parser, HttpMaxConnections);
    const auto perPeer = ToolCommandLine::integer(parser, HttpMaxPerPeer);
    const auto requests = ToolCommandLine::integer(parser, HttpMaxRequests);
    const auto requestsPerPeer = ToolCommandLine::integer(parser, HttpMaxRequestsPerPeer);
    const auto headerTimeout = ToolCommandLine::integer(parser, HttpHeaderTimeoutSeconds);
    const auto idleTimeout = ToolCommandLine::integer(parser, HttpIdleTimeoutSeconds);
    if (!connections || !perPeer || !requests || !requestsPerPeer || !headerTimeout || !idleTimeout)
        return std::nullopt;
    // One peer never gets every slot, unless there is only one.
    const qint64 requestsEach = qMin(*requestsPerPeer, qMax<qint64>(1, *requests - 1));
    return HttpLimits {
        int(*connections),          int(*perPeer),           int(*requests), int(requestsEach),
        int(*headerTimeout * 1000), int(*idleTimeout * 1000)
    };
}

std::optional<QSet<quint32>> allowedRouters(const QStringList &texts)
{
    QSet<quint32> routers;
    for (const QString &text : texts) {
        const auto router
                = ToolCommandLine::ipv4Address(QStringLiteral("router"), text,
                                               QStringLiteral(
                                                       "the exporter receives on IPv4 only"));
        if (!router)
            return std::nullopt;
        routers.insert(router->toIPv4Address());
    }
    return routers;
}

std::optional<QList<ToolCommandLine::Endpoint>> forwardTargets(const QStringList &texts,
                                                               quint16 udpPort)
{
    QList<ToolCommandLine::Endpoint> targets;
    for (const QString &text : texts) {
        const auto target = ToolCommandLine::ipv4Endpoint(QStringLiteral("forward"), text,
                                                          StatusPort);
        if (!target)
            return std::nullopt;
        const QString problem = forwardProblem(*target, udpPort);
        if (!problem.isEmpty()) {
            ToolCommandLine::usageError(QStringLiteral("--forward: '%1' %2").arg(text, problem));
            return std::nullopt;
        }
        targets.append(*target);
    }
    return targets;
}

} // namespace

QList<QCommandLineOption> exporterCommandLineOptions()
{
    return {
        integerOption(UdpPort, QStringLiteral("UDP port to receive on, on every IPv4 address (%1)."),
                      QStringLiteral("port")),
        integerOption(UdpReceiveQueue,
                      QStringLiteral("Bytes of receive queue to ask the system for on the UDP "
                                     "port (%1): datagrams wait there while they are read. "
                                     "Linux grants at most net.core.rmem_max and says so at "
                                     "start."),
                      QStringLiteral("bytes")),
        { ListenNames,
          QStringLiteral("Where to serve HTTP: ADDRESS:PORT with an IPv4 address or "
                         "localhost, ADDRESS alone for port %1, or :PORT for every IPv4 "
                         "and IPv6 address; repeat to serve on more addresses, with the "
                         "caps below for all of them together (default :%1). --listen is "
                         "its older name.")
                  .arg(DefaultHttpPort),
          QStringLiteral("address:port"), QStringLiteral(":%1").arg(DefaultHttpPort) },
        { SystemdSocketName,
          QStringLiteral("Serve HTTP on the sockets that systemd passes on (its "
                         "talvex-exporter.socket unit, or systemd-socket-activate), under the "
                         "same caps, in place of --web.listen-address, which is then ignored; "
                         "Linux only (default: off, it listens itself).") },
        integerOption(StaleAfterSeconds,
                      QStringLiteral("Seconds after which a silent router disappears from "
                                     "/metrics (%1)."),
                      QStringLiteral("seconds")),
        integerOption(MaxRouters,
                      QStringLiteral("Most routers held at once (%1). A datagram from a new "
                                     "sender beyond it is counted and ignored."),
                      QStringLiteral("n")),
        { QStringLiteral("router"),
          QStringLiteral("Accept datagrams only from this IPv4 address; repeat for more "
                         "routers (default: from every sender)."),
          QStringLiteral("address") },
        { QStringLiteral("forward"),
          QStringLiteral("Send every accepted datagram on, unchanged, to this IPv4 "
                         "address or localhost, port %1 unless given as ADDRESS:PORT; "
                         "repeat for more receivers (default: to none). Its own UDP port on "
                         "this machine is refused: that would loop; so are broadcast and "
                         "multicast addresses. A datagram that came from a target is not "
                         "sent on.")
                  .arg(StatusPort),
          QStringLiteral("address[:port]") },
        { WebConfigNames,
          QStringLiteral("TLS, basic auth and a rate limit from this file, in the format of "
                         "the Prometheus exporters' web configuration (tls_server_config, "
                         "basic_auth_users, http_server_config, rate_limit); read again on "
                         "SIGHUP (default: plain HTTP, no password, no rate limit). "
                         "--web-config is its older name."),
          QStringLiteral("file") },
        integerOption(HttpMaxConnections,
                      QStringLiteral("Most HTTP connections open at once (%1), lowered to "
                                     "what the limit on open files leaves."),
                      QStringLiteral("n")),
        integerOption(HttpMaxPerPeer,
                      QStringLiteral("Most HTTP connections open at once from one address "
                                     "(%1)."),
                      QStringLiteral("n")),
        integerOption(HttpMaxRequests,
                      QStringLiteral("Most pages being sent at once (%1); a request beyond "
                                     "them gets 503."),
                      QStringLiteral("n")),
        integerOption(HttpMaxRequestsPerPeer,
                      QStringLiteral("Most pages being sent at once to one address (%1), and "
                                     "always one fewer than --http-max-requests at most, so "
                                     "that no peer takes every one; a request beyond them "
                                     "gets 503."),
                      QStringLiteral("n")),
        integerOption(HttpHeaderTimeoutSeconds,
                      QStringLiteral("Seconds a new connection has to send a whole request "
                                     "header (%1)."),
                      QStringLiteral("seconds")),
        integerOption(HttpIdleTimeoutSeconds,
                      QStringLiteral("Seconds a kept-alive connection has after an answer to "
                                     "send the next request header, and that any connection "
                                     "may stay silent (%1)."),
                      QStringLiteral("seconds")),
    };
}

std::variant<ExporterOptions, int> parseExporterOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(applicationDescription());
    parser.addOptions(exporterCommandLineOptions());
    const QList<ToolCommandLine::ExitStatus> exitStatuses = {
        { 0, "stopped by Ctrl+C or SIGTERM" },
        { 1, "it cannot bind its UDP or its HTTP port, or with --web.systemd-socket "
             "systemd passed on no TCP socket (one line names the port or the socket and "
             "why)" },
        { ToolCommandLine::UsageError,
          "a bad option, or a web configuration it cannot use (one line names the file "
          "and the fault)" },
    };
    if (const auto status = ToolCommandLine::parse(parser, arguments, exitStatuses))
        return *status;

    const auto udpPort = ToolCommandLine::integer(parser, UdpPort);
    if (!udpPort)
        return ToolCommandLine::UsageError;
    const auto receiveQueue = ToolCommandLine::integer(parser, UdpReceiveQueue);
    if (!receiveQueue)
        return ToolCommandLine::UsageError;
    auto http = httpEndpoints(parser);
    if (!http)
        return ToolCommandLine::UsageError;
    const bool systemdSocket = parser.isSet(SystemdSocketName);
#ifndef Q_OS_LINUX
    if (systemdSocket) {
        ToolCommandLine::usageError(QStringLiteral(
                "--web.systemd-socket: systemd's sockets are passed on only on Linux"));
        return ToolCommandLine::UsageError;
    }
#endif
    const auto staleAfterSeconds = ToolCommandLine::integer(parser, StaleAfterSeconds);
    if (!staleAfterSeconds)
        return ToolCommandLine::UsageError;
    const auto maxRouters = ToolCommandLine::integer(parser, MaxRouters);
    if (!maxRouters)
        return ToolCommandLine::UsageError;
    auto routers = allowedRouters(parser.values(QStringLiteral("router")));
    if (!routers)
        return ToolCommandLine::UsageError;
    auto forward = forwardTargets(parser.values(QStringLiteral("forward")), quint16(*udpPort));
    if (!forward)
        return ToolCommandLine::UsageError;
    const auto limits = httpLimits(parser);
    if (!limits)
        return ToolCommandLine::UsageError;
    return ExporterOptions { quint16(*udpPort),
                             int(*receiveQueue),
                             std::move(*http),
                             systemdSocket,
                             *staleAfterSeconds * 1000,
                             int(*maxRouters),
                             std::move(*routers),
                             std::move(*forward),
                             *limits,
                             parser.value(WebConfigNames.constFirst()) };
}
