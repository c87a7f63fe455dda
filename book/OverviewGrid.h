#pragma once

#include "book/JpegDecoder.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <utility>

namespace yb {

// The page overview's cells: one size for every page, laid out in rows from the left, so where a
// page stands is arithmetic and a book of any length costs nothing up front.
struct OverviewGrid
{
    int count = 0;
    int columns = 1;
    QSize cell;

    // As many columns as the width holds (at least one).
    static OverviewGrid fit(int count, int width, QSize cell);
    int rows() const { return count > 0 ? (count + columns - 1) / columns : 0; }
    QSize contentSize() const { return QSize(columns * cell.width(), rows() * cell.height()); }
    QRect cellRect(int index) const;
    // The page under a point of the content, or -1.
    int indexAt(QPoint point) const;
    // The first and last page with a cell in the rows from top, height pixels down (first > last: none).
    std::pair<int, int> pagesIn(int top, int height) const;
    // Whole rows that fit in a height (at least one).
    int rowsIn(int height) const { return std::max(1, height / std::max(1, cell.height())); }
};

// Where a key moves the overview's current page; the same page for keys it does not know.
enum class OverviewMove { Left, Right, Up, Down, PageUp, PageDown, Home, End };
int overviewMove(int index, OverviewMove move, const OverviewGrid &grid, int rowsPerScreen);

// A thumbnail's size: the picture scaled into box, its shape kept, at least one pixel.
QSize thumbnailSize(QSize natural, QSize box);
// Decodes a page picture at thumbnail size; libjpeg-turbo's DCT scaling does most of the shrinking
// while decoding (a 2480 x 3508 scan into a thumbnail decodes at 1/8). Null when the bytes are no
// picture or one over maxPixels.
QImage decodeThumbnail(const QByteArray &bytes, QSize box, qint64 maxPixels = DefaultMaxPixels);

} // namespace yb
