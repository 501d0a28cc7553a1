#pragma once

#include "statusport.h"

#include <QHostAddress>
#include <QStringList>

#include <functional>
#include <optional>

class QCommandLineOption;
class QCommandLineParser;
class QString;

// Command-line handling shared by the companion tools. A usage error prints one line
// naming the problem and a hint to --help, and ends the program with status 2.
namespace ToolCommandLine {

constexpr int UsageError = 2;

// The most --count takes.
constexpr qint64 MaxCount = Q_INT64_C(1) << 40;

// One exit status and when the program ends with it, for the end of --help (from which
// the manual pages are made).
struct ExitStatus
{
    int code;
    const char *when;
};

// Adds --help (with --help-all) and --version and parses. Gives the exit status when the
// program should stop here (0 after any of them, UsageError after a complaint), nullopt
// when it should run. --help ends with the program's exit statuses.
std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments,
                         const QList<ExitStatus> &exitStatuses = {});

// The value of an integer option, which must lie in [min, max]; complains on stderr
// and gives nullopt when it does not.
std::optional<qint64> integer(const QCommandLineParser &parser, const QString &name, qint64 min,
                              qint64 max);

// An option whose value is a whole number with a default. Its default and its limits are
// written once, for the parser and for the help text.
struct IntegerOption
{
    const char *name;
    qint64 min;
    qint64 defaultValue;
    qint64 max;
};

// --port, the UDP port each tool sends to or receives on: the status port by default.
inline constexpr IntegerOption StatusPortOption { "port", 1, StatusPort, 65535 };

// The option for the parser; `description` holds %1 where "from MIN to MAX, default
// VALUE" goes.
QCommandLineOption integerOption(const IntegerOption &option, const QString &description,
                                 const QString &valueName);

// Its value, as integer() above with its limits.
std::optional<qint64> integer(const QCommandLineParser &parser, const IntegerOption &option);

// The value of --count, a positive number when given and 0 when not; complains on
// stderr and gives nullopt when it is not a positive number.
std::optional<qint64> count(const QCommandLineParser &parser);

// Every receiver of status datagrams listens on IPv4 only, so addresses that name one
// are IPv4 addresses or "localhost" (127.0.0.1); host names are not looked up. Gives the
// address, or complains and gives nullopt. `ipv6Note` says why an IPv6 address does not
// do; by default, that the receivers listen on IPv4 only.
std::optional<QHostAddress> ipv4Address(const QString &option, const QString &text,
                                        const QString &ipv6Note = QString());

struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
};

// A port number from 1 to 65535 written as `digits`, which stand in the option's value
// `text`; complains and gives nullopt when it is not one.
std::optional<quint16> port(const QString &option, const QString &text, const QString &digits);

// "ADDRESS[:PORT]" with an address as for ipv4Address() and the port defaulting to
// `defaultPort`.
std::optional<Endpoint> ipv4Endpoint(const QString &option, const QString &text,
                                     quint16 defaultPort, const QString &ipv6Note = QString());

// Prints the complaint and the hint; returns UsageError.
int usageError(const QString &message);

// Where usage errors are printed: stderr, unless a test that parses a command line in its
// own process collects them. An empty sink restores stderr. Gives the sink it replaces.
using ComplaintSink = std::function<void(const QByteArray &text)>;
ComplaintSink setComplaintSink(ComplaintSink sink);

} // namespace ToolCommandLine
