#pragma once

#include "pagebytes.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// Where a page's bytes come from. Asked on the thread that serves HTTP, which must never
// wait for a page to be written: a source either has bytes for the request at once or
// hands them over later, on that same thread.
class PageSource
{
public:
    using Ready = std::function<void(const PageBytes &)>;

    virtual ~PageSource() = default;

    // The bytes to answer a request with now, or nothing: then `ready` is called with them
    // once they are written, unless the source goes first. `gzip`: the bytes are to have
    // their gzip form.
    virtual std::optional<PageBytes> fetch(bool gzip, Ready ready) = 0;
};

// A request's query arguments, decoded, in the order given: name and value (empty where
// the argument has none).
using QueryArguments = QList<std::pair<QByteArray, QByteArray>>;

// Where the bytes of a page that answers after its query arguments come from: asked, as
// a PageSource is, on the thread that serves HTTP, for requests that carry arguments.
class QueriedSource
{
public:
    virtual ~QueriedSource() = default;

    // Why the arguments cannot be answered, as one line of text for a 400 answer, or
    // nothing when they can.
    virtual std::optional<QByteArray> refusal(const QueryArguments &query) const = 0;
    // As PageSource::fetch(), for arguments that refusal() accepts.
    virtual std::optional<PageBytes> fetch(const QueryArguments &query, bool gzip,
                                           PageSource::Ready ready)
            = 0;
};

// A page that never changes, written and compressed once, when made.
std::shared_ptr<PageSource> unchanging(QByteArray body);

// One page the HTTP server answers GET and HEAD with.
struct HttpPage
{
    HttpPage(QByteArray type, QList<std::pair<QByteArray, QByteArray>> moreHeaders,
             std::shared_ptr<PageSource> bytes)
        : contentType(std::move(type)), headers(std::move(moreHeaders)), source(std::move(bytes))
    {}

    QByteArray contentType;
    // Further response headers, as name and value.
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::shared_ptr<PageSource> source;
    // Set for a page that takes query arguments: it answers the requests that carry
    // some, `source` those without. Other pages ignore a query.
    std::shared_ptr<QueriedSource> queried;
    // The path as the exporter's own metrics name it; empty: the path itself.
    QByteArray pathLabel;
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
