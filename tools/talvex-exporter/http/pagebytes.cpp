#include "pagebytes.h"

#include <zlib.h>

#include <limits>
#include <optional>
#include <utility>

namespace {

// 15 bits of window (the most), plus 16: a gzip header and trailer instead of zlib's.
constexpr int GzipWindowBits = 15 + 16;
constexpr int MemoryLevel = 8;

} // namespace

struct PageBytes::Forms
{
    QByteArray plain;
    std::optional<QByteArray> gzipped;
};

PageBytes::PageBytes(QByteArray plain, bool withGzip)
    : m_forms(std::make_shared<Forms>(Forms { std::move(plain), std::nullopt }))
{
    if (withGzip)
        m_forms->gzipped = gzipCompressed(m_forms->plain);
}

PageBytes::PageBytes(QByteArray plain, QByteArray gzipped)
    : m_forms(std::make_shared<Forms>(Forms { std::move(plain), std::move(gzipped) }))
{}

const QByteArray &PageBytes::plain() const
{
    return m_forms->plain;
}

bool PageBytes::hasGzip() const
{
    return m_forms->gzipped.has_value();
}

const QByteArray &PageBytes::gzipped() const
{
    Q_ASSERT(hasGzip());
    return *m_forms->gzipped;
}

QByteArray gzipCompressed(const QByteArray &bytes, int level)
{
    // zlib counts in 32 bits; the pages here are a few megabytes at most.
    if (bytes.size() > qsizetype(std::numeric_limits<uInt>::max() / 2))
        qFatal("zlib: %lld bytes are too many to compress at once",
               static_cast<long long>(bytes.size()));
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, GzipWindowBits, MemoryLevel, Z_DEFAULT_STRATEGY)
        != Z_OK)
        qFatal("zlib: cannot start compressing");
    // With room for the most that the input can become, one call does it all.
    QByteArray compressed(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    const int status = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        qFatal("zlib: cannot compress (%d)", status);
    // Kept for as long as the page: without the room that the bound left.
    compressed.truncate(qsizetype(stream.total_out));
    compressed.squeeze();
    return compressed;
}
