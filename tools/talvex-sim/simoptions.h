#pragma once

#include "scenario.h"

#include <QCommandLineOption>
#include <QHostAddress>
#include <QList>
#include <QStringList>

#include <variant>

// What talvex-sim runs with. The parser fills every member; the defaults and limits live
// with the options in simoptions.cpp, from where the help text states them.
struct SimOptions
{
    QHostAddress host;
    QHostAddress source; // null: the system chooses
    quint16 port = 0;
    int intervalMs = 0;
    qint64 count = 0; // 0: until stopped
    Scenario scenario = Scenario::Normal;
    quint32 seed = 0;
};

// The options, with their defaults and limits, from which --help is written.
QList<QCommandLineOption> simCommandLineOptions();

// Reads talvex-sim's command line: the options to run with, or the exit status to end
// with at once (after --help, or after a usage error has been printed).
std::variant<SimOptions, int> parseSimOptions(const QStringList &arguments);
