#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <optional>

namespace yb {

// Where a forward turn starts loading (the new left page), or nothing when the spread shown is the last.
// pageCursor is the right page of the spread shown, or the page count when it has none.
std::optional<int> nextTurnCursor(int pageCursor, int pageCount);

// Where a backward turn starts loading, or nothing on the first spread: three back, not below 0.
std::optional<int> previousTurnCursor(int pageCursor, int leftPage);

// The left page of the spread that holds list item itemIndex; -1 (nothing selected) counts as odd.
int selectorTarget(int itemIndex);

struct Jump
{
    bool forward;     // run the forward turn, else the backward one
    int presetCursor; // what the cursor is set to before that turn
};

// How the page-number list reaches the spread of itemIndex; nothing when it is already shown.
std::optional<Jump> planJump(int itemIndex, int leftPage);

struct SpreadSlots
{
    QRect left, right;
};

// The most pixels a page is decoded at, whatever size the window asks for: 64 MiB at 4 bytes a pixel,
// a page filling an 8K screen.
constexpr qint64 MaxDecodedPagePixels = 16'777'216;

// The most pixels the main window takes: two 8K screens side by side. Its bitmap costs 4 bytes a pixel.
constexpr qint64 MaxWindowPixels = 2LL * 7680 * 4320;

// The size a picture of `natural` pixels is decoded at to fill `box`: the box's shape, scaled down so that
// it is larger than the picture in neither direction and holds at most maxPixels. The page is stretched
// to its box when it is drawn, so a smaller bitmap costs sharpness only where the picture has none to give.
QSize boundedDecodeSize(QSize box, QSize natural, qint64 maxPixels = MaxDecodedPagePixels);

// The two pages in an area larger than the window they were laid out for (full screen, maximised):
// the largest pair of pages of page's aspect that fits, side by side at the spine, centred.
SpreadSlots fitSpread(QSize area, QSize page);

// Where a rectangle of a page's picture of `from` pixels lies on a view of `view` size that shows the
// same page from a picture of `shown` pixels stretched over it. The shown picture holds the page
// fitted into its own shape and centred, as the screen-sized packages' pictures hold the full-size
// page; one of the same shape is simply its scaled copy. Empty when a size is.
QRectF pictureRectOnView(const QRectF &rect, QSize from, QSize shown, QSizeF view);

} // namespace yb
