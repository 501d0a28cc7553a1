#pragma once

#include <QtGlobal>

#include <optional>

// How many datagrams the system has dropped for this UDP socket because its receive
// queue was full, counted since the socket was opened (the system counts in 32 bits and
// starts again from 0 after 4,294,967,295); nullopt where the system does not tell
// (everywhere but Linux).
std::optional<qint64> systemDropCount(qintptr socketDescriptor);
