#include "book/WipePlayer.h"

#include <algorithm>

namespace yb {

PaintLayer layerOf(const DrawOp &op, const QImage &source)
{
    const QRect r(op.rect.left, op.rect.top, op.rect.right - op.rect.left, op.rect.bottom - op.rect.top);
    if (op.kind == DrawOp::Stretch)
        return {source, r, QRectF(source.rect())};
    // A copy keeps the pixels where they are: the same rectangle, in the source's device pixels.
    const qreal dpr = source.devicePixelRatio();
    return {source, r, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr)};
}

std::size_t framesDue(qint64 elapsedMs, int paceMs, std::size_t frames)
{
    if (paceMs <= 0)
        return frames;
    return std::min<std::size_t>(frames, static_cast<std::size_t>(std::max<qint64>(0, elapsedMs) / paceMs) + 1);
}

qint64 msUntilFrame(qint64 elapsedMs, int paceMs, std::size_t frame)
{
    return std::max<qint64>(0, static_cast<qint64>(frame) * paceMs - elapsedMs);
}

} // namespace yb
