#pragma once

#include <QtGlobal>

// The UDP port to which routers send their status datagrams: where the window listens and
// what the companion tools use unless told otherwise.
inline constexpr quint16 StatusPort = 26585;
