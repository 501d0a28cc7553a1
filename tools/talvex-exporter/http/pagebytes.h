#pragma once

#include <QByteArray>

#include <memory>

// A page's bytes as written, and their gzip form, made from them the first time a client
// that takes gzip asks for it and kept with them: a page written once and sent many times
// is compressed once. Copies share both, so that every answer of the page is sent from the
// same bytes. For the thread that serves HTTP only.
class PageBytes
{
public:
    PageBytes() : PageBytes(QByteArray()) {}
    explicit PageBytes(QByteArray plain);

    const QByteArray &plain() const;
    const QByteArray &gzipped() const;

private:
    struct Forms;
    std::shared_ptr<Forms> m_forms;
};

// zlib's level for the pages, from 1 (fastest) to 9 (smallest). On the metrics page, 6,
// zlib's default, gives a tenth fewer bytes than 1 for three times the processor time,
// spent on the thread that serves HTTP; bench_exporter measures both.
inline constexpr int GzipLevel = 1;

// `bytes` in the gzip format (RFC 1952), with no file name and no time in its header, so
// that the same bytes always give the same result.
QByteArray gzipCompressed(const QByteArray &bytes, int level = GzipLevel);
