#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

// Page pictures made in code, so tests need no binary fixtures.
namespace fixture {

// Solid-colour pages, one colour per page index, so a pixel tells which page is shown.
inline QColor pageColour(int index)
{
    return QColor::fromHsv((index * 47) % 360, 200, 220);
}

inline QByteArray solidJpeg(const QColor &colour, QSize size = QSize(60, 88))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 95);
    return bytes;
}

// A small JPEG whose header claims w x h pixels: a few hundred bytes that would cost gigabytes to decode.
inline QByteArray hugeJpeg(int w, int h, bool progressive = false)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(img);
    for (int i = 0; i + 8 < bytes.size(); ++i) {
        const auto m = static_cast<unsigned char>(bytes[i + 1]);
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
            bytes[i + 5] = char(h >> 8);
            bytes[i + 6] = char(h);
            bytes[i + 7] = char(w >> 8);
            bytes[i + 8] = char(w);
            break;
        }
    }
    return bytes;
}

} // namespace fixture
