#include "simoptions.h"

#include "commandline.h"
#include "snrgrade.h"

#include <QCommandLineParser>
#include <QRandomGenerator>

namespace {

using ToolCommandLine::IntegerOption;

constexpr IntegerOption IntervalMs { "interval", 1, 1000, 3600 * 1000 };

} // namespace

QList<QCommandLineOption> simCommandLineOptions()
{
    return {
        { QStringLiteral("host"),
          QStringLiteral("IPv4 address or localhost to send to (default 127.0.0.1, this "
                         "machine). The receivers listen on IPv4 only."),
          QStringLiteral("address"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("source"),
          QStringLiteral("IPv4 address of this machine to send from, e.g. 127.0.0.2, so "
                         "that a receiver sees another router (default: chosen by the "
                         "system)."),
          QStringLiteral("address") },
        ToolCommandLine::integerOption(ToolCommandLine::StatusPortOption,
                                       QStringLiteral("UDP port to send to (%1)."),
                                       QStringLiteral("port")),
        ToolCommandLine::integerOption(
                IntervalMs,
                QStringLiteral("Time between datagrams in milliseconds (%1); also the "
                               "simulated time that passes from one datagram to the next."),
                QStringLiteral("ms")),
        { QStringLiteral("count"),
          QStringLiteral("Stop after this many datagrams (from 1 to %1; default: run "
                         "until stopped).")
                  .arg(ToolCommandLine::MaxCount),
          QStringLiteral("n") },
        { QStringLiteral("scenario"),
          QStringLiteral("normal: a good link whose SNR drifts across %1 and %2 dB; "
                         "weak: a poor link, SNR mostly below %2 dB; flaky: like normal, "
                         "but about every fourth datagram is malformed (cut short, too "
                         "long or with a wrong magic) and the connection drops now and "
                         "then, every third time for about two minutes; flood: like "
                         "normal, sent as fast as possible for --count datagrams or at "
                         "most 10 seconds (default normal).")
                  .arg(SnrGrade::GoodFromDb)
                  .arg(SnrGrade::FairFromDb),
          QStringLiteral("name"), QStringLiteral("normal") },
        { QStringLiteral("seed"),
          QStringLiteral("Seed of the simulation (0 to 4294967295); the same seed, "
                         "scenario and interval give the same datagrams. Default: random, "
                         "printed at the start."),
          QStringLiteral("n") },
    };
}

std::variant<SimOptions, int> parseSimOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Sends status datagrams like a WLAN router does, so that the monitor can be "
            "tried and shown without the hardware. Each datagram carries the next state "
            "of a simulated router: wandering rates, growing volume counters, a rising "
            "uptime and a drifting signal-to-noise ratio. It sends only to the given "
            "host, never anywhere else, and runs until stopped unless --count is given."));
    parser.addOptions(simCommandLineOptions());
    const QList<ToolCommandLine::ExitStatus> exitStatuses = {
        { 0, "--count datagrams sent, or stopped by Ctrl+C or SIGTERM" },
        { 1, "it cannot send from --source, or a datagram could not be sent" },
        { ToolCommandLine::UsageError, "a bad option" },
    };
    if (const auto status = ToolCommandLine::parse(parser, arguments, exitStatuses))
        return *status;

    SimOptions options;
    const auto host = ToolCommandLine::ipv4Address(QStringLiteral("host"),
                                                   parser.value(QStringLiteral("host")));
    if (!host)
        return ToolCommandLine::UsageError;
    options.host = *host;
    if (parser.isSet(QStringLiteral("source"))) {
        const auto source = ToolCommandLine::ipv4Address(QStringLiteral("source"),
                                                         parser.value(QStringLiteral("source")));
        if (!source)
            return ToolCommandLine::UsageError;
        options.source = *source;
    }

    const auto port = ToolCommandLine::integer(parser, ToolCommandLine::StatusPortOption);
    if (!port)
        return ToolCommandLine::UsageError;
    options.port = quint16(*port);

    const auto interval = ToolCommandLine::integer(parser, IntervalMs);
    if (!interval)
        return ToolCommandLine::UsageError;
    options.intervalMs = int(*interval);

    const auto count = ToolCommandLine::count(parser);
    if (!count)
        return ToolCommandLine::UsageError;
    options.count = *count;

    const QString scenario = parser.value(QStringLiteral("scenario"));
    const auto parsedScenario = scenarioFromName(scenario);
    if (!parsedScenario)
        return ToolCommandLine::usageError(
                QStringLiteral("--scenario: '%1' is not one of normal, weak, flaky, flood")
                        .arg(scenario));
    options.scenario = *parsedScenario;

    if (parser.isSet(QStringLiteral("seed"))) {
        const auto seed = ToolCommandLine::integer(parser, QStringLiteral("seed"), 0, 0xffffffffLL);
        if (!seed)
            return ToolCommandLine::UsageError;
        options.seed = quint32(*seed);
    } else {
        options.seed = QRandomGenerator::global()->generate();
    }
    return options;
}
