// The decoding memory read from picture headers written here byte by byte: what each decoder holds,
// and damaged or hostile headers that must be turned down, never read past.
#include "maker/DecodeCost.h"

#include <QByteArray>
#include <QtTest>
#include <zlib.h>

using namespace yb::maker;

namespace {

// Builds PNG, JPEG and TIFF headers in memory and checks what the cost functions read from them.
// The helpers at the top return finished byte strings; costOf wraps one in a bounded reader and
// hands it to the function of its format. The two table-driven tests then either compare bands,
// shape and bytes with figures worked out by hand, or expect a refusal. The last test checks the
// wording made from a cost. The tests share no state and open no file, so each row stands alone.
QByteArray be16(quint32 v)
{
    // The first byte has to be a QByteArray, as two chars joined by + would be added as numbers.
    // Bits above the low 16 fall away: 0x12345 gives 23 45.
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}
QByteArray be32(quint32 v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}
QByteArray le16(quint32 v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}
QByteArray le32(quint32 v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}
QByteArray le64(quint64 v)
{
    // The cast keeps the low half and the shift brings down the high one, so 1 << 40 becomes four
    // zero bytes and then 00 01 00 00.
    return le32(quint32(v)) + le32(quint32(v >> 32));
}

// The length counts the data alone while the CRC covers type and data: an IHDR of 13 bytes says 13
// and is summed over 17.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body +
           be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// Goes no further than a token IDAT without real compressed data and has no IEND, so it serves
// only code that stops at the header. Values are written unchecked, which lets the refusal rows
// ask for impossible ones.
QByteArray png(quint32 w, quint32 h, int depth, int colourType, bool interlaced, bool transparency = false)
{
    QByteArray ihdr = be32(w) + be32(h);
    ihdr += char(depth);
    ihdr += char(colourType);
    ihdr += QByteArray(2, '\0');
    ihdr += char(interlaced ? 1 : 0);
    QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
    // Two palette entries of three bytes each. The tRNS chunk below, when asked for, has one alpha
    // byte for each of them.
    if (colourType == 3)
        file += pngChunk("PLTE", QByteArray(6, '\x10'));
    if (transparency)
        file += pngChunk("tRNS", QByteArray(2, '\0'));
    return file + pngChunk("IDAT", QByteArray(4, '\0'));
}

// A JPEG's markers up to its first scan: components given as (h, v) sampling; the scan names
// scanComponents of them.
QByteArray jpeg(quint32 w, quint32 h, int sof, const QList<QPair<int, int>> &sampling, int scanComponents)
{
    QByteArray file("\xFF\xD8", 2);
    // The length counts its own two bytes: 16 is 2 plus the 14 of the payload.
    file += QByteArray("\xFF\xE0", 2) + be16(16) + QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    QByteArray frame(1, char(8));
    // JPEG puts the height before the width, the other way round from PNG.
    frame += be16(h) + be16(w);
    frame += char(sampling.size());
    for (int i = 0; i < sampling.size(); ++i) {
        frame += char(i + 1);
        // Horizontal factor in the high four bits, vertical in the low: {2, 2} becomes 0x22.
        frame += char(sampling[i].first << 4 | sampling[i].second);
        frame += char(0);
    }
    // Three components make a frame of 6 + 3 * 3 = 15 bytes, so the length written is 17, its own
    // two bytes included.
    file += QByteArray(1, '\xFF') + char(sof) + be16(quint32(frame.size() + 2)) + frame;
    // When the scan names fewer components than the frame has, further scans must follow; that is
    // how the rows below ask for a picture in several scans.
    QByteArray scan(1, char(scanComponents));
    for (int i = 0; i < scanComponents; ++i)
        scan += QByteArray(1, char(i + 1)) + char(0);
    scan += QByteArray("\0\x3F\0", 3);
    return file + QByteArray("\xFF\xDA", 2) + be16(quint32(scan.size() + 2)) + scan;
}

struct Tag
{
    // The value field holds the value itself when it fits in four bytes, and otherwise the file
    // offset of the values.
    quint16 tag, type;
    quint32 count, value;
};

// A little-endian classic TIFF: header, IFD0 at 8, then `extra` (at 8 + 2 + 12n + 4).
QByteArray tiff(const QList<Tag> &tags, const QByteArray &extra = {})
{
    QByteArray file = QByteArray("II*\0", 4) + le32(8) + le16(quint32(tags.size()));
    for (const Tag &t : tags) {
        file += le16(t.tag) + le16(t.type) + le32(t.count);
        // A single SHORT lies in the first two of the four value bytes. Three SHORTs do not fit,
        // so their offset is written as a full 32-bit number.
        file += t.type == 3 && t.count == 1 ? le16(t.value) + le16(0) : le32(t.value);
    }
    // The zero ends the chain of directories. With six tags, extra begins at 8 + 2 + 72 + 4 = 86,
    // the offset the tiled row computes for its bits per sample.
    return file + le32(0) + extra;
}

// A BigTIFF with one strip: width, height, 8-bit RGB, RowsPerStrip.
QByteArray bigTiff(quint64 w, quint64 h, quint64 rows)
{
    // After the version come the offset size 8, a zero, the directory's offset 16, which is just
    // past this header, and a 64-bit entry count.
    QByteArray file = QByteArray("II+\0", 4) + le16(8) + le16(0) + le64(16) + le64(5);
    const quint64 tags[5][2] = {{256, w}, {257, h}, {258, 8}, {277, 3}, {278, rows}};
    for (const auto &t : tags)
        file += le16(quint32(t[0])) + le16(16) + le64(1) + le64(t[1]);
    return file + le64(0);
}

ByteReader readerOf(const QByteArray &bytes)
{
    // The lambda keeps its own QByteArray, so the reader stays valid after the argument is gone.
    return [bytes](std::int64_t offset, void *buffer, std::int64_t len) -> std::int64_t {
        // A read that starts outside the bytes gives 0, and one that runs over the end is cut
        // short. The cost functions thus meet the end of a file as a short count.
        if (offset < 0 || offset >= bytes.size())
            return 0;
        const std::int64_t n = std::min<std::int64_t>(len, bytes.size() - offset);
        std::memcpy(buffer, bytes.constData() + offset, size_t(n));
        return n;
    };
}

bool costOf(const QString &format, const QByteArray &bytes, DecodeCost &cost)
{
    const ByteReader read = readerOf(bytes);
    // Whatever is not "png" or "jpeg" goes to the TIFF reader, so a misspelt format in a row would
    // not be noticed here.
    return format == "png" ? pngCost(read, cost) : format == "jpeg" ? jpegCost(read, cost) : tiffCost(read, cost);
}

} // namespace

