#include "book/PageSource.h"

#include "book/JpegDecoder.h"
#include "book/PageArithmetic.h"

#include <QPainter>
#include <cstdlib>

namespace yb {

PageAnswer PageSource::pageNow(int, bool)
{
    PageAnswer answer;
    answer.problem = PageAnswer::Problem::NotAtHand;
    return answer;
}

PageCache::Loader PageSource::decoderAhead(int, QSize) const
{
    return {};
}

PageCache::Loader PageSource::decoderOf(const QByteArray &bytes, int, QSize size) const
{
    return [bytes, size, maxPixels = m_maxPixels] { return decodeJpegData(bytes, size, nullptr, maxPixels); };
}

void PageSource::fullPage(int index, CancelToken token, PageDone done)
{
    QMetaObject::invokeMethod(
        this,
        [this, index, token, done] {
            if (!token.cancelled())
                done(pageNow(index, true));
        },
        Qt::QueuedConnection);
}

DecodedPage decodeWithFullSize(const QByteArray &bytes, const QByteArray &fullBytes, QSize size, qint64 maxPixels)
{
    const QSize natural = jpegUprightSize(bytes);
    const QSize fullNatural = jpegUprightSize(fullBytes);
    if (natural.isValid() && !natural.isEmpty() && fullNatural.isValid() && !fullNatural.isEmpty()) {
        // Never enlarged: the page is at most the size at which the full-size picture shows at
        // its own pixels (a composed page costs two bitmaps while it is put together).
        const QRectF inNatural =
            pictureRectOnView(QRectF(QPointF(), QSizeF(fullNatural)), fullNatural, natural, QSizeF(natural));
        const double enlarged = inNatural.width() > 0 ? fullNatural.width() / inNatural.width() : 1.0;
        const QSize canvas =
            boundedDecodeSize(size, QSize(qRound(natural.width() * enlarged), qRound(natural.height() * enlarged)));
        const QRectF fitted = pictureRectOnView(QRectF(QPointF(), QSizeF(fullNatural)), fullNatural, natural, canvas);
        const QRect place(qRound(fitted.x()), qRound(fitted.y()), qRound(fitted.width()), qRound(fitted.height()));
        // Of the picture's own shape but for a pixel of rounding: it fills the page alone.
        const bool fills =
            std::abs(place.width() - canvas.width()) <= 1 && std::abs(place.height() - canvas.height()) <= 1;
        DecodedPage page = decodeJpegData(fullBytes, fills ? canvas : place.size(), nullptr, maxPixels);
        if (!page.image.isNull() && fills)
            return page;
        DecodedPage around = page.image.isNull() ? DecodedPage() : decodeJpegData(bytes, canvas, nullptr, maxPixels);
        if (!around.image.isNull()) {
            QImage onto = around.image.size() == canvas
                              ? std::move(around.image)
                              : around.image.scaled(canvas, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QPainter p(&onto);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(place), page.image);
            p.end();
            around.image = std::move(onto);
            return around;
        }
    }
    return decodeJpegData(bytes, size, nullptr, maxPixels);
}

} // namespace yb
