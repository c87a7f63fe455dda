/*
 * Works out the drawing steps of a page turn as plain data; no pixel is touched here. Both
 * functions first draw on the page being turned away, then on the visible page opposite, and close
 * each phase with a stretch over the full width. The frames build on what their target already
 * shows, so they belong in list order.
 */
#include "book/WipeFrames.h"

#include <algorithm>

namespace yb {

namespace {
using C = PageCanvas;
// A step below 1 would never finish a phase.
int safeStep(int step)
{
    return std::max(1, step);
}
} // namespace

std::vector<WipeFrame> nextSpreadFrames(int W, int h, int step)
{
    const int T = safeStep(step);
    std::vector<WipeFrame> frames;
    // With W = 513 and a step of 30, c runs 483, 453, down to 3, and the eighteenth frame covers
    // the page. A width of 0 gives no frames.
    for (int c = W; c > 0;) {
        WipeFrame f{C::Image2, {}};
        if (c > T) {
            c -= T;
            f.ops.push_back({DrawOp::Stretch, C::Image3, {0, 0, c, h}});
            f.ops.push_back({DrawOp::Copy, C::Image22, {c, 0, W, h}});
        } else {
            f.ops.push_back({DrawOp::Stretch, C::Image22, {0, 0, W, h}});
            c = 0;
        }
        frames.push_back(std::move(f));
    }
    for (int d = W; d > 0;) {
        WipeFrame f{C::Image1, {}};
        if (d > T) {
            d -= T;
            // Left of d the target keeps its old picture; each wider strip covers the one before.
            f.ops.push_back({DrawOp::Stretch, C::Image11, {d, 0, W, h}});
        } else {
            d = 0;
            f.ops.push_back({DrawOp::Stretch, C::Image11, {0, 0, W, h}});
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

std::vector<WipeFrame> previousSpreadFrames(int W, int h, int step)
{
    const int T = safeStep(step);
    std::vector<WipeFrame> frames;
    for (int d = 0; d < W;) {
        WipeFrame f{C::Image1, {}};
        // Stopping short of W - T leaves the last stretch to the other branch: 30 up to 510, then
        // the whole page. A step above W gives one frame.
        if (d < W - T) {
            d += T;
            f.ops.push_back({DrawOp::Copy, C::Image11, {0, 0, d, h}});
            f.ops.push_back({DrawOp::Stretch, C::Image3, {d, 0, W, h}});
        } else {
            f.ops.push_back({DrawOp::Stretch, C::Image11, {0, 0, W, h}});
            d = W;
        }
        frames.push_back(std::move(f));
    }
    for (int e = 0; e < W;) {
        WipeFrame f{C::Image2, {}};
        if (e < W - T) {
            e += T;
            f.ops.push_back({DrawOp::Stretch, C::Image22, {0, 0, e, h}});
        } else {
            f.ops.push_back({DrawOp::Stretch, C::Image22, {0, 0, W, h}});
            e = W;
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

} // namespace yb
