/*
 * Plain arithmetic and choice rules behind the zoom, print and e-mail actions, with no state, so
 * each result depends on the arguments alone.
 */
#include "ActionGeometry.h"

namespace yb {

int wheelScrollPosition(int clientHeight, int range, int position, int wheelDelta)
{
    if (clientHeight >= range)
        return position;
    if (wheelDelta > 0)
        return position - WheelStep > 0 ? position - WheelStep : 0;
    // Stops at the bottom edge: with range 500, clientHeight 400 and position 95, the limit 100 is
    // below 108, so 100 is returned.
    if (range - clientHeight < position + WheelStep)
        return range - clientHeight;
    return position + WheelStep;
}

PrintRect printRectFor(int pageWidth, int pageHeight)
{
    return PrintRect{100, 50, pageWidth - 100, pageHeight - 50};
}

std::vector<int> pagesForChoice(int choice, int leftPage, int rightPage)
{
    switch (choice) {
    case 0: return {leftPage};
    case 1: return rightPage >= 0 ? std::vector<int>{rightPage} : std::vector<int>{};
    case 2: return rightPage >= 0 ? std::vector<int>{leftPage, rightPage} : std::vector<int>{leftPage};
    default: return {};
    }
}

} // namespace yb
