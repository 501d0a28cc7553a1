#pragma once

#include "statusport.h"

#include <QStringList>

#include <variant>

struct ListenOptions
{
    quint16 port = StatusPort;
    bool text = false;
    bool verbose = false;
    qint64 count = 0; // 0: until stopped
};

// Reads talvex-listen's command line: the options to run with, or the exit status to
// end with at once (after --help, or after a usage error has been printed).
std::variant<ListenOptions, int> parseListenOptions(const QStringList &arguments);
