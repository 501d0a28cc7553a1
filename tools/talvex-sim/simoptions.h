#pragma once

#include "scenario.h"
#include "statusport.h"

#include <QHostAddress>
#include <QStringList>

#include <variant>

struct SimOptions
{
    QHostAddress host { QHostAddress::LocalHost };
    QHostAddress source; // null: the system chooses
    quint16 port = StatusPort;
    int intervalMs = 1000;
    qint64 count = 0; // 0: until stopped
    Scenario scenario = Scenario::Normal;
    quint32 seed = 0;
};

// Reads talvex-sim's command line: the options to run with, or the exit status to end
// with at once (after --help, or after a usage error has been printed).
std::variant<SimOptions, int> parseSimOptions(const QStringList &arguments);