class DecodeCostTest : public QObject
{
    Q_OBJECT

private slots:
    void header_decodingMemory_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("shape");
        QTest::addColumn<qint64>("memory");
        const int streamed = int(DecodeShape::Streamed), whole = int(DecodeShape::Interlaced),
                  coefficients = int(DecodeShape::Progressive), strips = int(DecodeShape::LargeStrips);
        // 8192 x 8192 pixels of 6 bytes are 402,653,184 bytes, exactly the 384 MiB limit that the
        // last test prints.
        QTest::newRow("PNG 16-bit RGB interlaced: whole picture")
            << "png" << png(8192, 8192, 16, 2, true) << 3 << whole << qint64(8192) * 8192 * 6;
        QTest::newRow("PNG palette with transparency interlaced: expanded to RGBA")
            << "png" << png(1000, 1000, 8, 3, true, true) << 4 << whole << qint64(1000) * 1000 * 4;
        // 500,000 bytes, where the packed bits would be only 125 * 500 = 62,500.
        QTest::newRow("PNG 1-bit grey interlaced: one byte a sample")
            << "png" << png(1000, 500, 1, 0, true) << 1 << whole << qint64(1000) * 500;
        QTest::newRow("PNG 16-bit RGBA not interlaced: two lines")
            << "png" << png(14000, 14000, 16, 6, false) << 4 << streamed << qint64(2) * 14000 * 8;
        // 4:2:0 in 16 x 16 MCUs: 63 x 63 MCUs, four luma blocks and two chroma blocks each, 128 bytes a block.
        QTest::newRow("progressive JPEG: every coefficient")
            << "jpeg" << jpeg(1000, 1000, 0xC2, {{2, 2}, {1, 1}, {1, 1}}, 1) << 3 << coefficients
            << qint64(63) * 63 * 6 * 128;
        // Without subsampling an MCU is 8 x 8, so 125 x 125 blocks for each of three components.
        // The shape equals the progressive one although the frame is baseline, because the scan
        // names one component of three.
        QTest::newRow("baseline JPEG in several scans: every coefficient")
            << "jpeg" << jpeg(1000, 1000, 0xC0, {{1, 1}, {1, 1}, {1, 1}}, 1) << 3 << coefficients
            << qint64(125) * 125 * 3 * 128;
        // The width is rounded up to whole MCUs, 63 * 16 = 1008, and the same three components now
        // share one scan.
        QTest::newRow("baseline JPEG in one scan: an MCU row")
            << "jpeg" << jpeg(1000, 1000, 0xC0, {{2, 2}, {1, 1}, {1, 1}}, 3) << 3 << streamed
            << qint64(1008) * 16 * 3 * 2;
        QTest::newRow("TIFF in one strip (no RowsPerStrip): packed and unpacked picture")
            << "tiff" << tiff({{256, 3, 1, 4000}, {257, 3, 1, 3000}, {258, 3, 1, 8}, {277, 3, 1, 3}}) << 3 << strips
            << qint64(4000) * 3000 * 3 * 2;
        // A packed row takes 1250 bytes and an unpacked one 10,000; eight of each are 90,000.
        // There is no samples tag, and one band is expected.
        QTest::newRow("TIFF in strips of 8 rows, 1 bit")
            << "tiff" << tiff({{256, 4, 1, 10000}, {257, 4, 1, 10000}, {258, 3, 1, 1}, {278, 3, 1, 8}}) << 1 << streamed
            << qint64(1250 + 10000) * 8;
        // 16 bits per sample for three samples: the values are an array after the directory.
        QTest::newRow("TIFF tiled 256 x 256, 16-bit RGB") << "tiff"
                                                          << tiff({{256, 3, 1, 1000},
                                                                   {257, 3, 1, 1000},
                                                                   {258, 3, 3, 8 + 2 + 6 * 12 + 4},
                                                                   {277, 3, 1, 3},
                                                                   {322, 3, 1, 256},
                                                                   {323, 3, 1, 256}},
                                                                  le16(16) + le16(16) + le16(16))
                                                          << 3 << streamed << qint64(1024) * 6 * 256 * 2;
        QTest::newRow("BigTIFF in one strip")
            << "tiff" << bigTiff(5000, 4000, 4000) << 3 << strips << qint64(5000) * 3 * 4000 * 2;
    }
    void header_decodingMemory()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(int, bands);
        QFETCH(int, shape);
        QFETCH(qint64, memory);
        DecodeCost cost;
        // The cost is compared only once the header has been accepted.
        QVERIFY(costOf(format, bytes, cost));
        QCOMPARE(cost.bands, bands);
        QCOMPARE(int(cost.shape), shape);
        QCOMPARE(qint64(cost.bytes), memory);
    }

    // Each must be turned down (the loader then says what is wrong, or the picture counts as
    // decoded whole), reading nothing outside the file.
    void damagedHeader_turnedDown_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = png(100, 100, 8, 2, false);
        QTest::newRow("empty PNG") << "png" << QByteArray();
        // Twenty bytes are the signature, the chunk's length and type, and the width; the height
        // is cut off.
        QTest::newRow("PNG cut in its header") << "png" << good.left(20);
        QTest::newRow("PNG without its signature") << "png" << QByteArray("GIF89a") + good.mid(6);
        QTest::newRow("PNG width 0") << "png" << png(0, 100, 8, 2, true);
        // 2^31 is one more than a signed 32-bit number holds.
        QTest::newRow("PNG wider than any picture") << "png" << png(0x80000000u, 100, 8, 2, true);
        QTest::newRow("PNG colour type 5") << "png" << png(100, 100, 8, 5, true);
        QTest::newRow("PNG 16-bit palette") << "png" << png(100, 100, 16, 3, true);
        QTest::newRow("PNG depth 3") << "png" << png(100, 100, 3, 0, true);
        QTest::newRow("empty JPEG") << "jpeg" << QByteArray();
        QTest::newRow("JPEG that ends before its frame") << "jpeg" << QByteArray("\xFF\xD8\xFF\xD9", 4);
        QTest::newRow("JPEG scan before its frame")
            << "jpeg" << QByteArray("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12);
        // A length counts its own two bytes, so 2 is the least possible. A reader that trusted 0
        // would not move past the length field.
        QTest::newRow("JPEG marker of length 0") << "jpeg" << QByteArray("\xFF\xD8\xFF\xE1\x00\x00", 6);
        QTest::newRow("JPEG frame of 5 components")
            << "jpeg" << jpeg(100, 100, 0xC0, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, 5);
        QTest::newRow("JPEG sampling factor 0") << "jpeg" << jpeg(100, 100, 0xC2, {{0, 1}}, 1);
        QTest::newRow("JPEG height 0 (set later by DNL)") << "jpeg" << jpeg(100, 0, 0xC0, {{1, 1}}, 1);
        // Thirty bytes end right after the component count: three are promised and none follows.
        QTest::newRow("JPEG cut in its frame") << "jpeg" << jpeg(100, 100, 0xC2, {{1, 1}, {1, 1}, {1, 1}}, 3).left(30);
        // A marker may be preceded by any number of 0xFF bytes, so skipping them has to stop at
        // the end of the file.
        QTest::newRow("JPEG of fill bytes only") << "jpeg" << QByteArray("\xFF\xD8", 2) + QByteArray(100'000, '\xFF');
        QTest::newRow("empty TIFF") << "tiff" << QByteArray();
        // The version reads 0x012B; only its low byte matches BigTIFF's 0x2B, so both bytes must
        // be compared.
        QTest::newRow("TIFF of another version") << "tiff" << QByteArray("II\x2B\x01\x08\0\0\0", 8);
        QTest::newRow("TIFF directory past the end") << "tiff" << QByteArray("II*\0", 4) + le32(4096);
        QTest::newRow("TIFF directory far away") << "tiff" << QByteArray("II*\0", 4) + le32(0x7FFFFFFF);
        QTest::newRow("TIFF of no entries") << "tiff" << QByteArray("II*\0", 4) + le32(8) + le16(0) + le32(0);
        // The directory claims 65535 * 12 = 786,420 bytes in a file of ten.
        QTest::newRow("TIFF of 65535 entries") << "tiff" << QByteArray("II*\0", 4) + le32(8) + le16(0xFFFF);
        QTest::newRow("TIFF without a width") << "tiff" << tiff({{257, 3, 1, 100}});
        QTest::newRow("TIFF width of type ASCII") << "tiff" << tiff({{256, 2, 1, 100}, {257, 3, 1, 100}});
        QTest::newRow("TIFF tile width without a tile length")
            << "tiff" << tiff({{256, 3, 1, 100}, {257, 3, 1, 100}, {322, 3, 1, 16}});
        // The file is 62 bytes long, and the three values are said to lie at 4000.
        QTest::newRow("TIFF bits per sample past the end")
            << "tiff" << tiff({{256, 3, 1, 100}, {257, 3, 1, 100}, {258, 3, 3, 4000}, {277, 3, 1, 3}});
        QTest::newRow("TIFF of 100 samples a pixel")
            << "tiff" << tiff({{256, 3, 1, 100}, {257, 3, 1, 100}, {277, 3, 1, 100}});
        // 2^40 rows do not fit in 32 bits; a height cut down to that size would read as 0.
        QTest::newRow("BigTIFF of a huge height") << "tiff" << bigTiff(100, quint64(1) << 40, 1);
    }
    void damagedHeader_turnedDown()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        DecodeCost cost;
        QVERIFY(!costOf(format, bytes, cost));
    }

    void describe_namesSizeAndWhy()
    {
        DecodeCost cost;
        // One column more than the limit allows: 8193 * 8192 * 6 is 384 MiB and 49,152 bytes. The
        // text says 385, so the size is rounded up and a refused picture never shows the same
        // figure as the limit.
        QVERIFY(pngCost(readerOf(png(8193, 8192, 16, 2, true)), cost));
        QCOMPARE(QString::fromStdString(describe(cost)),
                 QString("8193 x 8192 pixels, 16 bits per sample, interlaced: decoded whole"));
        QCOMPARE(QString::fromStdString(mebibytes(cost.bytes)), QString("385 MiB"));
        QCOMPARE(QString::fromStdString(mebibytes(MaxDecodeBytes)), QString("384 MiB"));
    }
};

QTEST_GUILESS_MAIN(DecodeCostTest)
#include "decode_cost_test.moc"
