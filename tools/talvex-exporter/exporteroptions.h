#pragma once

#include "commandline.h"
#include "httplimits.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <variant>

class QCommandLineOption;

// The most routers --max-routers allows: the pages for more take longer to write than a
// scraper should wait, and the routers page is made for far fewer; bench_exporter
// measures both.
inline constexpr qint64 MaxRoutersBound = 5000;

// What talvex-exporter runs with. The parser fills every member; the defaults and limits
// live with the options in exporteroptions.cpp, from where the help text states them.
struct ExporterOptions
{
    quint16 udpPort;
    int receiveQueueBytes;
    // Where to serve HTTP, at least one address; a null address: every IPv4 and IPv6
    // address.
    QList<ToolCommandLine::Endpoint> http;
    // Serve on the sockets that systemd passes on, in place of `http` (Linux only).
    bool systemdSocket;
    qint64 staleAfterMs;
    int maxRouters;
    QSet<quint32> routers; // empty: every sender
    QList<ToolCommandLine::Endpoint> forward;
    HttpLimits httpLimits;
    QString webConfigFile; // empty: plain HTTP without passwords
};

// The exporter's options as --help shows them, each with its default value if it has one.
QList<QCommandLineOption> exporterCommandLineOptions();

// Reads talvex-exporter's command line: the options to run with, or the exit status to
// end with at once (after --help, or after a usage error has been printed).
std::variant<ExporterOptions, int> parseExporterOptions(const QStringList &arguments);
