#pragma once

#include "routerstatus.h"
#include "snrgrade.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

class RouterRegistry;
struct RouterHistory;

// A value in one of the page's lists: its key in the JSON document, its label on the page
// and its text.
struct ShownValue
{
    const char *key;
    const char *label;
    QString text;
};

// One router as the routers page shows it: decoded, its texts formatted and its graphs
// drawn, once for the page and for its JSON document alike, so that the page's script
// only copies texts and never formats a value itself. The login name is never shown.
struct RouterCard
{
    // A small line graph, drawn into a box `width` by GraphHeight user units wide and
    // high, the newest sample at the right edge; `scale` names the range it spans. The
    // SNR graph marks where its grades begin.
    struct Graph
    {
        const char *key;
        const char *title;
        int width;
        QByteArray points; // an SVG polyline's points
        QString scale;
        bool gradeGuides;
    };

    static constexpr int GraphHeight = 30;

    quint32 address;
    RouterStatus status;
    const RouterHistory *history;
    qint64 lastSeenMs; // wall clock, since the epoch
    qint64 ageMs;
    bool connected;
    SnrGrade::Grade grade;

    // The card's title texts.
    QString addressText;
    QString ssidText;
    QString connectionText;

    std::vector<ShownValue> values;
    std::array<Graph, 3> graphs;
};

namespace CardKey {
inline constexpr char Address[] = "address";
inline constexpr char Ssid[] = "ssid";
inline constexpr char Connection[] = "connection";
} // namespace CardKey

struct HeardRouter;

// The card of one router held. `nowMs` is the wall clock, for its age.
RouterCard routerCard(quint32 address, const HeardRouter &heard, qint64 nowMs);

// The cards of every router held, in the order of their addresses. `nowMs` is the wall
// clock, for the ages.
std::vector<RouterCard> routerCards(const RouterRegistry &registry, qint64 nowMs);

// A card with every key and label and no text, for the page's script to fill in.
RouterCard blankRouterCard();

// The exporter's own counters and its router cap.
std::vector<ShownValue> exporterValues(const RouterRegistry &registry);

// "good", "fair" or "poor": the grade's name in the document and in the page's classes.
const char *gradeName(SnrGrade::Grade grade);

// How long ago a router was heard: "5 s ago", "3 min ago", "2 h ago".
QString ageText(qint64 ageMs);

// When the values were written, for the page's header.
QString updatedText(qint64 nowMs);

// Where an SNR graph draws a level, in its user units from the top.
double snrGraphY(double snrDb);

// A text from a router, safe to show as it is: control characters, which an HTML page
// must not hold, become visible stand-ins.
QString visibleText(const QString &text);
