#pragma once

#include <vector>

namespace yb {

// The page images taking part in a turn: the two visible pages, the scratch copy of the page being
// turned away, and the two hidden buffers holding the new spread.
enum class PageCanvas { Image1, Image2, Image3, Image11, Image22 };

// (left, top, right, bottom), right and bottom exclusive.
struct PixelRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelRect &) const = default;
};

struct DrawOp
{
    enum Kind {
        Stretch, // the whole source, scaled into rect of the target
        Copy,    // the same rect of the source, 1:1
    };
    Kind kind;
    PageCanvas source;
    PixelRect rect;
    bool operator==(const DrawOp &) const = default;
};

// One frame of the wipe: what to draw onto which visible page before presenting it.
struct WipeFrame
{
    PageCanvas target;
    std::vector<DrawOp> ops;
};

// The two-phase wipe to the next spread: the old right page folds toward the spine (its edge c
// runs W-T, W-2T, ... then 0), then the new left page grows from the spine outward.
// W is the page width, h its height, step the pixels per frame.
std::vector<WipeFrame> nextSpreadFrames(int W, int h, int step);

// The wipe to the previous spread, mirrored: the old left page folds toward the spine, then the
// new right page grows from the spine outward.
std::vector<WipeFrame> previousSpreadFrames(int W, int h, int step);

} // namespace yb
