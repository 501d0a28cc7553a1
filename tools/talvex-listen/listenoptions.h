#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QStringList>

#include <variant>

// What talvex-listen runs with, as the parser fills it; the defaults and limits live with
// the options in listenoptions.cpp, from where the help text states them.
struct ListenOptions
{
    quint16 port = 0;
    bool text = false;
    bool verbose = false;
    qint64 count = 0; // 0: until stopped
};

// The options, with their defaults and limits, from which --help is written.
QList<QCommandLineOption> listenCommandLineOptions();

// Reads talvex-listen's command line: the options to run with, or the exit status to
// end with at once (after --help, or after a usage error has been printed).
std::variant<ListenOptions, int> parseListenOptions(const QStringList &arguments);
