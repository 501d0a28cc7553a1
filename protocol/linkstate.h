#pragma once

#include <QLatin1String>
#include <QString>

// The router's state text says whether its link is up: "verbunden" (connected) while it
// is; any other text ("getrennt", disconnected, and whatever the firmware reports while
// it dials) means it is not.
namespace LinkState {

inline constexpr QLatin1String Connected("verbunden");
inline constexpr QLatin1String Disconnected("getrennt");

inline bool isConnected(const QString &state)
{
    return state == Connected;
}

} // namespace LinkState
