#pragma once

// How much the HTTP side lets its clients take. The defaults suit a LAN with a few
// scrapers: each keeps one connection alive and asks every few seconds.
struct HttpLimits
{
    // Connections open at once; lowered at start to what the descriptor limit leaves.
    int maxConnections = 256;
    // Connections open at once from one address, so that one peer cannot take them all.
    int maxPerPeer = 8;
    // Pages being sent at once; a request beyond it gets 503.
    int maxAnswering = 8;
    // From connecting until the first request's header is complete.
    int headerTimeoutMs = 10 * 1000;
    // From an answer until the next request's header is complete, and the longest a
    // connection may go without any traffic.
    int idleTimeoutMs = 60 * 1000;
};
