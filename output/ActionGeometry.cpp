/*
 * Works out scroll positions, the print rectangle and the pages a choice covers from plain numbers
 * alone; the functions hold no state and don't call one another.
 */
#include "output/ActionGeometry.h"

namespace yb {

int wheelScrollPosition(int clientHeight, int range, int position, int wheelDelta)
{
    if (clientHeight >= range)
        return position;
    if (wheelDelta > 0)
        return position - WheelStep > 0 ? position - WheelStep : 0;
    // Stops at the bottom: height 100, range 120 and position 10 give 20, not 23.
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
    case ChoiceLeft: return {leftPage};
    // With no right page the list is empty.
    case ChoiceRight: return rightPage >= 0 ? std::vector<int>{rightPage} : std::vector<int>{};
    case ChoiceBoth: return rightPage >= 0 ? std::vector<int>{leftPage, rightPage} : std::vector<int>{leftPage};
    default: return {};
    }
}

} // namespace yb
