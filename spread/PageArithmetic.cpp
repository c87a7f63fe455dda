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
    return itemIndex % 2 != 0 ? itemIndex - 1 : itemIndex;
}

std::optional<Jump> planJump(int itemIndex, int leftPage)
{
    const int target = selectorTarget(itemIndex);
    if (target == leftPage)
        return std::nullopt;
    if (target > leftPage)
        return Jump{true, target - 1};
    return Jump{false, std::max(target + 3, 0)};
}

} // namespace yb
