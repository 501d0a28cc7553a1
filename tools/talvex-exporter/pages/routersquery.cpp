#include "routersquery.h"

#include "routercard.h"

#include <QHostAddress>
#include <QSet>

#include <limits>

#include <utility>

namespace {

const std::pair<const char *, RoutersQuery::Sort> SortNames[] = {
    { "worst", RoutersQuery::Sort::Worst },   { "address", RoutersQuery::Sort::Address },
    { "ssid", RoutersQuery::Sort::Ssid },     { "state", RoutersQuery::Sort::State },
    { "snr", RoutersQuery::Sort::Snr },       { "download", RoutersQuery::Sort::Download },
    { "upload", RoutersQuery::Sort::Upload }, { "last_seen", RoutersQuery::Sort::LastSeen },
};

using Refusal = std::optional<QByteArray>;

QByteArray quoted(const QByteArray &value)
{
    // Cut, so that the line stays a line; the value was decoded and may hold anything.
    QByteArray shown = value.left(40);
    for (char &c : shown) {
        if (uchar(c) < 0x20 || uchar(c) >= 0x7f)
            c = '?';
    }
    return '\'' + shown + (value.size() > 40 ? "...'" : "'");
}

Refusal wholeNumber(const QByteArray &name, const QByteArray &value, int lo, int hi, int &out)
{
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    // Digits only: toLongLong() takes signs and blanks too.
    for (const char c : value)
        ok = ok && c >= '0' && c <= '9';
    if (!ok || n < lo || n > hi) {
        return name + " must be a whole number from " + QByteArray::number(lo) + " to "
               + QByteArray::number(hi) + ", not " + quoted(value);
    }
    out = int(n);
    return std::nullopt;
}

Refusal flag(const QByteArray &name, const QByteArray &value, bool &out)
{
    if (value != "0" && value != "1")
        return name + " must be 0 or 1, not " + quoted(value);
    out = value == "1";
    return std::nullopt;
}

Refusal state(const QByteArray &value, RoutersQuery &query)
{
    if (value == "connected")
        query.state = RoutersQuery::State::Connected;
    else if (value == "not_connected")
        query.state = RoutersQuery::State::NotConnected;
    else
        return "state must be connected or not_connected, not " + quoted(value);
    return std::nullopt;
}

Refusal grades(const QByteArray &value, RoutersQuery &query)
{
    query.grades = { false, false, false };
    for (const QByteArray &name : value.split(',')) {
        bool known = false;
        for (const SnrGrade::Grade grade :
             { SnrGrade::Grade::Good, SnrGrade::Grade::Fair, SnrGrade::Grade::Poor }) {
            if (name == gradeName(grade)) {
                query.grades[size_t(grade)] = true;
                known = true;
            }
        }
        if (!known)
            return "grade must list good, fair or poor, not " + quoted(name);
    }
    return std::nullopt;
}

Refusal sort(const QByteArray &value, RoutersQuery &query)
{
    for (const auto &[name, sort] : SortNames) {
        if (value == name) {
            query.sort = sort;
            return std::nullopt;
        }
    }
    return "sort must be worst, address, ssid, state, snr, download, upload or last_seen, not "
           + quoted(value);
}

Refusal order(const QByteArray &value, RoutersQuery &query)
{
    if (value != "asc" && value != "desc")
        return "order must be asc or desc, not " + quoted(value);
    query.descending = value == "desc";
    return std::nullopt;
}

Refusal addresses(const QByteArray &value, RoutersQuery &query)
{
    const QList<QByteArray> listed = value.split(',');
    if (listed.size() > RoutersQuery::MaxAddresses) {
        return "address lists at most " + QByteArray::number(RoutersQuery::MaxAddresses)
               + " routers";
    }
    for (const QByteArray &text : listed) {
        QHostAddress address;
        // Dotted quads only, as the page names the routers.
        if (!address.setAddress(QString::fromLatin1(text))
            || address.protocol() != QAbstractSocket::IPv4Protocol
            || address.toString().toLatin1() != text)
            return "address must list IPv4 addresses such as 127.0.0.2, not " + quoted(text);
        query.addresses.append(address.toIPv4Address());
    }
    return std::nullopt;
}

Refusal search(const QByteArray &value, RoutersQuery &query)
{
    query.search = QString::fromUtf8(value);
    if (query.search.size() > RoutersQuery::MaxSearchLength) {
        return "search takes at most " + QByteArray::number(RoutersQuery::MaxSearchLength)
               + " characters";
    }
    return std::nullopt;
}

Refusal only(const QByteArray &value, RoutersQuery &query)
{
    if (value != "summary")
        return "only must be summary, not " + quoted(value);
    query.summaryOnly = true;
    return std::nullopt;
}

Refusal take(const QByteArray &name, const QByteArray &value, RoutersQuery &query)
{
    if (name == "state")
        return state(value, query);
    if (name == "grade")
        return grades(value, query);
    if (name == "search")
        return search(value, query);
    if (name == "address")
        return addresses(value, query);
    if (name == "sort")
        return sort(value, query);
    if (name == "order")
        return order(value, query);
    if (name == "offset")
        return wholeNumber(name, value, 0, std::numeric_limits<int>::max(), query.offset);
    if (name == "limit")
        return wholeNumber(name, value, 1, RoutersQuery::MaxLimit, query.limit);
    if (name == "graphs")
        return flag(name, value, query.graphs);
    if (name == "only")
        return only(value, query);
    return "unknown parameter " + quoted(name)
           + "; known: state, grade, search, address, sort, order, offset, limit, graphs, only";
}

} // namespace

QByteArray RoutersQuery::key() const
{
    QByteArray key = QByteArray::number(int(state)) + ':' + QByteArray::number(grades[0])
                     + QByteArray::number(grades[1]) + QByteArray::number(grades[2]) + ':'
                     + QByteArray::number(int(sort)) + (descending ? "d:" : "a:")
                     + QByteArray::number(offset) + ':' + QByteArray::number(limit) + ':'
                     + (graphs ? "g" : "") + (summaryOnly ? "s" : "") + ':';
    for (const quint32 address : addresses)
        key += QByteArray::number(address) + ',';
    return key + ':' + search.toUtf8();
}

std::variant<RoutersQuery, QByteArray> parseRoutersQuery(const QueryArguments &arguments)
{
    RoutersQuery query;
    QSet<QByteArray> seen;
    for (const auto &[name, value] : arguments) {
        if (seen.contains(name))
            return "parameter " + quoted(name) + " given twice";
        seen.insert(name);
        if (const Refusal refusal = take(name, value, query))
            return *refusal;
    }
    return query;
}
