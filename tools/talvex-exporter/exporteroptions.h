#pragma once

#include "commandline.h"
#include "httplimits.h"
#include "statusport.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <variant>

// The HTTP port that Prometheus scrapes by default: the status port's neighbour, outside
// the range that Prometheus's list of default exporter ports fills (9090 to 9999).
inline constexpr quint16 DefaultHttpPort = 26586;

struct ExporterOptions
{
    quint16 udpPort = StatusPort;
    // A null address: every IPv4 and IPv6 address.
    ToolCommandLine::Endpoint http { QHostAddress(), DefaultHttpPort };
    qint64 staleAfterMs = 5 * 60 * 1000;
    int maxRouters = 64;
    QSet<quint32> routers; // empty: every sender
    QList<ToolCommandLine::Endpoint> forward;
    HttpLimits httpLimits;
};

// Reads talvex-exporter's command line: the options to run with, or the exit status to
// end with at once (after --help, or after a usage error has been printed).
std::variant<ExporterOptions, int> parseExporterOptions(const QStringList &arguments);
