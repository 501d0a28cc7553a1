#pragma once

#include <QStringList>

#include <optional>

class QCommandLineParser;
class QString;

// Command-line handling shared by the companion tools. A usage error prints one line
// naming the problem and a hint to --help, and ends the program with status 2.
namespace ToolCommandLine {

constexpr int UsageError = 2;

// Adds --help and --version and parses. Gives the exit status when the program should
// stop here (0 after --help or --version, UsageError after a complaint), nullopt when it
// should run.
std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments);

// The value of an integer option, which must lie in [min, max]; complains on stderr
// and gives nullopt when it does not.
std::optional<qint64> integer(const QCommandLineParser &parser, const QString &name,
                              qint64 min, qint64 max);

// The value of --count, a positive number when given and 0 when not; complains on
// stderr and gives nullopt when it is not a positive number.
std::optional<qint64> count(const QCommandLineParser &parser);

// Prints the complaint and the hint; returns UsageError.
int usageError(const QString &message);

} // namespace ToolCommandLine
