/*
 * Computes what a two-transfer progress bar shows, without touching a widget. The BarState
 * functions take the current state by value and return the next, so the caller must keep the
 * result. The phase in that state picks the half to fill, and moves on only in pageArrived() or
 * when packageProgress() sees the counts meet.
 */
#include "online/Progress.h"

#include <QCoreApplication>
#include <algorithm>

namespace yb {

int transferPosition(std::int64_t received, std::int64_t total, int phase)
{
    const int half = phase == 0 ? 0 : 50;
    if (received <= 0)
        return half;
    std::int64_t within;
    if (total > 0) {
        within = received * 50 / total;
    } else {
        constexpr std::int64_t Scale = 256 * 1024; // half of the bar at 256 KiB, then ever slower
        // Truncated, this stops at 48; 256 KiB gives 24.
        within = received * 49 / (received + Scale);
    }
    // More bytes than declared stay in their half: 300 of 200 gives 75, cut to 50.
    return half + static_cast<int>(std::clamp<std::int64_t>(within, 0, 50));
}

int transferEndPosition(int phase)
{
    return phase == 0 ? 50 : 100;
}

PhaseStep afterTransfer(int phase)
{
    return phase + 1 >= 2 ? PhaseStep{0, true} : PhaseStep{phase + 1, false};
}

BarState pageStarted(BarState bar)
{
    bar.shown = true;
    return bar;
}

BarState pageProgress(BarState bar, std::int64_t received, std::int64_t total)
{
    bar.value = transferPosition(received, total, bar.phase);
    return bar;
}

BarState pageArrived(BarState bar)
{
    // Set before the phase steps, or the bar would jump to the end of the next half.
    bar.value = transferEndPosition(bar.phase);
    const PhaseStep next = afterTransfer(bar.phase);
    bar.phase = next.phase;
    if (next.hideBar)
        bar.shown = false;
    return bar;
}

BarState packageProgress(BarState bar, std::int64_t received, std::int64_t total, bool figure)
{
    bar.value = transferPosition(received, std::min<std::int64_t>(total, 2147483647), bar.phase);
    // Compared with the uncapped total; 0 of 0 counts as whole, and each further call with equal
    // counts steps the phase again.
    if (received == total) {
        const PhaseStep next = afterTransfer(bar.phase);
        bar.phase = next.phase;
        if (next.hideBar)
            bar.shown = false;
    }
    if (!figure)
        return bar;
    // The bar shows until the end, whatever the transfer count says.
    bar.shown = bar.labelShown = true;
    if (total > 0) {
        // Replaces the half's position: 30 of 120 in phase 0 gave 12 above, 25 here.
        bar.value = static_cast<int>(std::min<std::int64_t>(100, received * 100 / total));
        bar.label = QStringLiteral("%1%").arg(bar.value);
    } else {
        bar.label = QCoreApplication::translate("TFrmYearbook", "%1 MiB").arg(double(received) / (1 << 20), 0, 'f', 1);
    }
    return bar;
}

BarState packageEnded(BarState bar)
{
    // Value and phase stay, so a later transfer starts from the half reached.
    bar.shown = bar.labelShown = false;
    return bar;
}

} // namespace yb
