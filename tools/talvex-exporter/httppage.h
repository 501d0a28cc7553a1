#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <utility>

// One path that the exporter's HTTP server answers besides /metrics: what it sends there.
struct HttpPage
{
    QByteArray path;
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> headers; // sent along with the page
    std::function<QByteArray()> body;                 // called on the main thread
};
