#include "commandline.h"

#include "talvexversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <utility>

namespace ToolCommandLine {

namespace {

// In the layout of the options above it, which help2man reads as a list.
QString exitStatusText(const QList<ExitStatus> &exitStatuses)
{
    if (exitStatuses.isEmpty())
        return QString();
    QString text = QStringLiteral("\nExit status:\n");
    for (const ExitStatus &status : exitStatuses)
        text += QStringLiteral("  %1  %2\n").arg(status.code).arg(QLatin1String(status.when));
    return text;
}

ComplaintSink &complaintSink()
{
    static ComplaintSink sink;
    return sink;
}

} // namespace

int usageError(const QString &message)
{
    const QByteArray text = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                                    .arg(QCoreApplication::applicationName(), message)
                                    .toUtf8();
    if (complaintSink())
        complaintSink()(text);
    else
        std::fputs(text.constData(), stderr);
    return UsageError;
}

ComplaintSink setComplaintSink(ComplaintSink sink)
{
    return std::exchange(complaintSink(), std::move(sink));
}

std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments,
                         const QList<ExitStatus> &exitStatuses)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVEX_VERSION));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Qt's parser also knows --help-all, which adds Qt's own options to the help; these
    // tools take none of them, so it prints the same help.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // The usage line names the program as started, often a path into a build folder;
        // the name alone reads better, also in the manual page made from this text.
        QString text = parser.helpText();
        static const QRegularExpression usageLine(QStringLiteral("^Usage: \\S+"));
        text.replace(usageLine, QStringLiteral("Usage: ") + QCoreApplication::applicationName());
        text += exitStatusText(exitStatuses);
        std::fputs(qUtf8Printable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qUtf8Printable(QCoreApplication::applicationName()), TALVEX_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'")
                                  .arg(parser.positionalArguments().constFirst()));
    return std::nullopt;
}

std::optional<qint64> integer(const QCommandLineParser &parser, const QString &name, qint64 min,
                              qint64 max)
{
    const QString text = parser.value(name);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok && value >= min && value <= max)
        return value;
    usageError(QStringLiteral("--%1: '%2' is not a whole number from %3 to %4")
                       .arg(name, text)
                       .arg(min)
                       .arg(max));
    return std::nullopt;
}

QCommandLineOption integerOption(const IntegerOption &option, const QString &description,
                                 const QString &valueName)
{
    const QString limits = QStringLiteral("from %1 to %2, default %3")
                                   .arg(option.min)
                                   .arg(option.max)
                                   .arg(option.defaultValue);
    return { QString::fromLatin1(option.name), description.arg(limits), valueName,
             QString::number(option.defaultValue) };
}

std::optional<qint64> integer(const QCommandLineParser &parser, const IntegerOption &option)
{
    return integer(parser, QString::fromLatin1(option.name), option.min, option.max);
}

std::optional<qint64> count(const QCommandLineParser &parser)
{
    const QString name = QStringLiteral("count");
    return parser.isSet(name) ? integer(parser, name, 1, MaxCount) : 0;
}

std::optional<QHostAddress> ipv4Address(const QString &option, const QString &text,
                                        const QString &ipv6Note)
{
    if (text == QLatin1String("localhost"))
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return address;
    QString bare = text;
    if (bare.startsWith(QLatin1Char('[')) && bare.contains(QLatin1Char(']')))
        bare = bare.mid(1, bare.indexOf(QLatin1Char(']')) - 1);
    if (address.setAddress(bare) && address.protocol() == QAbstractSocket::IPv6Protocol) {
        const QString why = ipv6Note.isEmpty() ? QStringLiteral("the receivers listen on IPv4 only")
                                               : ipv6Note;
        usageError(QStringLiteral("--%1: '%2' is an IPv6 address; %3").arg(option, text, why));
    } else
        usageError(QStringLiteral("--%1: '%2' is not an IP address").arg(option, text));
    return std::nullopt;
}

std::optional<Endpoint> ipv4Endpoint(const QString &option, const QString &text,
                                     quint16 defaultPort, const QString &ipv6Note)
{
    // More than one colon can only be an IPv6 address, which ipv4Address() names as such.
    const qsizetype colon = text.count(QLatin1Char(':')) == 1 ? text.indexOf(QLatin1Char(':')) : -1;
    const auto address = ipv4Address(option, colon < 0 ? text : text.left(colon), ipv6Note);
    if (!address)
        return std::nullopt;
    if (colon < 0)
        return Endpoint { *address, defaultPort };
    const auto number = port(option, text, text.mid(colon + 1));
    if (!number)
        return std::nullopt;
    return Endpoint { *address, *number };
}

std::optional<quint16> port(const QString &option, const QString &text, const QString &digits)
{
    bool ok = false;
    const uint number = digits.toUInt(&ok);
    if (ok && number >= 1 && number <= 65535)
        return quint16(number);
    usageError(QStringLiteral("--%1: '%2' has no port from 1 to 65535 after the colon")
                       .arg(option, text));
    return std::nullopt;
}

} // namespace ToolCommandLine
