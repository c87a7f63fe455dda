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

} // namespace yb

// The page choice a zoom or print acts on.
enum PageChoice { ChoiceCancelled = -1, ChoiceLeft = 0, ChoiceRight = 1, ChoiceBoth = 2 };

namespace yb {

// The pages a page choice acts on, in order.
// rightPage < 0 means the spread has no right page.
std::vector<int> pagesForChoice(int choice, int leftPage, int rightPage);

} // namespace yb
