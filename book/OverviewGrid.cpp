/*
 * Turns a page count, a width and a cell size into a grid whose positions are computed by division
 * rather than stored. Point, strip and key lookups share one numbering, index = row * columns +
 * column. They divide by the column count or the cell's sides, so a grid should come from fit,
 * which keeps those at least 1.
 */
#include "book/OverviewGrid.h"

#include <algorithm>

namespace yb {

OverviewGrid OverviewGrid::fit(int count, int width, QSize cell)
{
    OverviewGrid g;
    g.count = std::max(0, count);
    g.cell = QSize(std::max(1, cell.width()), std::max(1, cell.height()));
    g.columns = std::max(1, width / g.cell.width());
    return g;
}

QRect OverviewGrid::cellRect(int index) const
{
    return QRect(QPoint(index % columns * cell.width(), index / columns * cell.height()), cell);
}

int OverviewGrid::indexAt(QPoint point) const
{
    // A point right of the last column must be refused here: with 3 columns of 100 pixels, x = 320
    // would count as column 3, which is the first page of the next row.
    if (point.x() < 0 || point.y() < 0 || point.x() >= columns * cell.width())
        return -1;
    const qint64 index = qint64(point.y() / cell.height()) * columns + point.x() / cell.width();
    return index < count ? int(index) : -1;
}

std::pair<int, int> OverviewGrid::pagesIn(int top, int height) const
{
    const int firstRow = std::max(0, top / cell.height());
    // The strip's last pixel is top + height - 1: with cells 100 high, top 0 and height 200 end in
    // row 1, not 2.
    const int lastRow = std::min(rows() - 1, (std::max(0, top + height - 1)) / cell.height());
    if (count == 0 || lastRow < firstRow)
        return {0, -1};
    return {firstRow * columns, std::min(count - 1, lastRow * columns + columns - 1)};
}

int overviewMove(int index, OverviewMove move, const OverviewGrid &grid, int rowsPerScreen)
{
    if (grid.count == 0)
        return 0;
    const qint64 c = grid.columns;
    qint64 to = index;
    switch (move) {
    case OverviewMove::Left: to = index - 1; break;
    case OverviewMove::Right: to = index + 1; break;
    case OverviewMove::Up: to = index - c; break;
    case OverviewMove::Down: to = index + c; break;
    case OverviewMove::PageUp: to = index - c * rowsPerScreen; break;
    case OverviewMove::PageDown: to = index + c * rowsPerScreen; break;
    case OverviewMove::Home: to = 0; break;
    case OverviewMove::End: to = grid.count - 1; break;
    }
    // A move up or down past the end stops in the same column where it can, else at the end.
    if (to < 0)
        to = (move == OverviewMove::Up || move == OverviewMove::PageUp) ? index % c : 0;
    if (to >= grid.count) {
        if (move == OverviewMove::Down || move == OverviewMove::PageDown) {
            // With 10 pages in 4 columns the last row starts at 8: Down from 6 overshoots to 10,
            // and 8 + 2 is cut to page 9.
            const qint64 lastRowStart = (grid.count - 1) / c * c;
            to = std::min<qint64>(lastRowStart + index % c, grid.count - 1);
            if (to < index)
                to = index;
        } else {
            to = grid.count - 1;
        }
    }
    return int(to);
}

QSize thumbnailSize(QSize natural, QSize box)
{
    if (!natural.isValid() || natural.isEmpty() || box.isEmpty())
        return QSize();
    const QSize s = natural.scaled(box, Qt::KeepAspectRatio);
    // A 5000 x 10 picture scaled into 100 x 100 comes out 0 high, hence the floor of 1.
    return QSize(std::max(1, s.width()), std::max(1, s.height()));
}

QImage decodeThumbnail(const QByteArray &bytes, QSize box, qint64 maxPixels)
{
    const QSize size = thumbnailSize(jpegSize(bytes), box);
    if (!size.isValid())
        return QImage();
    return decodeJpegData(bytes, size, nullptr, maxPixels).image;
}

} // namespace yb
