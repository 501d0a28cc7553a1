#include "listenoptions.h"

#include "commandline.h"

#include <QCommandLineParser>

QList<QCommandLineOption> listenCommandLineOptions()
{
    return {
        ToolCommandLine::integerOption(
                ToolCommandLine::StatusPortOption,
                QStringLiteral("UDP port to receive on, on every IPv4 address (%1)."),
                QStringLiteral("port")),
        { QStringLiteral("text"),
          QStringLiteral("Print the 22 texts that the window's labels show instead of JSON "
                         "(default: JSON): a line with time and sender, then one "
                         "'label: text' line per label and an empty line.") },
        { QStringLiteral("count"),
          QStringLiteral("Exit after this many accepted datagrams (from 1 to %1; default: "
                         "run until stopped).")
                  .arg(ToolCommandLine::MaxCount),
          QStringLiteral("n") },
        { QStringLiteral("verbose"),
          QStringLiteral("On stderr: the port at start, every malformed datagram with "
                         "what is wrong with it, and at the end the counts of accepted and "
                         "malformed datagrams and of those that the system dropped because "
                         "the receive queue was full (Linux only; default: nothing on "
                         "stderr but errors).") },
    };
}

std::variant<ListenOptions, int> parseListenOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Receives the router's status datagrams like the monitor window does, without "
            "a window, and prints every accepted datagram as one JSON object per line: "
            "\"received\" (ISO 8601, UTC, milliseconds), \"sender\", \"senderPort\" and "
            "every field of the status record under its own name; counters, rates and "
            "other numbers are JSON integers, exact also beyond 2^53. Malformed datagrams "
            "(wrong length or magic) are never printed, only counted. Only one program can "
            "receive on a port: do not run it next to the monitor on the same port."));
    parser.addOptions(listenCommandLineOptions());
    const QList<ToolCommandLine::ExitStatus> exitStatuses = {
        { 0, "--count datagrams accepted, or stopped by Ctrl+C or SIGTERM" },
        { 1, "it cannot receive on the UDP port (another program has it, say)" },
        { ToolCommandLine::UsageError, "a bad option" },
    };
    if (const auto status = ToolCommandLine::parse(parser, arguments, exitStatuses))
        return *status;

    ListenOptions options;
    const auto port = ToolCommandLine::integer(parser, ToolCommandLine::StatusPortOption);
    if (!port)
        return ToolCommandLine::UsageError;
    options.port = quint16(*port);
    const auto count = ToolCommandLine::count(parser);
    if (!count)
        return ToolCommandLine::UsageError;
    options.count = *count;
    options.text = parser.isSet(QStringLiteral("text"));
    options.verbose = parser.isSet(QStringLiteral("verbose"));
    return options;
}
