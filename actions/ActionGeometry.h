#pragma once

#include <vector>

namespace yb {

// The zoom window's wheel rule: 13 pixels a wheel event, whatever its size, within 0 and
// range - clientHeight; nothing when the page fits. Returns the new scroll position.
constexpr int WheelStep = 13;
int wheelScrollPosition(int clientHeight, int range, int position, int wheelDelta);

// Print rectangle: 100 printer pixels in from the left and right, 50 from the top and bottom.
struct PrintRect
{
    int left, top, right, bottom;
};
PrintRect printRectFor(int pageWidth, int pageHeight);

// The pages a page choice (0 left, 1 right, 2 both, -1 cancelled) acts on, in order.
// rightPage < 0 means the spread has no right page.
std::vector<int> pagesForChoice(int choice, int leftPage, int rightPage);

} // namespace yb
