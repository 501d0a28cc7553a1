#include "fleetview.h"
#include "routercard.h"
#include "routerhistory.h"
#include "routerregistry.h"
#include "routerspage.h"

#include <string>

namespace {

// Writes a JSON document piece by piece: the caller places the commas, names and
// brackets, this class escapes the strings.
class Json
{
public:
    explicit Json(size_t expectedBytes) { m_out.reserve(expectedBytes); }

    Json &raw(const char *text)
    {
        m_out += text;
        return *this;
    }

    // "name":
    Json &name(const char *name)
    {
        m_out += '"';
        m_out += name;
        m_out += "\":";
        return *this;
    }

    Json &string(const QByteArray &utf8)
    {
        m_out += '"';
        for (const char c : utf8) {
            if (c == '"' || c == '\\') {
                m_out += '\\';
                m_out += c;
            } else if (uchar(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                m_out += "\\u00";
                m_out += hex[uchar(c) >> 4];
                m_out += hex[uchar(c) & 0xf];
            } else {
                m_out += c;
            }
        }
        m_out += '"';
        return *this;
    }

    Json &string(const QString &text) { return string(text.toUtf8()); }

    Json &number(qint64 value)
    {
        m_out += std::to_string(value);
        return *this;
    }

    Json &boolean(bool value) { return raw(value ? "true" : "false"); }

    // ,"name":value after the first member of an object.
    Json &field(const char *name, const QString &text) { return raw(",").name(name).string(text); }
    Json &field(const char *name, qint64 value) { return raw(",").name(name).number(value); }
    Json &flag(const char *name, bool value) { return raw(",").name(name).boolean(value); }

    template<typename Ring>
    Json &samples(const Ring &ring)
    {
        m_out += '[';
        for (int i = 0; i < ring.size(); ++i) {
            if (i > 0)
                m_out += ',';
            m_out += std::to_string(ring.at(i));
        }
        m_out += ']';
        return *this;
    }

    // {"key":"text",...}
    Json &texts(const std::vector<ShownValue> &values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            raw(i > 0 ? "," : "").name(values[i].key).string(values[i].text);
        return *this;
    }

    QByteArray bytes() const { return QByteArray::fromStdString(m_out); }

private:
    std::string m_out;
};

void writeHistory(Json &out, const RouterHistory &history)
{
    out.name("history").raw("{").name("snr_db").samples(history.snrDb);
    out.raw(",").name("download_bytes_per_second").samples(history.downloadBytesPerSecond);
    out.raw(",").name("upload_bytes_per_second").samples(history.uploadBytesPerSecond);
    out.raw("}");
}

// What the page shows of the router: its texts, and its graphs where wanted, ready to use.
void writeShown(Json &out, const RouterCard &card, bool graphs)
{
    out.name("texts").raw("{").name(CardKey::Address).string(card.addressText);
    out.raw(",").name(CardKey::Ssid).string(card.ssidText);
    out.raw(",").name(CardKey::Connection).string(card.connectionText);
    out.raw(",").texts(card.values).raw("}");
    if (!graphs)
        return;
    out.raw(",").name("graphs").raw("{");
    for (size_t i = 0; i < card.graphs.size(); ++i) {
        const RouterCard::Graph &graph = card.graphs[i];
        out.raw(i > 0 ? "," : "").name(graph.key).raw("{").name("points").string(graph.points);
        out.raw(",").name("scale").string(graph.scale).raw("}");
    }
    out.raw("}");
}

void writeRouter(Json &out, const RouterCard &card, bool graphs)
{
    const RouterStatus &s = card.status;
    out.raw("{").name("address").string(card.addressText);
    out.field("ssid", s.ssid).field("bssid", s.bssid).field("state", s.state);
    out.flag("connected", card.connected);
    out.field("channel", s.channel).field("link_rate_kbit_per_second", s.rate);
    out.field("signal_dbm", s.rssi).field("noise_dbm", s.noise).field("snr_db", s.rssi - s.noise);
    out.raw(",").name("snr_grade").raw("\"").raw(gradeName(card.grade)).raw("\"");
    out.field("download_bytes_per_second", s.currentRxRate);
    out.field("upload_bytes_per_second", s.currentTxRate);
    out.field("uptime_seconds", s.uptime).field("public_ip", s.publicIP);
    out.field("firmware_build", s.buildNo);
    out.field("last_seen_ms", card.lastSeenMs).field("last_seen_age_ms", card.ageMs);
    if (graphs) {
        out.raw(",");
        writeHistory(out, *card.history);
    }
    out.raw(",").name("shown").raw("{");
    writeShown(out, card, graphs);
    out.raw("}}");
}

void writeExporter(Json &out, const RouterRegistry &registry, const PageStamp &stamp)
{
    const RouterRegistry::Counts &c = registry.counts();
    out.name("version").string(stamp.version).field("now_ms", stamp.nowMs);
    out.raw(",").name("datagrams").raw("{").name("accepted").number(c.accepted);
    out.raw(",").name("rejected").raw("{").name("length").number(c.wrongLength);
    out.field("magic", c.wrongMagic).raw("}");
    out.raw(",").name("ignored").raw("{").name("not_allowed").number(c.notAllowed);
    out.field("router_limit", c.routerLimit).raw("}}");
    out.field("routers_held", registry.routers().size());
    out.field("routers_max", registry.maxRouters());
    out.field("routers_dropped_stale", c.droppedStale);
    out.raw(",").name("texts").raw("{").name("updated").string(updatedText(stamp.nowMs));
    out.raw(",").texts(exporterValues(registry)).raw("}");
}

void writeSummary(Json &out, const FleetSummary &summary, qint64 nowMs)
{
    out.name("summary").raw("{").name("routers").number(summary.routers);
    out.field("connected", summary.connected);
    out.field("not_connected", summary.routers - summary.connected);
    out.raw(",").name("grades").raw("{");
    for (const SnrGrade::Grade grade :
         { SnrGrade::Grade::Good, SnrGrade::Grade::Fair, SnrGrade::Grade::Poor }) {
        out.raw(grade == SnrGrade::Grade::Good ? "" : ",")
                .name(gradeName(grade))
                .number(summary.grades[size_t(grade)]);
    }
    out.raw("},").name("oldest_last_seen_ms");
    if (summary.oldestLastSeenMs)
        out.number(*summary.oldestLastSeenMs);
    else
        out.raw("null");
    out.raw(",").name("texts").raw("{").texts(summaryValues(summary, nowMs)).raw("}}");
}

void writeRouters(Json &out, const std::vector<RouterCard> &cards, bool graphs)
{
    out.raw(",").name("routers").raw("[");
    for (size_t i = 0; i < cards.size(); ++i) {
        out.raw(i > 0 ? "," : "");
        writeRouter(out, cards[i], graphs);
    }
    out.raw("]");
}

} // namespace

QByteArray renderRoutersAnswer(const RouterRegistry &registry, const PageStamp &stamp,
                               const RoutersQuery &query)
{
    const FleetView view = fleetView(registry, query, stamp.nowMs);
    constexpr size_t DocumentBytes = 2048;
    constexpr size_t BytesPerRouter = 1024;
    constexpr size_t BytesPerGraphs = 4096;
    Json out(view.cards.size() * (BytesPerRouter + (query.graphs ? BytesPerGraphs : 0))
             + DocumentBytes);
    out.raw("{");
    writeExporter(out, registry, stamp);
    out.raw(",");
    writeSummary(out, view.summary, stamp.nowMs);
    out.field("matched", view.matched);
    if (!query.summaryOnly) {
        out.field("offset", query.offset).field("limit", query.limit);
        out.field("stretch", stretchText(query.offset, int(view.cards.size()), view.matched));
        writeRouters(out, view.cards, query.graphs);
    }
    out.raw("}\n");
    return out.bytes();
}

QByteArray renderRoutersJson(const RouterRegistry &registry, const PageStamp &stamp)
{
    const std::vector<RouterCard> cards = routerCards(registry, stamp.nowMs);
    // About what a router takes, so that the document grows in few steps.
    constexpr size_t BytesPerRouter = 6144;
    constexpr size_t DocumentBytes = 1024;
    Json out(cards.size() * BytesPerRouter + DocumentBytes);
    out.raw("{");
    writeExporter(out, registry, stamp);
    writeRouters(out, cards, true);
    out.raw("}\n");
    return out.bytes();
}
