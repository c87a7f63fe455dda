/*
 * Paints each frame's operations in order onto its target canvas, presents it, then sleeps until
 * that frame's due time.
 */
#include "WipePlayer.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

namespace yb {

void drawFrame(const WipeFrame &frame, const WipeCanvases &canvases)
{
    {
        QPainter p(&canvases.canvas(frame.target));
        for (const DrawOp &op : frame.ops) {
            const QRect r(op.rect.left, op.rect.top, op.rect.right - op.rect.left, op.rect.bottom - op.rect.top);
            if (r.isEmpty())
                continue;
            const QImage &source = canvases.canvas(op.source);
            if (op.kind == DrawOp::Stretch) {
                p.drawImage(r, source);
            } else {
                // The source rectangle is in image pixels, the target in logical units: at ratio
                // 2, x 10 reads from pixel 20.
                const qreal dpr = source.devicePixelRatio();
                p.drawImage(r, source, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
            }
        }
    }
    // The painter is gone by now, so drawing has finished before the canvas is presented.
    canvases.present(frame.target);
}

void playWipe(const std::vector<WipeFrame> &frames, const WipeCanvases &canvases, int paceMs)
{
    // Every frame reaches the screen, paced so the wipe can be seen.
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    for (const WipeFrame &frame : frames) {
        drawFrame(frame, canvases);
        if (paceMs > 0) {
            // Due times add up from the start, so lateness is caught up: at pace 20, a first frame
            // done at 25 doesn't wait, and the second is due at 40.
            due += paceMs;
            const qint64 wait = due - clock.elapsed();
            if (wait > 0)
                QThread::msleep(static_cast<unsigned long>(wait));
        }
    }
}

} // namespace yb
