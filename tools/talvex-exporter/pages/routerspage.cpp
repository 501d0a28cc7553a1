#include "routerspage.h"

#include "routercard.h"
#include "routerregistry.h"

#include <string>

namespace {

// Appends markup as it is and text escaped; a page has thousands of short pieces, which
// a std::string appends with less overhead than Qt 6.4's QByteArray.
class Html
{
public:
    explicit Html(size_t expectedBytes) { m_out.reserve(expectedBytes); }

    Html &operator<<(const char *markup)
    {
        m_out += markup;
        return *this;
    }

    Html &operator<<(const QByteArray &markup)
    {
        m_out.append(markup.constData(), size_t(markup.size()));
        return *this;
    }

    // Text or an attribute's value: anything a router sent stays text.
    Html &operator<<(const QString &text)
    {
        for (const char c : text.toUtf8()) {
            switch (c) {
            case '&':
                m_out += "&amp;";
                break;
            case '<':
                m_out += "&lt;";
                break;
            case '>':
                m_out += "&gt;";
                break;
            case '"':
                m_out += "&quot;";
                break;
            case '\'':
                m_out += "&#39;";
                break;
            default:
                m_out += c;
            }
        }
        return *this;
    }

    Html &operator<<(int number) { return *this << QByteArray::number(number); }

    QByteArray bytes() const { return QByteArray::fromStdString(m_out); }

private:
    std::string m_out;
};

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

} // namespace

QByteArray renderRoutersPage(const RouterRegistry &registry, const PageStamp &stamp)
{
    const std::vector<RouterCard> cards = routerCards(registry, stamp.nowMs);
    // About what a card takes, so that the page grows in few steps.
    constexpr size_t BytesPerCard = 6144;
    constexpr size_t PageBytes = 12288;
    Html out(cards.size() * BytesPerCard + PageBytes);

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
           "old.</p>\n</header>\n<main>\n<p class=\"empty\""
        << (cards.empty() ? "" : " hidden")
        << ">No router heard yet.</p>\n<div class=\"routers\">\n";
    for (const RouterCard &card : cards)
        writeCard(out, card);
    out << "</div>\n<section class=\"exporter\">\n<h2>Exporter</h2>\n";
    writeValues(out, exporterValues(registry));
    out << "</section>\n</main>\n<template class=\"router-template\">\n";
    writeCard(out, blankRouterCard());
    out << "</template>\n</body>\n</html>\n";
    return out.bytes();
}
