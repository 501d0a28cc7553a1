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

// What the page shows of the router: its texts and its graphs, ready to use.
void writeShown(Json &out, const RouterCard &card)
{
    out.name("texts").raw("{").name(CardKey::Address).string(card.addressText);
    out.raw(",").name(CardKey::Ssid).string(card.ssidText);
    out.raw(",").name(CardKey::Connection).string(card.connectionText);
    out.raw(",").texts(card.values).raw("}");
    out.raw(",").name("graphs").raw("{");
    for (size_t i = 0; i < card.graphs.size(); ++i) {
        const RouterCard::Graph &graph = card.graphs[i];
        out.raw(i > 0 ? "," : "").name(graph.key).raw("{").name("points").string(graph.points);
        out.raw(",").name("scale").string(graph.scale).raw("}");
    }
    out.raw("}");
}

void writeRouter(Json &out, const RouterCard &card)
{
    const RouterStatus &s = card.status;
    out.raw("{").name("address").string(card.addressText);
    out.raw(",").name("ssid").string(s.ssid);
    out.raw(",").name("bssid").string(s.bssid);
    out.raw(",").name("state").string(s.state);
    out.raw(",").name("connected").boolean(card.connected);
    out.raw(",").name("channel").number(s.channel);
    out.raw(",").name("link_rate_kbit_per_second").number(s.rate);
    out.raw(",").name("signal_dbm").number(s.rssi);
    out.raw(",").name("noise_dbm").number(s.noise);
    out.raw(",").name("snr_db").number(s.rssi - s.noise);
    out.raw(",").name("snr_grade").raw("\"").raw(gradeName(card.grade)).raw("\"");
    out.raw(",").name("download_bytes_per_second").number(s.currentRxRate);
    out.raw(",").name("upload_bytes_per_second").number(s.currentTxRate);
    out.raw(",").name("uptime_seconds").number(s.uptime);
    out.raw(",").name("public_ip").string(s.publicIP);
    out.raw(",").name("firmware_build").number(s.buildNo);
    out.raw(",").name("last_seen_ms").number(card.lastSeenMs);
    out.raw(",").name("last_seen_age_ms").number(card.ageMs);
    out.raw(",");
    writeHistory(out, *card.history);
    out.raw(",").name("shown").raw("{");
    writeShown(out, card);
    out.raw("}}");
}

void writeExporter(Json &out, const RouterRegistry &registry, const RoutersPageFacts &facts)
{
    const RouterRegistry::Counts &c = registry.counts();
    out.name("version").string(facts.version);
    out.raw(",").name("now_ms").number(facts.nowMs);
    out.raw(",").name("datagrams").raw("{").name("accepted").number(c.accepted);
    out.raw(",").name("rejected").raw("{").name("length").number(c.wrongLength);
    out.raw(",").name("magic").number(c.wrongMagic).raw("}");
    out.raw(",").name("ignored").raw("{").name("not_allowed").number(c.notAllowed);
    out.raw(",").name("router_limit").number(c.routerLimit).raw("}}");
    out.raw(",").name("routers_held").number(registry.routers().size());
    out.raw(",").name("routers_max").number(registry.maxRouters());
    out.raw(",").name("routers_dropped_stale").number(c.droppedStale);
    out.raw(",").name("texts").raw("{").name("updated").string(updatedText(facts.nowMs));
    out.raw(",").texts(exporterValues(registry)).raw("}");
}

} // namespace

QByteArray renderRoutersJson(const RouterRegistry &registry, const RoutersPageFacts &facts)
{
    const std::vector<RouterCard> cards = routerCards(registry, facts.nowMs);
    // About what a router takes, so that the document grows in few steps.
    constexpr size_t BytesPerRouter = 6144;
    constexpr size_t DocumentBytes = 1024;
    Json out(cards.size() * BytesPerRouter + DocumentBytes);
    out.raw("{");
    writeExporter(out, registry, facts);
    out.raw(",").name("routers").raw("[");
    for (size_t i = 0; i < cards.size(); ++i) {
        out.raw(i > 0 ? "," : "");
        writeRouter(out, cards[i]);
    }
    out.raw("]}\n");
    return out.bytes();
}
