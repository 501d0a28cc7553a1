#pragma once

#include "fleetview.h"
#include "html.h"
#include "routersquery.h"

// How the routers page lays out a fleet: a summary, then a table, one line per router,
// and cards with graphs for a few. Up to CardsForEveryRouter routers every router has
// its card, as a page of cards alone once showed them: at that many the cards still
// come to some hundreds of KB a refresh. Past it only the first FirstCards lines of the
// table, or those opened, have one, and the table shows TableRows lines at a time.
namespace FleetLayout {
inline constexpr int CardsForEveryRouter = 64;
inline constexpr int TableRows = 50;
inline constexpr int FirstCards = 6;
} // namespace FleetLayout

// The query the page starts with for a fleet of `routers`: worst first, its first lines.
RoutersQuery firstScreen(int routers);

// The table of the view's routers, its columns sortable (the script sorts them; the
// header says by which column and which way, aria-sort), then where in the list it is.
void writeFleetTable(Html &out, const FleetView &view, const RoutersQuery &query);

// One line of the table; a blank card gives the line the script fills in.
void writeFleetRow(Html &out, const RouterCard &card);
