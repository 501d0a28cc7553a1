#pragma once

// How much the HTTP side lets its clients take. The defaults, which suit a LAN with a
// few scrapers, live with the exporter's options.
struct HttpLimits
{
    // Connections open at once; lowered at start to what the descriptor limit leaves.
    int maxConnections;
    // Connections open at once from one address, so that one peer cannot take them all.
    int maxPerPeer;
    // Pages being sent at once; a request beyond them gets 503.
    int maxAnswering;
    // Pages being sent at once to one address, below maxAnswering, so that one peer
    // cannot take every slot; a request beyond them gets 503 too.
    int maxAnsweringPerPeer;
    // From connecting until the first request's header is complete.
    int headerTimeoutMs;
    // From an answer until the next request's header is complete, and the longest a
    // connection may go without any traffic.
    int idleTimeoutMs;
};
