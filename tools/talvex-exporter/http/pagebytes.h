#pragma once

#include <QByteArray>

#include <memory>

// A page's bytes as written and, where asked for, their gzip form, made with them: a page
// written once and sent many times is compressed once. Copies share both, so that every
// answer of the page is sent from the same bytes. Nothing changes them once made, so they
// may be made on one thread and sent from another.
class PageBytes
{
public:
    PageBytes() : PageBytes(QByteArray()) {}
    // Compresses them here when `withGzip`.
    explicit PageBytes(QByteArray plain, bool withGzip = false);
    // With their gzip form made already (gzipCompressed()).
    PageBytes(QByteArray plain, QByteArray gzipped);

    const QByteArray &plain() const;
    bool hasGzip() const;
    // Only where hasGzip().
    const QByteArray &gzipped() const;

private:
    struct Forms;
    std::shared_ptr<Forms> m_forms;
};

// zlib's level for the pages, from 1 (fastest) to 9 (smallest). On the metrics page, 6,
// zlib's default, gives a tenth fewer bytes than 1 for three times the processor time,
// which counts against the page's share of time; bench_exporter measures both.
inline constexpr int GzipLevel = 1;

// `bytes` in the gzip format (RFC 1952), with no file name and no time in its header, so
// that the same bytes always give the same result.
QByteArray gzipCompressed(const QByteArray &bytes, int level = GzipLevel);
