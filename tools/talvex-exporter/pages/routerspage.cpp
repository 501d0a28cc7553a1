#include "routerspage.h"

#include "fleettable.h"
#include "html.h"
#include "routercard.h"
#include "routerregistry.h"

#include <algorithm>

namespace {

void writeValues(Html &out, const std::vector<ShownValue> &values)
{
    out << "<dl>\n";
    for (const ShownValue &value : values) {
        out << "<div class=\"value\"><dt>" << value.label << "</dt><dd data-text=\"" << value.key
            << "\">" << value.text << "</dd></div>\n";
    }
    out << "</dl>\n";
}

// A horizontal line across the SNR graph where a grade begins.
void writeGuide(Html &out, const RouterCard::Graph &graph, SnrGrade::Grade grade, int fromDb)
{
    out << "<line class=\"guide\" data-grade=\"" << gradeName(grade) << "\" x1=\"0\" x2=\""
        << graph.width << "\" y1=\"" << QByteArray::number(snrGraphY(fromDb), 'f', 1) << "\" y2=\""
        << QByteArray::number(snrGraphY(fromDb), 'f', 1) << "\"/>\n";
}

void writeGraph(Html &out, const RouterCard::Graph &graph)
{
    out << "<figure class=\"graph\" data-graph=\"" << graph.key << "\">\n<figcaption>"
        << graph.title << " <span class=\"scale\" data-scale=\"" << graph.key << "\">"
        << graph.scale << "</span></figcaption>\n<svg viewBox=\"0 0 " << graph.width << " "
        << RouterCard::GraphHeight << "\" preserveAspectRatio=\"none\" aria-hidden=\"true\">\n";
    if (graph.gradeGuides) {
        writeGuide(out, graph, SnrGrade::Grade::Good, SnrGrade::GoodFromDb);
        writeGuide(out, graph, SnrGrade::Grade::Fair, SnrGrade::FairFromDb);
    }
    out << "<polyline vector-effect=\"non-scaling-stroke\" points=\"" << graph.points
        << "\"/>\n</svg>\n</figure>\n";
}

void writeCard(Html &out, const RouterCard &card)
{
    out << "<article class=\"router\" data-router=\"" << card.addressText << "\" data-connected=\""
        << (card.connected ? "true" : "false") << "\" data-grade=\"" << gradeName(card.grade)
        << "\">\n<header>\n<h2 data-text=\"" << CardKey::Address << "\">" << card.addressText
        << "</h2>\n<p class=\"ssid\" data-text=\"" << CardKey::Ssid << "\">" << card.ssidText
        << "</p>\n<p class=\"connection\" data-text=\"" << CardKey::Connection << "\">"
        << card.connectionText << "</p>\n</header>\n";
    writeValues(out, card.values);
    out << "<div class=\"graphs\">\n";
    for (const RouterCard::Graph &graph : card.graphs)
        writeGraph(out, graph);
    out << "</div>\n</article>\n";
}

// The search and the filters, which only the script can apply: hidden without it.
void writeFilters(Html &out)
{
    out << "<form class=\"filters\" role=\"search\" hidden>\n"
           "<label>Search <input type=\"search\" name=\"search\" maxlength=\""
        << RoutersQuery::MaxSearchLength
        << "\" placeholder=\"address or SSID\"></label>\n"
           "<label>State <select name=\"state\">\n<option value=\"\">any</option>\n"
           "<option value=\"connected\">connected</option>\n"
           "<option value=\"not_connected\">not connected</option>\n</select></label>\n"
           "<label>SNR <select name=\"grade\">\n<option value=\"\">any</option>\n"
           "<option value=\"good\">good</option>\n<option value=\"fair\">fair</option>\n"
           "<option value=\"poor\">poor</option>\n</select></label>\n</form>\n";
}

} // namespace

QByteArray renderRoutersPage(const RouterRegistry &registry, const PageStamp &stamp)
{
    const int held = int(registry.routers().size());
    const RoutersQuery query = firstScreen(held);
    const FleetView view = fleetView(registry, query, stamp.nowMs);
    const size_t carded = held <= FleetLayout::CardsForEveryRouter
                                  ? view.cards.size()
                                  : std::min(view.cards.size(), size_t(FleetLayout::FirstCards));
    // About what a card and a line take, so that the page grows in few steps.
    constexpr size_t BytesPerCard = 6144;
    constexpr size_t BytesPerLine = 768;
    constexpr size_t PageBytes = 16384;
    Html out(carded * BytesPerCard + view.cards.size() * BytesPerLine + PageBytes);

    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n"
           "<title>Routers \xc2\xb7 talvex-exporter</title>\n"
           "<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n"
           "<link rel=\"stylesheet\" href=\"/routers.css\">\n"
           "<script src=\"/routers.js\" defer></script>\n</head>\n<body>\n"
           "<header class=\"page\">\n<h1>Routers</h1>\n<p>As heard by talvex-exporter "
        << stamp.version << ", <span data-text=\"updated\">" << updatedText(stamp.nowMs)
        << "</span>. <a href=\"/metrics\">Metrics for Prometheus</a></p>\n"
           "<p class=\"offline\" hidden>The exporter does not answer: these values may be "
           "old.</p>\n</header>\n<main data-every-card=\""
        << (held <= FleetLayout::CardsForEveryRouter ? "true" : "false") << "\" data-rows=\""
        << FleetLayout::TableRows << "\" data-cards-for-every-router=\""
        << FleetLayout::CardsForEveryRouter << "\" data-first-cards=\"" << FleetLayout::FirstCards
        << "\" data-max-cards=\"" << RoutersQuery::MaxAddresses
        << "\">\n<section class=\"summary\" aria-label=\"Summary\">\n";
    writeValues(out, summaryValues(view.summary, stamp.nowMs));
    out << "</section>\n<p class=\"empty\"" << (held == 0 ? "" : " hidden")
        << ">No router heard yet.</p>\n";
    writeFilters(out);
    writeFleetTable(out, view, query);
    out << "<div class=\"routers\">\n";
    for (size_t i = 0; i < carded; ++i)
        writeCard(out, view.cards[i]);
    out << "</div>\n<section class=\"exporter\">\n<h2>Exporter</h2>\n";
    writeValues(out, exporterValues(registry));
    out << "</section>\n</main>\n<template class=\"router-template\">\n";
    writeCard(out, blankRouterCard());
    // The line in a table of its own, where any parser takes it.
    out << "</template>\n<template class=\"row-template\">\n<table>\n<tbody>\n";
    writeFleetRow(out, blankRouterCard());
    out << "</tbody>\n</table>\n</template>\n</body>\n</html>\n";
    return out.bytes();
}
