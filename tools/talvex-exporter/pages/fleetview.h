#pragma once

#include "routercard.h"
#include "routersquery.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

class RouterRegistry;

// The whole fleet in a few figures, for the top of the page.
struct FleetSummary
{
    int routers = 0;
    int connected = 0;
    // By SnrGrade::Grade.
    std::array<int, 3> grades {};
    // When the router heard longest ago was last heard; none without routers.
    std::optional<qint64> oldestLastSeenMs;
};

// The summary's texts, as the page shows them; `nowMs` is the wall clock.
std::vector<ShownValue> summaryValues(const FleetSummary &summary, qint64 nowMs);

// Which lines of the list are shown: "1–50 of 5000", "0–0 of 0".
QString stretchText(int offset, int shown, int matched);

// What a query finds in the registry: the summary of all routers, how many the query's
// filters let through, and the cards of the stretch of those it asked for, in its order.
struct FleetView
{
    FleetSummary summary;
    int matched = 0;
    std::vector<RouterCard> cards;
};

// `nowMs` is the wall clock, for the ages. Only the routers of the stretch get a card,
// so that the cost of a view grows with the fleet only by a pass over it.
FleetView fleetView(const RouterRegistry &registry, const RoutersQuery &query, qint64 nowMs);
