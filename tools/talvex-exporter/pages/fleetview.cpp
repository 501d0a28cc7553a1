#include "fleetview.h"

#include "linkstate.h"
#include "routerregistry.h"
#include "routerstatus.h"

#include <QHostAddress>

#include <algorithm>
#include <tuple>

namespace {

// What the filters and the sort read of a router, decoded once.
struct Row
{
    quint32 address;
    const HeardRouter *heard;
    RouterStatus status;
    bool connected;
    int snrDb;
    SnrGrade::Grade grade;
};

Row rowFor(quint32 address, const HeardRouter &heard)
{
    Row row { address, &heard, {}, false, 0, SnrGrade::Grade::Poor };
    row.status.decode(
            QByteArray::fromRawData(heard.datagram.data(), qsizetype(heard.datagram.size())));
    row.connected = LinkState::isConnected(row.status.state);
    row.snrDb = row.status.rssi - row.status.noise;
    row.grade = SnrGrade::grade(row.snrDb);
    return row;
}

void count(FleetSummary &summary, const Row &row)
{
    ++summary.routers;
    summary.connected += row.connected ? 1 : 0;
    ++summary.grades[size_t(row.grade)];
    const qint64 seen = row.heard->lastSeenMs;
    summary.oldestLastSeenMs = std::min(summary.oldestLastSeenMs.value_or(seen), seen);
}

bool passes(const Row &row, const RoutersQuery &query)
{
    if (query.state == RoutersQuery::State::Connected && !row.connected)
        return false;
    if (query.state == RoutersQuery::State::NotConnected && row.connected)
        return false;
    if (!query.passesGrade(row.grade))
        return false;
    if (!query.addresses.isEmpty() && !query.addresses.contains(row.address))
        return false;
    return query.search.isEmpty()
           || QHostAddress(row.address).toString().contains(query.search, Qt::CaseInsensitive)
           || row.status.ssid.contains(query.search, Qt::CaseInsensitive);
}

// The sort's key of a row, compared before the address; smaller first.
int compareBy(RoutersQuery::Sort sort, const Row &a, const Row &b)
{
    const auto order = [](const auto &x, const auto &y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (sort) {
    case RoutersQuery::Sort::Worst:
        return order(std::tuple(a.connected, a.snrDb), std::tuple(b.connected, b.snrDb));
    case RoutersQuery::Sort::Address:
        return 0;
    case RoutersQuery::Sort::Ssid:
        return a.status.ssid.compare(b.status.ssid, Qt::CaseInsensitive);
    case RoutersQuery::Sort::State:
        if (const int byConnection = order(a.connected, b.connected))
            return byConnection;
        return order(a.status.state, b.status.state);
    case RoutersQuery::Sort::Snr:
        return order(a.snrDb, b.snrDb);
    case RoutersQuery::Sort::Download:
        return order(a.status.currentRxRate, b.status.currentRxRate);
    case RoutersQuery::Sort::Upload:
        return order(a.status.currentTxRate, b.status.currentTxRate);
    case RoutersQuery::Sort::LastSeen:
        return order(a.heard->lastSeenMs, b.heard->lastSeenMs);
    }
    return 0;
}

} // namespace

std::vector<ShownValue> summaryValues(const FleetSummary &summary, qint64 nowMs)
{
    const auto number = [](int n) { return QString::number(n); };
    const auto grade = [&summary](SnrGrade::Grade g) { return summary.grades[size_t(g)]; };
    return {
        { "fleet_routers", "Routers", number(summary.routers) },
        { "fleet_connected", "Connected", number(summary.connected) },
        { "fleet_not_connected", "Not connected", number(summary.routers - summary.connected) },
        { "fleet_good", "SNR good", number(grade(SnrGrade::Grade::Good)) },
        { "fleet_fair", "SNR fair", number(grade(SnrGrade::Grade::Fair)) },
        { "fleet_poor", "SNR poor", number(grade(SnrGrade::Grade::Poor)) },
        { "fleet_oldest", "Oldest last seen",
          summary.oldestLastSeenMs ? ageText(std::max<qint64>(0, nowMs - *summary.oldestLastSeenMs))
                                   : QStringLiteral("\u2013") },
    };
}

QString stretchText(int offset, int shown, int matched)
{
    return QStringLiteral("%1\u2013%2 of %3")
            .arg(shown > 0 ? offset + 1 : 0)
            .arg(offset + shown)
            .arg(matched);
}

FleetView fleetView(const RouterRegistry &registry, const RoutersQuery &query, qint64 nowMs)
{
    FleetView view;
    std::vector<Row> rows;
    rows.reserve(size_t(registry.routers().size()));
    for (auto heard = registry.routers().cbegin(); heard != registry.routers().cend(); ++heard) {
        Row row = rowFor(heard.key(), *heard.value());
        count(view.summary, row);
        if (passes(row, query))
            rows.push_back(std::move(row));
    }
    view.matched = int(rows.size());
    if (query.summaryOnly)
        return view;
    const auto before = [&query](const Row &a, const Row &b) {
        const int by = compareBy(query.sort, a, b);
        if (by != 0)
            return query.descending ? by > 0 : by < 0;
        return a.address < b.address;
    };
    const size_t from = std::min(rows.size(), size_t(query.offset));
    const size_t to = std::min(rows.size(), from + size_t(query.limit));
    // In order only as far as the stretch reaches.
    std::partial_sort(rows.begin(), rows.begin() + std::ptrdiff_t(to), rows.end(), before);
    for (size_t i = from; i < to; ++i)
        view.cards.push_back(routerCard(rows[i].address, *rows[i].heard, nowMs));
    return view;
}
