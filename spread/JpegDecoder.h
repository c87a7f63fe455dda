#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace yb {

struct DecodedPage
{
    QImage image;  // null on failure
    QString error; // the decoder's own message on failure
};

// Decodes a JPEG file to exactly `size` pixels. The DCT scaling of libjpeg-turbo produces the smallest
// size not below `size` while decoding, so a large page is never decoded at full size; a smooth
// scale then gives the exact size. An invalid `size` decodes at the picture's natural size.
// A `reuse` image of the decoded size that nothing else shares is decoded into in place: a large
// page then costs no fresh memory (whose first touch costs more than the decoding itself).
DecodedPage decodeJpegFile(const QString &path, QSize size = QSize(), QImage *reuse = nullptr);
DecodedPage decodeJpegData(const QByteArray &data, QSize size = QSize(), QImage *reuse = nullptr);

// The scale numerator (of 8) that libjpeg-turbo should decode at for a picture of `natural`
// pixels to cover `target`: the smallest in 1..8 whose result is not below target in both directions.
int dctScaleFor(QSize natural, QSize target);

} // namespace yb
