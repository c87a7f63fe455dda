#pragma once

#include "core/Problem.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace yb {

// Pictures beyond this many pixels are refused before decoding (a few hundred bytes can claim
// 60000 x 60000); an installation may change it.
constexpr qint64 DefaultMaxPixels = 100'000'000;
// What libjpeg-turbo may allocate for one picture (a progressive picture keeps all its coefficients).
constexpr long DecoderMemoryLimit = 1024L * 1024 * 1024;

struct DecodedPage
{
    QImage image;  // null on failure
    Report problem; // why, on failure
    bool tooLarge = false;
    QSize natural; // the picture's size as its header gives it, once the header was read
};

// The size a JPEG header claims, or an invalid size when the bytes are no JPEG header.
QSize jpegSize(const QByteArray &data);
// The size the picture is shown at: jpegSize turned by its EXIF orientation, as the decoder turns it.
QSize jpegUprightSize(const QByteArray &data);

// Decodes a JPEG file to `size` pixels, or to less where boundedDecodeSize says so: never larger than
// the picture itself nor than the decoded-pixel limit, whatever box is asked for. The DCT scaling of
// libjpeg-turbo produces the smallest size not below that while decoding, so a large page is never
// decoded at full size; a smooth scale then gives the exact size. An invalid `size` decodes at the picture's natural
// size. A `reuse` image of the decoded size that nothing else shares is decoded into in place: a large page then costs
// no fresh memory (whose first touch costs more than the decoding itself). A picture whose header claims more than
// maxPixels is refused with tooLarge set.
DecodedPage decodeJpegFile(const QString &path, QSize size = QSize(), QImage *reuse = nullptr,
                           qint64 maxPixels = DefaultMaxPixels);
DecodedPage decodeJpegData(const QByteArray &data, QSize size = QSize(), QImage *reuse = nullptr,
                           qint64 maxPixels = DefaultMaxPixels);

// "Page N is too large to show (W × H)" or "Can't show page N: why", in the reader's language.
QString pageProblem(long long pageNumber, const DecodedPage &page);
// "Can't show page N: why".
QString cantShowPage(long long pageNumber, const QString &why);

// The scale numerator (of 8) that libjpeg-turbo should decode at for a picture of `natural`
// pixels to cover `target`: the smallest in 1..8 whose result is not below target in both directions.
int dctScaleFor(QSize natural, QSize target);

} // namespace yb
