#include "routerregistry.h"

#include "datagrambatch.h"

#include <algorithm>
#include <cstring>
#include <utility>

RouterRegistry::RouterRegistry(int maxRouters, QSet<quint32> allowedSenders, qint64 staleAfterMs)
    : m_maxRouters(maxRouters), m_allowed(std::move(allowedSenders)), m_staleAfterMs(staleAfterMs)
{}

RouterRegistry::Outcome RouterRegistry::store(const ReceivedDatagram &datagram, qint64 nowTicks)
{
    switch (datagram.verdict) {
    case DatagramVerdict::WrongLength:
        ++m_counts.wrongLength;
        return Outcome::Rejected;
    case DatagramVerdict::WrongMagic:
        ++m_counts.wrongMagic;
        return Outcome::Rejected;
    case DatagramVerdict::Accepted:
        break;
    }
    const quint32 sender = datagram.sender.toIPv4Address();
    if (!m_allowed.isEmpty() && !m_allowed.contains(sender)) {
        ++m_counts.notAllowed;
        return Outcome::NotAllowed;
    }
    auto router = m_routers.find(sender);
    if (router == m_routers.end()) {
        if (m_routers.size() >= m_maxRouters && nowTicks - m_lastPruneTicks >= PruneWhenFullEveryMs)
            dropStale(nowTicks);
        if (m_routers.size() >= m_maxRouters) {
            ++m_counts.routerLimit;
            return Outcome::RouterLimit;
        }
        router = m_routers.insert(sender, SharedRouter(new HeardRouter));
    }
    // Copied first if a snapshot still shares it.
    HeardRouter &heard = *router.value();
    std::memcpy(heard.datagram.data(), datagram.bytes.constData(), heard.datagram.size());
    heard.history.append(heard.datagram.data());
    heard.lastSeenMs = datagram.receivedMs;
    heard.lastHeardTicks = nowTicks;
    ++m_counts.accepted;
    return Outcome::Stored;
}

void RouterRegistry::dropStale(qint64 nowTicks)
{
    m_lastPruneTicks = nowTicks;
    const auto stale = [&](const SharedRouter &router) {
        return nowTicks - router->lastHeardTicks > m_staleAfterMs;
    };
    // Looked for without changing the table first: a change copies it while a snapshot
    // shares it. Read through const, which copies no router.
    if (std::none_of(m_routers.cbegin(), m_routers.cend(), stale))
        return;
    m_counts.droppedStale += m_routers.removeIf(
            [&](const std::pair<const quint32 &, SharedRouter &> &router) {
                return stale(std::as_const(router.second));
            });
}
