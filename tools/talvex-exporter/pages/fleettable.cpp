#include "fleettable.h"

#include "routercard.h"

#include <algorithm>

namespace {

// A column: the sort its header asks for, its header, and the card's text it shows.
struct Column
{
    RoutersQuery::Sort sort;
    const char *sortName;
    const char *label;
    const char *text;
};

// The state column sorts worst first: not connected, then by SNR.
const Column Columns[] = {
    { RoutersQuery::Sort::Address, "address", "Address", CardKey::Address },
    { RoutersQuery::Sort::Ssid, "ssid", "SSID", CardKey::Ssid },
    { RoutersQuery::Sort::Worst, "worst", "State", CardKey::Connection },
    { RoutersQuery::Sort::Snr, "snr", "SNR", "snr" },
    { RoutersQuery::Sort::Download, "download", "Download", "download" },
    { RoutersQuery::Sort::Upload, "upload", "Upload", "upload" },
    { RoutersQuery::Sort::LastSeen, "last_seen", "Last seen", "last_seen" },
};

QString textOf(const RouterCard &card, const char *key)
{
    if (qstrcmp(key, CardKey::Address) == 0)
        return card.addressText;
    if (qstrcmp(key, CardKey::Ssid) == 0)
        return card.ssidText;
    if (qstrcmp(key, CardKey::Connection) == 0)
        return card.connectionText;
    const auto value = std::find_if(card.values.begin(), card.values.end(),
                                    [key](const ShownValue &v) { return qstrcmp(v.key, key) == 0; });
    return value == card.values.end() ? QString() : value->text;
}

void writeHeader(Html &out, const RoutersQuery &query)
{
    out << "<thead>\n<tr>\n";
    for (const Column &column : Columns) {
        out << "<th scope=\"col\" data-sort=\"" << column.sortName << "\"";
        if (column.sort == query.sort)
            out << " aria-sort=\"" << (query.descending ? "descending" : "ascending") << "\"";
        out << "><button type=\"button\" class=\"sort\" disabled>" << column.label
            << "</button></th>\n";
    }
    out << "<th scope=\"col\" class=\"opens\">Graphs</th>\n</tr>\n</thead>\n";
}

} // namespace

RoutersQuery firstScreen(int routers)
{
    RoutersQuery query;
    query.limit = routers <= FleetLayout::CardsForEveryRouter ? FleetLayout::CardsForEveryRouter
                                                              : FleetLayout::TableRows;
    return query;
}

void writeFleetRow(Html &out, const RouterCard &card)
{
    out << "<tr data-router=\"" << card.addressText << "\" data-connected=\""
        << (card.connected ? "true" : "false") << "\" data-grade=\"" << gradeName(card.grade)
        << "\">\n";
    for (const Column &column : Columns) {
        // The address heads its line.
        const bool heads = qstrcmp(column.text, CardKey::Address) == 0;
        out << (heads ? "<th scope=\"row\"" : "<td") << " data-text=\"" << column.text << "\">"
            << textOf(card, column.text) << (heads ? "</th>\n" : "</td>\n");
    }
    out << "<td class=\"opens\"><button type=\"button\" class=\"open\" aria-pressed=\"false\" "
           "disabled>"
           "Show</button></td>\n</tr>\n";
}

void writeFleetTable(Html &out, const FleetView &view, const RoutersQuery &query)
{
    out << "<table class=\"fleet\">\n<caption>Routers</caption>\n";
    writeHeader(out, query);
    out << "<tbody>\n";
    for (const RouterCard &card : view.cards)
        writeFleetRow(out, card);
    out << "</tbody>\n</table>\n<p class=\"stretch\"><button type=\"button\" class=\"previous\" "
           "disabled>Previous</button> <span data-text=\"stretch\">"
        << stretchText(query.offset, int(view.cards.size()), view.matched)
        << "</span> <button type=\"button\" class=\"next\" disabled>Next</button></p>\n";
}
