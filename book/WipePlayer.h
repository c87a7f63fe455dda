#pragma once

#include "book/WipeFrames.h"

#include <QImage>
#include <QRect>
#include <cstddef>

namespace yb {

// One drawing of a frame, ready for a page to paint over its picture: `source` (in the image's own
// pixels) of image, drawn into `target` (in the page's coordinates).
struct PaintLayer
{
    QImage image;
    QRect target;
    QRectF source;
};

// What a frame's operation draws, with its source image as it is now.
PaintLayer layerOf(const DrawOp &op, const QImage &source);

// How many of a wipe's frames are due elapsedMs after it started, paced at paceMs per frame: the
// first at once, then one per pace; all of them at a pace of 0.
std::size_t framesDue(qint64 elapsedMs, int paceMs, std::size_t frames);
// How long until frame `frame` is due.
qint64 msUntilFrame(qint64 elapsedMs, int paceMs, std::size_t frame);

} // namespace yb
