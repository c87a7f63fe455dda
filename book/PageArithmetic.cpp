/*
 * Works out where turns and jumps start loading, and how large pages are decoded and where they
 * are drawn. Left pages have even indexes. A jump is expressed as a cursor preset from which the
 * ordinary turn functions arrive at the target. Nothing here keeps state.
 */
#include "book/PageArithmetic.h"

#include <algorithm>
#include <cmath>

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
    // In C++ -1 % 2 is -1, so the test against 0 sends -1 to -2, where a test for 1 would miss it.
    return itemIndex % 2 != 0 ? itemIndex - 1 : itemIndex;
}

std::optional<Jump> planJump(int itemIndex, int leftPage)
{
    const int target = selectorTarget(itemIndex);
    if (target == leftPage)
        return std::nullopt;
    if (target > leftPage)
        return Jump{true, target - 1};
    // Makes up for the three that previousTurnCursor takes off: for target 4 the cursor becomes 7,
    // and 7 - 3 is 4.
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
    // Centred by twice the halved width, since halving an odd pair width drops a pixel.
    const int x = (area.width() - 2 * width) / 2;
    const int y = (area.height() - height) / 2;
    return {QRect(x, y, width, height), QRect(x + width, y, width, height)};
}

QRectF pictureRectOnView(const QRectF &rect, QSize from, QSize shown, QSizeF view)
{
    if (from.isEmpty() || shown.isEmpty() || view.isEmpty())
        return QRectF();
    const double s = std::min(double(shown.width()) / from.width(), double(shown.height()) / from.height());
    // A 2000 x 3000 picture inside 1000 x 1600 has s = 0.5 and is 1500 high, leaving 50 pixels
    // above it.
    const QPointF offset((shown.width() - from.width() * s) / 2, (shown.height() - from.height() * s) / 2);
    const double vx = view.width() / shown.width(), vy = view.height() / shown.height();
    return QRectF((rect.left() * s + offset.x()) * vx, (rect.top() * s + offset.y()) * vy, rect.width() * s * vx,
                  rect.height() * s * vy);
}

QSize boundedDecodeSize(QSize box, QSize natural, qint64 maxPixels)
{
    if (box.isEmpty())
        return box;
    double scale = 1.0;
    if (!natural.isEmpty())
        scale = std::min({scale, double(natural.width()) / box.width(), double(natural.height()) / box.height()});
    const double pixels = double(box.width()) * box.height() * scale * scale;
    // Pixels grow with the square of the scale, hence the root: 8192 x 8192 under a limit of
    // 16777216 is four times too many, so each side is halved to 4096.
    if (pixels > double(std::max<qint64>(1, maxPixels)))
        scale *= std::sqrt(double(std::max<qint64>(1, maxPixels)) / pixels);
    if (scale >= 1.0)
        return box;
    // Rounded down, so neither bound is passed by a rounding.
    const auto down = [scale](int side) { return std::max(1, int(side * scale + 1e-9)); };
    return QSize(down(box.width()), down(box.height()));
}

} // namespace yb
