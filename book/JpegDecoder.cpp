/*
 * Decodes JPEG bytes with libjpeg-turbo into an upright image of a wanted size, and reads picture
 * sizes from the header alone. File and memory input both end in decode(), which goes from header
 * and orientation through the pixel limit, DCT scale and scanlines to the exact size and the final
 * turn. libjpeg reports fatal errors through a callback that must not return, so decode() and
 * headerSize() each set a jump point before using it, and free the decoder there. The decoder's
 * state lives on the stack of each call; the `reuse` image is the one thing a caller lends.
 */
#include "book/JpegDecoder.h"

#include "book/PageArithmetic.h"
#include "core/ProblemText.h"

#include <QFile>
#include <QTransform>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

namespace yb {

namespace {

struct ErrorManager
{
    // Must stay the first member: libjpeg holds a pointer to it, and onError() casts that pointer
    // back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. The jump buffer must already be set
// and the function that set it still running.
[[noreturn]] void onError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // No destructors run between here and the setjmp, so the text goes into a plain array in the
    // struct.
    std::longjmp(err->jump, 1);
}

// Why libjpeg gave up: a file that is no JPEG at all in words of the table, anything else in libjpeg's.
Report jpegProblem(const ErrorManager &err)
{
    // For a missing start marker libjpeg leaves the first two bytes found in msg_parm: a PNG gives
    // "89" and "50".
    if (err.pub.msg_code != JERR_NO_SOI)
        return {Problem::PictureDamaged, {err.message}};
    auto hex = [](int byte) {
        char text[8];
        std::snprintf(text, sizeof text, "%02x", byte & 0xFF);
        return std::string(text);
    };
    return {Problem::PictureNotJpeg, {hex(err.pub.msg_parm.i[0]), hex(err.pub.msg_parm.i[1])}};
}

// Warnings (a truncated file, say) still give a picture; they are not printed.
void onMessage(j_common_ptr) {}

// Rounds up as libjpeg does for its output size: 1001 at 4/8 is (4004 + 7) / 8 = 501. Rounding
// down would make dctScaleFor() misjudge what a scale yields.
int scaledDim(int natural, int num)
{
    return (natural * num + 7) / 8;
}

// CMYK as Adobe writes it (inverted) to RGB32.
void cmykRowToRgb32(const unsigned char *in, QRgb *out, int width)
{
    // Inverted, 255 means no ink, so each channel is already an amount of light and black only
    // dims it: 200 with k = 128 gives 200 * 128 / 255 = 100.
    for (int x = 0; x < width; ++x, in += 4) {
        const int k = in[3];
        out[x] = qRgb(in[0] * k / 255, in[1] * k / 255, in[2] * k / 255);
    }
}

std::uint16_t get16(const unsigned char *p, bool littleEndian)
{
    return littleEndian ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
}

// Each byte is widened before its shift; as an int, a top byte of 0x80 or more shifted by 24 would
// not fit. Reading byte by byte also works at unaligned offsets.
std::uint32_t get32(const unsigned char *p, bool littleEndian)
{
    return littleEndian ? std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                              (std::uint32_t(p[3]) << 24)
                        : (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
                              std::uint32_t(p[3]);
}

// The EXIF orientation (1 to 8) of the first APP1 "Exif" marker, or 1. Every offset is checked
// against the marker's length: the bytes come from outside.
int exifOrientation(jpeg_saved_marker_ptr marker)
{
    for (; marker; marker = marker->next) {
        const unsigned char *d = marker->data;
        const std::uint32_t n = marker->data_length;
        // 14 is the 6-byte identifier plus the 8-byte TIFF header, so the reads up to tiff + 7 are
        // within the marker. Other APP1 uses, such as XMP, are passed over.
        if (marker->marker != JPEG_APP0 + 1 || n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0)
            continue;
        const unsigned char *tiff = d + 6;
        const std::uint32_t size = n - 6;
        const bool le = tiff[0] == 'I' && tiff[1] == 'I';
        if (!le && !(tiff[0] == 'M' && tiff[1] == 'M'))
            return 1;
        const std::uint32_t ifd = get32(tiff + 4, le);
        // The order matters: once ifd is known not to exceed size, the unsigned subtraction can't
        // wrap. Two bytes are needed for the entry count.
        if (ifd > size || size - ifd < 2)
            return 1;
        const std::uint32_t entries = get16(tiff + ifd, le);
        for (std::uint32_t i = 0; i < entries; ++i) {
            // In 64 bits, since an offset near the 32-bit limit plus the entries before this one
            // could wrap round and pass the check below.
            const std::uint64_t at = std::uint64_t(ifd) + 2 + std::uint64_t(i) * 12;
            if (at + 12 > size)
                return 1;
            const unsigned char *e = tiff + at;
            if (get16(e, le) == 0x0112 && get16(e + 2, le) == 3) { // Orientation, a SHORT
                // An entry is tag, type, count and value at offsets 0, 2, 4 and 8; a SHORT sits in
                // the first two bytes of the value, in either byte order.
                const int v = get16(e + 8, le);
                return v >= 1 && v <= 8 ? v : 1;
            }
        }
        return 1;
    }
    return 1;
}

// The picture as it is meant to be seen, for an EXIF orientation.
QImage upright(QImage image, int orientation)
{
    // Qt turns clockwise for positive angles. Cases 5 to 8 swap width and height, which is why
    // callers test for >= 5. In case 5 the mirror takes (x, y) to (w-1-x, y) and the turn by 270
    // takes that to (y, x), a flip along the main diagonal.
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.mirrored(true, false).transformed(QTransform().rotate(270));
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

DecodedPage decode(const unsigned char *bytes, unsigned long length, QSize size, QImage *reuse, qint64 maxPixels)
{
    DecodedPage result;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onMessage;
    QImage image; // declared before setjmp so a jump never skips its destructor
    std::vector<unsigned char> cmykRow;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        result.problem = jpegProblem(err);
        return result;
    }
    // The order is fixed: creating the decoder sets up the memory manager that takes the limit,
    // and markers are kept only if asked for before the header is read.
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = DecoderMemoryLimit;
    jpeg_mem_src(&cinfo, bytes, length);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    const int orientation = exifOrientation(cinfo.marker_list);
    // A picture stored on its side is decoded to the page's size turned the same way, then turned.
    const bool sideways = orientation >= 5;
    // For orientation 6 and a 600 x 800 page, the decoding aims at 800 x 600 and upright() turns
    // the result to 600 x 800. From here on `size` is in the stored orientation.
    if (sideways)
        size = size.transposed();

    const QSize natural(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    result.natural = natural;
    // Multiplied in 64 bits because two JPEG dimensions can overflow an int. Checked before
    // decompression starts, so a refused picture costs no pixel memory; one exactly at the limit
    // passes.
    if (qint64(cinfo.image_width) * qint64(cinfo.image_height) > maxPixels) {
        jpeg_destroy_decompress(&cinfo);
        result.tooLarge = true;
        result.problem = {Problem::PictureTooManyPixels,
                          {std::to_string(natural.width()), std::to_string(natural.height())}};
        return result;
    }
    if (size.isValid() && !size.isEmpty())
        size = boundedDecodeSize(size, natural);
    cinfo.scale_num = static_cast<unsigned>(size.isValid() && !size.isEmpty() ? dctScaleFor(natural, size) : 8);
    cinfo.scale_denom = 8;
    // libjpeg turns YCCK into CMYK but neither into RGB, so these go through cmykRow. The others
    // come out as BGRX, the byte order of Format_RGB32 on little-endian machines, and are written
    // straight into the image.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);

    // The scaled output size is read once decompression has started; it, not `size`, is what the
    // buffer must match.
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    // A shared image would be copied by scanLine(), losing the gain and leaving the other holder's
    // pixels as they were. Once taken, the caller's image is null, and a later error drops the
    // buffer.
    if (reuse && reuse->width() == w && reuse->height() == h && reuse->format() == QImage::Format_RGB32 &&
        reuse->isDetached())
        image = std::move(*reuse);
    else
        image = QImage(w, h, QImage::Format_RGB32);
    if (image.isNull()) {
        jpeg_destroy_decompress(&cinfo);
        result.problem = {Problem::PictureNoMemory, {std::to_string(w), std::to_string(h)}};
        return result;
    }
    if (cmyk)
        cmykRow.resize(static_cast<size_t>(w) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline itself and so ends the loop.
        const int y = static_cast<int>(cinfo.output_scanline);
        if (cmyk) {
            JSAMPROW row = cmykRow.data();
            jpeg_read_scanlines(&cinfo, &row, 1);
            cmykRowToRgb32(cmykRow.data(), reinterpret_cast<QRgb *>(image.scanLine(y)), w);
        } else {
            JSAMPROW row = image.scanLine(y);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);

    // The DCT scale comes only in eighths, so this makes up the rest. It must precede the turn, as
    // `size` is still in the stored orientation.
    if (size.isValid() && !size.isEmpty() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.image = upright(std::move(image), orientation);
    return result;
}

} // namespace

namespace {

// Stops after the header, so no pixels are decoded and no pixel limit applies. Any libjpeg error
// gives an invalid size.
QSize headerSize(const QByteArray &data, bool upright)
{
    if (data.isEmpty())
        return QSize();
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return QSize();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    // Without this the marker list stays empty and the orientation would read as 1.
    if (upright)
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    QSize size(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    if (upright && exifOrientation(cinfo.marker_list) >= 5)
        size.transpose();
    jpeg_destroy_decompress(&cinfo);
    return size;
}

} // namespace

QSize jpegSize(const QByteArray &data)
{
    return headerSize(data, false);
}

QSize jpegUprightSize(const QByteArray &data)
{
    return headerSize(data, true);
}

QString pageProblem(long long pageNumber, const DecodedPage &page)
{
    // Tested first because decode() fills in `problem` for this case too, while the reader gets
    // the message about the page. The size shown is the stored one, before any turn.
    if (page.tooLarge)
        return problemText(Problem::PageTooManyPixels,
                           {QString::number(pageNumber), QString::number(page.natural.width()),
                            QString::number(page.natural.height())});
    return cantShowPage(pageNumber, problemText(page.problem));
}

QString cantShowPage(long long pageNumber, const QString &why)
{
    return problemText(Problem::CantShowPage, {QString::number(pageNumber), why});
}

int dctScaleFor(QSize natural, QSize target)
{
    // For 2000 x 3000 and a target of 700 x 1050, 2/8 gives 500 x 750, too small, and 3/8 gives
    // 750 x 1125, so the answer is 3. Both directions must reach the target.
    for (int num = 1; num < 8; ++num) {
        if (scaledDim(natural.width(), num) >= target.width() && scaledDim(natural.height(), num) >= target.height())
            return num;
    }
    // Also the answer for a target larger than the picture, so 8 does not promise that the target
    // is covered.
    return 8;
}

DecodedPage decodeJpegData(const QByteArray &data, QSize size, QImage *reuse, qint64 maxPixels)
{
    if (data.isEmpty())
        return {QImage(), {Problem::PictureEmpty, {}}, false, QSize()};
    return decode(reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()),
                  size, reuse, maxPixels);
}

DecodedPage decodeJpegFile(const QString &path, QSize size, QImage *reuse, qint64 maxPixels)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {
            QImage(), {Problem::CantReadPicture, {path.toStdString(), f.errorString().toStdString()}}, false, QSize()};
    // Mapping avoids a copy; a file that can't be mapped (empty, special) is read instead.
    const qint64 n = f.size();
    // An empty file skips mapping and ends as PictureEmpty in decodeJpegData().
    if (uchar *mapped = n > 0 ? f.map(0, n) : nullptr) {
        DecodedPage page = decode(mapped, static_cast<unsigned long>(n), size, reuse, maxPixels);
        // The pixels are in the image's own memory by now, so nothing in `page` points into the
        // mapping.
        f.unmap(mapped);
        return page;
    }
    return decodeJpegData(f.readAll(), size, reuse, maxPixels);
}

} // namespace yb
