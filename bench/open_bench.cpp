// Times opening a package (page count and first page number) in microseconds, median of many runs.
#include "package/PackageReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: open_bench PACKAGE\n");
        return 1;
    }
    std::vector<double> us;
    yb::OpenInfo info;
    // An odd number of runs has a true middle: after sorting, index 2001 / 2 = 1000 has 1000 times
    // on either side.
    for (int i = 0; i < 2001; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        info = yb::openYearbook(argv[1], {});
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    // Each run overwrites info, so this tests the last one.
    if (!info.opened)
        return 1;
    std::sort(us.begin(), us.end());
    // The goal is only printed; a slower median still exits with 0.
    std::printf("open: %d pages, first %d, %zu runs: median %.1f us (%.1f-%.1f) (goal < 1000 us)\n", info.pageCount,
                info.firstPageNumber, us.size(), us[us.size() / 2], us.front(), us.back());
    return 0;
}
