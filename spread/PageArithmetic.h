#pragma once

#include <QRect>
#include <QSize>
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

// The two pages in an area larger than the window they were laid out for (full screen, maximised):
// the largest pair of pages of page's aspect that fits, side by side at the spine, centred.
SpreadSlots fitSpread(QSize area, QSize page);

} // namespace yb
