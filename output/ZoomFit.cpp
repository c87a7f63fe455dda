/*
 * Pure arithmetic for zooming: a mode or wheel turn gives a scale, and a change of scale gives the
 * scroll position to match, worked out per axis.
 */
#include "output/ZoomFit.h"

#include <algorithm>
#include <cmath>

namespace yb {

double zoomScale(ZoomMode mode, int contentWidth, int contentHeight, int viewWidth, int viewHeight, int scrollBarWidth,
                 double chosen)
{
    if (contentWidth <= 0 || contentHeight <= 0 || viewWidth <= 0 || viewHeight <= 0)
        return 1.0;
    switch (mode) {
    case ZoomMode::FullSize: return 1.0;
    case ZoomMode::FitWindow:
        return std::clamp(std::min(double(viewWidth) / contentWidth, double(viewHeight) / contentHeight), MinZoomScale,
                          MaxZoomScale);
    case ZoomMode::FitWidth: {
        // Content 1000 x 2000 in an 800 x 600 view gives 0.8, so 1600 high; with a 20 wide scroll
        // bar it becomes 780 / 1000 = 0.78.
        double scale = double(viewWidth) / contentWidth;
        // Taller than the view at that width: the scroll bar takes its share of the width.
        if (contentHeight * scale > viewHeight)
            scale = double(std::max(1, viewWidth - scrollBarWidth)) / contentWidth;
        return std::clamp(scale, MinZoomScale, MaxZoomScale);
    }
    case ZoomMode::Chosen: return std::clamp(chosen, MinZoomScale, MaxZoomScale);
    }
    return 1.0;
}

double zoomedScale(double scale, int angleDelta)
{
    // An exponent lets part notches add up: 120 gives 1.25, -120 gives 0.8.
    const double factor = std::pow(ZoomStepFactor, double(angleDelta) / WheelNotch);
    return std::clamp(scale * factor, MinZoomScale, MaxZoomScale);
}

int scrollAroundPointer(int scroll, int pointer, double oldScale, double newScale)
{
    if (oldScale <= 0)
        return scroll;
    // Scroll 100, pointer 50, scale 1 to 2: 150 * 2 - 50 = 250.
    return int(std::lround((scroll + pointer) * (newScale / oldScale) - pointer));
}

} // namespace yb
