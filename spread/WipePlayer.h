#pragma once

#include "WipeFrames.h"

#include <QImage>
#include <functional>
#include <vector>

namespace yb {

// Plays a wipe: each frame's operations are drawn onto the canvas the frame names, which is then
// presented, frame after frame, paced at paceMs per frame (0: back to back). The caller names the
// canvases and says how a drawn canvas reaches the screen.
struct WipeCanvases
{
    std::function<QImage &(PageCanvas)> canvas;
    std::function<void(PageCanvas)> present;
};

void drawFrame(const WipeFrame &frame, const WipeCanvases &canvases);
void playWipe(const std::vector<WipeFrame> &frames, const WipeCanvases &canvases, int paceMs);

} // namespace yb
