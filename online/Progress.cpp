#include "Progress.h"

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
        within = received * 49 / (received + Scale);
    }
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

} // namespace yb
