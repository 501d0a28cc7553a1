#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QtEndian>
#include <QtTest>

#include <array>

namespace {

const QString LogoPath = QStringLiteral(":/images/korvanelogo.png");

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

quint32 crc32(const QByteArray &bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (const char byte : bytes)
        c = table[(c ^ uchar(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

quint32 u32At(const QByteArray &bytes, int offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

} // namespace

// The logo file is checked through the resource system, so these tests also prove that
// the forms library carries the resource into the programs that link it.
class TestLogo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void chunksAreWellFormed();
    void headerDescribesRgbaImage();
    void colourSpaceChunksPrecedeImageData();
    void physicalDensityIs2833PixelsPerMetre();
    void decodesToVisibleArtwork();

private:
    int indexOf(const QByteArray &type) const;

    QList<Chunk> chunks;
    int firstImageData = -1;
};

int TestLogo::indexOf(const QByteArray &type) const
{
    for (int i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type)
            return i;
    }
    return -1;
}

void TestLogo::initTestCase()
{
    QFile file(LogoPath);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray png = file.readAll();

    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    QVERIFY(png.startsWith(signature));
    qsizetype pos = signature.size();
    while (pos < png.size()) {
        QVERIFY2(pos + 12 <= png.size(), "truncated chunk header");
        const quint32 length = u32At(png, pos);
        QVERIFY2(pos + 12 + qsizetype(length) <= png.size(), "truncated chunk");
        const QByteArray typeAndData = png.mid(pos + 4, 4 + length);
        QCOMPARE(u32At(png, pos + 8 + length), crc32(typeAndData));
        chunks.append({ typeAndData.left(4), typeAndData.mid(4) });
        pos += 12 + length;
    }
    firstImageData = indexOf("IDAT");
}

void TestLogo::chunksAreWellFormed()
{
    QVERIFY(chunks.size() >= 3);
    QCOMPARE(chunks.first().type, QByteArray("IHDR"));
    QCOMPARE(chunks.last().type, QByteArray("IEND"));
    QVERIFY(chunks.last().data.isEmpty());
    QVERIFY(firstImageData > 0);
}

void TestLogo::headerDescribesRgbaImage()
{
    const QByteArray header = chunks.first().data;
    QCOMPARE(header.size(), 13);
    QCOMPARE(u32At(header, 0), 320u);
    QCOMPARE(u32At(header, 4), 73u);
    QCOMPARE(int(header[8]), 8);  // bits per channel
    QCOMPARE(int(header[9]), 6);  // red, green, blue and alpha
    QCOMPARE(int(header[10]), 0); // deflate
    QCOMPARE(int(header[11]), 0); // adaptive filtering
    QCOMPARE(int(header[12]), 0); // not interlaced
}

void TestLogo::colourSpaceChunksPrecedeImageData()
{
    const QList<QPair<QByteArray, int>> expected = { { "sRGB", 1 }, { "gAMA", 4 }, { "cHRM", 32 } };
    for (const auto &[type, size] : expected) {
        const int index = indexOf(type);
        QVERIFY2(index >= 0, type.constData());
        QVERIFY2(index < firstImageData, type.constData());
        QCOMPARE(chunks[index].data.size(), size);
    }
}

void TestLogo::physicalDensityIs2833PixelsPerMetre()
{
    const int index = indexOf("pHYs");
    QVERIFY(index >= 0);
    QVERIFY(index < firstImageData);
    const QByteArray density = chunks[index].data;
    QCOMPARE(density.size(), 9);
    QCOMPARE(u32At(density, 0), 2833u);
    QCOMPARE(u32At(density, 4), 2833u);
    QCOMPARE(int(density[8]), 1); // unit: metre
}

void TestLogo::decodesToVisibleArtwork()
{
    const QImage logo(LogoPath);
    QCOMPARE(logo.size(), QSize(320, 73));
    QVERIFY(logo.hasAlphaChannel());
    QCOMPARE(logo.dotsPerMeterX(), 2833);
    QCOMPARE(logo.dotsPerMeterY(), 2833);

    int transparent = 0;
    int opaque = 0;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            const int alpha = qAlpha(logo.pixel(x, y));
            transparent += alpha == 0;
            opaque += alpha == 255;
        }
    }
    // A mark and a name on a clear background: neither blank nor a filled box.
    QVERIFY(opaque > logo.width() * logo.height() / 10);
    QVERIFY(transparent > logo.width() * logo.height() / 3);
}

QTEST_GUILESS_MAIN(TestLogo)
#include "tst_logo.moc"
