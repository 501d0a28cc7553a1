#pragma once

#include <QByteArray>
#include <QString>

class RouterRegistry;
struct RoutersQuery;

// Which exporter wrote the routers page or its JSON document, and when: what they show
// besides the registry.
struct PageStamp
{
    QString version;
    qint64 nowMs = 0; // wall clock, since the epoch
};

// The routers page, as HTML that shows the current values without script: the fleet's
// summary, the first lines of its list, worst first, the cards of those lines (of every
// router, in a small fleet: FleetLayout), then the exporter's counters. Its script and style sheet are served
// apart (see RoutersSite), so that the page needs no inline code and its policy can
// allow nothing but its own origin.
QByteArray renderRoutersPage(const RouterRegistry &registry, const PageStamp &stamp);

// The JSON document that the page's script fetches to update itself: every router's
// values, histories and the page's texts for them, and the exporter's counters.
QByteArray renderRoutersJson(const RouterRegistry &registry, const PageStamp &stamp);

// The answer to a query of /api/routers: the document above with the fleet's summary, the
// stretch of routers the query asks for (their histories and graphs only if it wants them),
// and how many routers its filters let through.
QByteArray renderRoutersAnswer(const RouterRegistry &registry, const PageStamp &stamp,
                               const RoutersQuery &query);
