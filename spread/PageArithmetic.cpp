/*
 * Works out the cursors for page turns and jumps, with pages counted from 0 and each spread
 * starting on an even one, and fits a pair of pages into an area.
 */
#include "PageArithmetic.h"

#include <algorithm>

namespace yb {

std::optional<int> nextTurnCursor(int pageCursor, int pageCount)
{
    if (static_cast<long long>(pageCursor) >= static_cast<long long>(pageCount) - 1)
        return std::nullopt;
    return pageCursor + 1;
}

std::optional<int> previousTurnCursor(int pageCursor, int leftPage)
{
    if (leftPage == 0)
        return std::nullopt;
    return std::max(pageCursor, 3) - 3;
}

int selectorTarget(int itemIndex)
{
    // In C++ -1 % 2 is -1, so item -1 gives -2.
    return itemIndex % 2 != 0 ? itemIndex - 1 : itemIndex;
}

std::optional<Jump> planJump(int itemIndex, int leftPage)
{
    const int target = selectorTarget(itemIndex);
    if (target == leftPage)
        return std::nullopt;
    // The turn that follows adds 1 or takes 3 off: for item 7 seen from page 0, target 6 presets
    // 5, which the forward turn makes 6.
    if (target > leftPage)
        return Jump{true, target - 1};
    return Jump{false, std::max(target + 3, 0)};
}

SpreadSlots fitSpread(QSize area, QSize page)
{
    if (area.isEmpty() || page.isEmpty())
        return {};
    // Two pages side by side: the pair's aspect is twice the page's.
    const QSize pair = QSize(2 * page.width(), page.height()).scaled(area, Qt::KeepAspectRatio);
    const int width = pair.width() / 2;
    const int height = pair.height();
    const int x = (area.width() - 2 * width) / 2;
    const int y = (area.height() - height) / 2;
    return {QRect(x, y, width, height), QRect(x + width, y, width, height)};
}

} // namespace yb
