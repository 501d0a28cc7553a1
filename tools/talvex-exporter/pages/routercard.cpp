#include "routercard.h"

#include "linkstate.h"
#include "routerhistory.h"
#include "routerregistry.h"
#include "statustexts.h"

#include <QDateTime>
#include <QHostAddress>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

namespace {

// The window's fixed range of its SNR graph.
constexpr double SnrGraphTopDb = 30.0;
// A rate graph spans at least this, 1 KiByte/s, so that an idle link does not draw its
// noise as mountains.
constexpr double RateGraphTopAtLeast = 1024.0;

// The unit of the window's rate graphs at their fixed range.
QString kibibytesPerSecond(double bytesPerSecond)
{
    return QStringLiteral("%1 KiByte/s").arg(bytesPerSecond / 1024.0, 0, 'f', 1);
}

QString snrText(int snrDb)
{
    return QStringLiteral("%1 dB").arg(snrDb);
}

QString uptimeText(quint32 seconds)
{
    const quint32 days = seconds / 86400;
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1 %2, %3:%4:%5")
            .arg(days)
            .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"))
            .arg(seconds / 3600 % 24, 2, 10, zero)
            .arg(seconds / 60 % 60, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
}

// Where a graph spanning `lo` to `hi` draws `value`, from the top; values outside the
// range are drawn at its edge, as the window's fixed ranges clip them.
double graphY(double value, double lo, double hi)
{
    return RouterCard::GraphHeight * (hi - std::clamp(value, lo, hi)) / (hi - lo);
}

// The points of a polyline through the samples, oldest first, the newest at the right
// edge of a box `capacity - 1` wide.
template<typename Ring>
QByteArray polyline(const Ring &samples, double lo, double hi)
{
    // "x,y" with y in tenths, written by hand: a page holds thousands of them, and
    // QByteArray::number() with a precision costs several times as much.
    std::string points;
    points.reserve(size_t(samples.size()) * 10);
    char digits[16];
    const int firstX = Ring::capacity() - samples.size();
    // A single sample is given twice: a line of no length, which the page draws as a dot.
    const int count = samples.size() == 1 ? 2 : samples.size();
    for (int n = 0; n < count; ++n) {
        const int i = std::min(n, samples.size() - 1);
        if (n > 0)
            points += ' ';
        points.append(digits, std::to_chars(digits, std::end(digits), firstX + i).ptr);
        points += ',';
        const int tenths = int(std::lround(graphY(samples.at(i), lo, hi) * 10));
        points.append(digits, std::to_chars(digits, std::end(digits), tenths / 10).ptr);
        points += '.';
        points += char('0' + tenths % 10);
    }
    return QByteArray::fromStdString(points);
}

template<typename Ring>
double largest(const Ring &samples)
{
    double top = 0;
    for (int i = 0; i < samples.size(); ++i)
        top = std::max(top, double(samples.at(i)));
    return top;
}

// The top of a rate graph: the next round number of KiByte/s (1, 2 or 5 times a power of
// ten) at or above the largest sample, so that the curve stays clear of the edge and the
// scale reads easily.
double roundTop(double bytesPerSecond)
{
    double step = RateGraphTopAtLeast;
    for (;;) {
        for (const double factor : { 1.0, 2.0, 5.0 }) {
            if (step * factor >= bytesPerSecond)
                return step * factor;
        }
        step *= 10;
    }
}

template<typename Ring>
RouterCard::Graph rateGraph(const char *key, const char *title, const Ring &samples)
{
    const double top = roundTop(largest(samples));
    return { key,
             title,
             Ring::capacity() - 1,
             polyline(samples, 0, top),
             QStringLiteral("0\u2013%1 KiByte/s").arg(qint64(top / 1024.0)),
             false };
}

// The card's list of values, in the order the page shows them.
struct ValueRule
{
    const char *key;
    const char *label;
    QString (*text)(const RouterCard &card);
};

const std::array<ValueRule, 12> &valueRules()
{
    static const std::array<ValueRule, 12> rules = { {
            { "state", "State", [](const RouterCard &c) { return visibleText(c.status.state); } },
            { "channel", "Channel",
              [](const RouterCard &c) { return QString::number(c.status.channel); } },
            { "link_rate", "Link rate",
              [](const RouterCard &c) { return StatusTexts::linkRate(quint32(c.status.rate)); } },
            { "signal", "Signal",
              [](const RouterCard &c) { return StatusTexts::decibelMilliwatts(c.status.rssi); } },
            { "noise", "Noise",
              [](const RouterCard &c) { return StatusTexts::decibelMilliwatts(c.status.noise); } },
            { "snr", "SNR",
              [](const RouterCard &c) { return snrText(c.status.rssi - c.status.noise); } },
            { "download", "Download",
              [](const RouterCard &c) { return kibibytesPerSecond(c.status.currentRxRate); } },
            { "upload", "Upload",
              [](const RouterCard &c) { return kibibytesPerSecond(c.status.currentTxRate); } },
            { "uptime", "Uptime", [](const RouterCard &c) { return uptimeText(c.status.uptime); } },
            { "last_seen", "Last seen", [](const RouterCard &c) { return ageText(c.ageMs); } },
            { "bssid", "BSSID", [](const RouterCard &c) { return c.status.bssid; } },
            { "public_ip", "Public address", [](const RouterCard &c) { return c.status.publicIP; } },
    } };
    return rules;
}

RouterCard::Graph snrGraph(const RouterHistory &history)
{
    return { "snr",
             "SNR",
             history.snrDb.capacity() - 1,
             polyline(history.snrDb, 0, SnrGraphTopDb),
             QStringLiteral("0\u2013%1").arg(snrText(int(SnrGraphTopDb))),
             true };
}

// The graphs of a card, drawn from the history.
std::array<RouterCard::Graph, 3> graphsOf(const RouterHistory &history)
{
    return { {
            snrGraph(history),
            rateGraph("download", "Download", history.downloadBytesPerSecond),
            rateGraph("upload", "Upload", history.uploadBytesPerSecond),
    } };
}

} // namespace

RouterCard routerCard(quint32 address, const HeardRouter &heard, qint64 nowMs)
{
    RouterCard card;
    card.address = address;
    card.status.decode(
            QByteArray::fromRawData(heard.datagram.data(), qsizetype(heard.datagram.size())));
    card.history = &heard.history;
    card.lastSeenMs = heard.lastSeenMs;
    card.ageMs = std::max<qint64>(0, nowMs - heard.lastSeenMs);
    card.connected = LinkState::isConnected(card.status.state);
    card.grade = SnrGrade::grade(card.status.rssi - card.status.noise);
    card.addressText = QHostAddress(address).toString();
    card.ssidText = visibleText(card.status.ssid);
    card.connectionText = card.connected ? QStringLiteral("connected")
                                         : QStringLiteral("not connected");
    for (const ValueRule &rule : valueRules())
        card.values.push_back({ rule.key, rule.label, rule.text(card) });
    card.graphs = graphsOf(heard.history);
    return card;
}

RouterCard blankRouterCard()
{
    static const RouterHistory empty;
    RouterCard card;
    card.address = 0;
    card.history = &empty;
    card.lastSeenMs = 0;
    card.ageMs = 0;
    card.connected = false;
    card.grade = SnrGrade::Grade::Poor;
    for (const ValueRule &rule : valueRules())
        card.values.push_back({ rule.key, rule.label, QString() });
    card.graphs = graphsOf(empty);
    return card;
}

std::vector<ShownValue> exporterValues(const RouterRegistry &registry)
{
    const RouterRegistry::Counts &counts = registry.counts();
    auto number = [](qint64 n) { return QString::number(n); };
    return {
        { "accepted", "Datagrams accepted", number(counts.accepted) },
        { "rejected_length", "Rejected: not 149 bytes", number(counts.wrongLength) },
        { "rejected_magic", "Rejected: wrong magic", number(counts.wrongMagic) },
        { "ignored_not_allowed", "Ignored: sender not allowed", number(counts.notAllowed) },
        { "ignored_router_limit", "Ignored: router cap reached", number(counts.routerLimit) },
        { "routers", "Routers held",
          QStringLiteral("%1 of at most %2")
                  .arg(registry.routers().size())
                  .arg(registry.maxRouters()) },
        { "dropped_stale", "Routers dropped as silent", number(counts.droppedStale) },
    };
}

std::vector<RouterCard> routerCards(const RouterRegistry &registry, qint64 nowMs)
{
    std::vector<RouterCard> cards;
    cards.reserve(size_t(registry.routers().size()));
    for (auto heard = registry.routers().cbegin(); heard != registry.routers().cend(); ++heard)
        cards.push_back(routerCard(heard.key(), *heard.value(), nowMs));
    std::sort(cards.begin(), cards.end(),
              [](const RouterCard &a, const RouterCard &b) { return a.address < b.address; });
    return cards;
}

const char *gradeName(SnrGrade::Grade grade)
{
    switch (grade) {
    case SnrGrade::Grade::Good:
        return "good";
    case SnrGrade::Grade::Fair:
        return "fair";
    case SnrGrade::Grade::Poor:
        break;
    }
    return "poor";
}

QString ageText(qint64 ageMs)
{
    const qint64 seconds = ageMs / 1000;
    if (seconds < 120)
        return QStringLiteral("%1 s ago").arg(seconds);
    if (seconds < 120 * 60)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    return QStringLiteral("%1 h ago").arg(seconds / 3600);
}

QString updatedText(qint64 nowMs)
{
    return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC)
            .toString(QStringLiteral("'updated' HH:mm:ss 'UTC'"));
}

double snrGraphY(double snrDb)
{
    return graphY(snrDb, 0, SnrGraphTopDb);
}

QString visibleText(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        const char16_t code = c.unicode();
        if (code < 0x20)
            c = QChar(0x2400 + code); // the control pictures: "␀" to "␟"
        else if (code == 0x7f)
            c = QChar(0x2421); // "␡"
        else if (code >= 0x80 && code < 0xa0)
            c = QChar::ReplacementCharacter;
    }
    return shown;
}
