#pragma once

#include "scenario.h"

#include <QHostAddress>
#include <QStringList>

#include <variant>

struct SimOptions
{
    static constexpr quint16 DefaultPort = 26585;

    QHostAddress host { QHostAddress::LocalHost };
    quint16 port = DefaultPort;
    int intervalMs = 1000;
    qint64 count = 0; // 0: until stopped
    Scenario scenario = Scenario::Normal;
    quint32 seed = 0;
};

// Reads talvex-sim's command line: the options to run with, or the exit status to end
// with at once (after --help, or after a usage error has been printed).
std::variant<SimOptions, int> parseSimOptions(const QStringList &arguments);
