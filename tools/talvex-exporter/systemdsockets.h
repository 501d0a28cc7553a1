#pragma once

#include "commandline.h"

#include <QList>
#include <QString>

#include <variant>

#ifdef Q_OS_LINUX

// A listening TCP socket that systemd passed on, and where it listens.
struct SystemdSocket
{
    int descriptor;
    ToolCommandLine::Endpoint endpoint;
};

// The sockets that systemd (or systemd-socket-activate) passed on to this process by its
// protocol: LISTEN_FDS descriptors from 3 on, if LISTEN_PID names this process. Unsets the
// variables, so that no child takes the sockets for its own. At least one socket, each a
// listening TCP socket, or what is wrong in one line.
std::variant<QList<SystemdSocket>, QString> takeSystemdSockets();

#endif
