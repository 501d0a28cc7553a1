#pragma once

#include "pagebytes.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <map>
#include <utility>

// One page the HTTP server answers GET and HEAD with. The body is written on the
// thread that runs the event loop, when a GET or HEAD asks for it.
struct HttpPage
{
    HttpPage(QByteArray type, QList<std::pair<QByteArray, QByteArray>> moreHeaders,
             std::function<PageBytes()> write)
        : contentType(std::move(type)), headers(std::move(moreHeaders)), body(std::move(write))
    {}

    QByteArray contentType;
    // Further response headers, as name and value.
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::function<PageBytes()> body;
    // Whether the page goes gzip-compressed to a client that prefers that, as its
    // Accept-Encoding tells; every answer of it then says that it depends on that header.
    // A body of a few bytes gains nothing by it.
    bool compressible = true;
    // Set for a page that cannot be given at times: while it gives a text, the answer is
    // 503 with that text (which lives as long as the program) instead of the body.
    std::function<const char *()> unavailable;
};

// The pages by path ("/metrics"); a query string does not take part in the match.
using HttpPages = std::map<QByteArray, HttpPage>;
