#pragma once

#include <QString>
#include <cstdint>

namespace yb {

// The bar position of a page transfer: the first transfer of a spread fills 0..50, the second
// 50..100. received * 50 / total, truncated, in 64 bits so no count up to 2^31 - 1 overflows.
// A transfer of unknown size (total <= 0) creeps toward the end of its half without reaching it.
int transferPosition(std::int64_t received, std::int64_t total, int phase);

// Where the bar stands once a transfer of this phase is whole: the end of its half.
int transferEndPosition(int phase);

// The two halves: after the first transfer of a spread the second begins; after the second the
// phase starts over and the bar is hidden.
struct PhaseStep
{
    int phase;
    bool hideBar;
};
PhaseStep afterTransfer(int phase);

// The bar as one value: the bar itself, the half a page transfer fills, and the figure beside the
// bar while the package comes. The transfers' handlers make the next value; the window shows it.
struct BarState
{
    bool shown = false;
    int value = 0;
    int phase = 0;
    bool labelShown = false;
    QString label;
    bool operator==(const BarState &) const = default;
};
// A page the reader waits for: it starts (the bar shows), arrives in part, arrives whole (the end
// of its half; after the second half the bar hides).
BarState pageStarted(BarState bar);
BarState pageProgress(BarState bar, std::int64_t received, std::int64_t total);
BarState pageArrived(BarState bar);
// The book's package on its way: the position in the transfer's half, and where the window shows
// it (figure), the whole bar for the whole package with the percentage, or MiB when the size is
// unknown; at its end the bar and the figure go.
BarState packageProgress(BarState bar, std::int64_t received, std::int64_t total, bool figure);
BarState packageEnded(BarState bar);

} // namespace yb
