#pragma once

namespace yb {

// How the zoom window sizes its pages: at full size (one picture pixel a screen pixel), the whole
// pages in the window, the pages' width across the window, or a scale the reader chose.
enum class ZoomMode { FullSize, FitWindow, FitWidth, Chosen };

// The bounds of a chosen scale, and the factor of one wheel notch or Ctrl+plus/minus.
inline constexpr double MinZoomScale = 1.0 / 16;
inline constexpr double MaxZoomScale = 8.0;
inline constexpr double ZoomStepFactor = 1.25;
// A wheel notch, in the eighths of a degree wheel events count.
inline constexpr int WheelNotch = 120;

// The scale of a mode for pages of contentWidth x contentHeight in a view of viewWidth x viewHeight
// (fit width leaves room for the vertical scroll bar the taller pages will need); `chosen` for Chosen.
double zoomScale(ZoomMode mode, int contentWidth, int contentHeight, int viewWidth, int viewHeight, int scrollBarWidth,
                 double chosen);
// The scale after a Ctrl+wheel turn of angleDelta (positive: zoom in), or notches of Ctrl+plus/minus
// (one notch is WheelNotch), within the bounds.
double zoomedScale(double scale, int angleDelta);
// The scroll position that keeps the content point under the pointer where it is when the scale
// changes; pointer is in view coordinates, the result is not clamped.
int scrollAroundPointer(int scroll, int pointer, double oldScale, double newScale);

} // namespace yb
