#pragma once

#include "httpcounters.h"
#include "pagestats.h"

#include <QByteArray>

#include <optional>

struct ReceptionSnapshot;

// What the system tells about the exporter's process, shown on /metrics besides what it
// received.
struct ProcessFigures
{
    std::optional<qint64> residentBytes; // the process's resident memory
    qint64 startMs = 0;                  // since the epoch
    std::optional<qint64> openDescriptors;
    std::optional<qint64> maxDescriptors;
    std::optional<qint64> cpuMs; // user and system time
};

// What the exporter's HTTP side did, shown on /metrics beside what it received.
struct ServingFigures
{
    HttpCounters::Figures http;
    PageStats::Figures pages;
};

// The whole /metrics page: one set of series per router held, labelled with the
// sender's IPv4 address, then the exporter's own. The login name is left out on purpose:
// it names a person, and whoever reaches the port could read it.
QByteArray renderMetricsPage(const ReceptionSnapshot &snapshot, const ProcessFigures &process,
                             const ServingFigures &serving = {});
