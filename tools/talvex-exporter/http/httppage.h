#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <map>
#include <utility>

// One page the HTTP server answers GET and HEAD with. The body is written on the
// thread that runs the event loop, when a GET or HEAD asks for it.
struct HttpPage
{
    QByteArray contentType;
    // Further response headers, as name and value.
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::function<QByteArray()> body;
};

// The pages by path ("/metrics"); a query string does not take part in the match.
using HttpPages = std::map<QByteArray, HttpPage>;
