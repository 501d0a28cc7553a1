#pragma once

#include <QtGlobal>

#include <optional>

// How many datagrams the system has dropped for this UDP socket because its receive
// queue was full, counted since the socket was opened; nullopt where the system does
// not tell (everywhere but Linux).
std::optional<qint64> systemDropCount(qintptr socketDescriptor);
