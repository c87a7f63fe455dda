#pragma once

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

} // namespace yb
