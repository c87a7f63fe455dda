// Times a two-page viewer from outside, as a reader sees it: starts it on a book of pages made by
// make_sample_pages (page i has hue i × 137.508°), sends keys through XTest and watches two
// pixel patches, one on each page, until they show the spread it waits for.
//
// Usage: turn_watch PAGES FIRST_LEFT TURNS -- COMMAND [ARGS...]
//   PAGES       pages in the book; FIRST_LEFT the page index shown left on the first spread
//   TURNS       timed single turns, the first half forward (Right), the rest back (Left), a pause
//               after each; then ten keys 100 ms apart from where the turns ended
// Prints one line of key=value figures in milliseconds and KiB: launch, turn median and worst,
// flip (the lag after the last of ten keys sent 100 ms apart), rss (the viewer's peak), turn_cpu
// (the processor time of the program's main thread per single turn, pauses included).
// With first-frame: forward turns only, timed until the wipe's first frame shows at the right page's
// outer edge (first_frame_median and _worst).
// With overview: the G key once, then the screen watched until the overview's thumbnails stop
// appearing (none new for two seconds): overview_first_screen is the time from the key until the
// last thumbnail of that first screenful showed, thumbnails how many there were. A thumbnail is a
// block of one page hue of a thumbnail's size and shape (larger than a page spread's is not).
// TURN_WATCH_SETTLE_MS: how long to wait on the first spread before the turns (default 500), so
// that work the viewer starts after a while (indexing the book) runs during them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double pageHue(int index)
{
    return std::fmod(index * 137.508, 360.0);
}

struct Hsv
{
    double h, s, v;
};

Hsv hsvOf(double r, double g, double b)
{
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    double h = 0;
    if (d > 0) {
        if (mx == r)
            h = 60 * std::fmod((g - b) / d, 6.0);
        else if (mx == g)
            h = 60 * ((b - r) / d + 2);
        else
            h = 60 * ((r - g) / d + 4);
    }
    if (h < 0)
        h += 360;
    return {h, mx > 0 ? d / mx : 0, mx / 255};
}

double hueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

double hueAt(const std::vector<double> &hues, int x)
{
    // A few pixels in, past the edge.
    return hues[static_cast<size_t>(std::min<int>(x + 3, static_cast<int>(hues.size()) - 1))];
}

class XScreenWatch
{
public:
    XScreenWatch()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            std::fprintf(stderr, "turn_watch: no X display\n");
            std::exit(2);
        }
        m_root = DefaultRootWindow(m_display);
        XWindowAttributes a;
        XGetWindowAttributes(m_display, m_root, &a);
        width = a.width;
        height = a.height;
    }
    ~XScreenWatch() { XCloseDisplay(m_display); }

    // The average colour of a square patch, as hue, saturation and value.
    Hsv patch(int cx, int cy, int half = 6)
    {
        XImage *img =
            XGetImage(m_display, m_root, cx - half, cy - half, 2 * half + 1, 2 * half + 1, AllPlanes, ZPixmap);
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x, ++n) {
                const unsigned long p = XGetPixel(img, x, y);
                r += (p >> 16) & 0xFF;
                g += (p >> 8) & 0xFF;
                b += p & 0xFF;
            }
        XDestroyImage(img);
        return hsvOf(r / n, g / n, b / n);
    }

    // The stretches of one colour along a row across the screen, longer than minRun pixels: where
    // pages are (two pages side by side differ in hue; thin lines and digits are too short to count).
    std::vector<std::pair<int, int>> pageRuns(int y, int minRun)
    {
        XImage *img = XGetImage(m_display, m_root, 0, y, width, 1, AllPlanes, ZPixmap);
        std::vector<std::pair<int, int>> runs;
        std::vector<double> hues(static_cast<size_t>(width) + 1, 0);
        int start = -1;
        double runHue = 0;
        for (int x = 0; x <= width; ++x) {
            bool coloured = false;
            Hsv c{0, 0, 0};
            if (x < width) {
                const unsigned long p = XGetPixel(img, x, 0);
                c = hsvOf((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
                coloured = c.s > 0.25 && c.v > 0.3;
                hues[static_cast<size_t>(x)] = c.h;
            }
            if (start >= 0 && (!coloured || hueDistance(c.h, runHue) > 30)) {
                if (x - start >= minRun)
                    runs.emplace_back(start, x);
                start = -1;
            }
            if (coloured && start < 0) {
                start = x;
                runHue = c.h;
            }
        }
        XDestroyImage(img);
        // A page cut by something drawn on it (a digit, a line) is one page again.
        std::vector<std::pair<int, int>> pages;
        for (const auto &run : runs) {
            if (!pages.empty() && run.first - pages.back().second < 80 &&
                hueDistance(hueAt(hues, pages.back().first), hueAt(hues, run.first)) < 30)
                pages.back().second = run.second;
            else
                pages.push_back(run);
        }
        return pages;
    }

    // The blocks on the screen that look like page thumbnails: one hue, filled, of a portrait
    // shape, between minHeight and maxHeight pixels tall.
    int thumbnails(int minHeight, int maxHeight)
    {
        constexpr int Step = 3; // every third pixel: a thumbnail is still dozens of samples wide
        XImage *img = XGetImage(m_display, m_root, 0, 0, width, height, AllPlanes, ZPixmap);
        const int w = width / Step, h = height / Step;
        std::vector<Hsv> c(static_cast<size_t>(w * h));
        std::vector<char> coloured(c.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(img, x * Step, y * Step);
                const size_t i = static_cast<size_t>(y * w + x);
                c[i] = hsvOf((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
                coloured[i] = c[i].s > 0.3 && c[i].v > 0.3;
            }
        XDestroyImage(img);
        std::vector<char> seen(c.size());
        std::vector<int> stack;
        int found = 0;
        for (int start = 0; start < w * h; ++start) {
            if (!coloured[size_t(start)] || seen[size_t(start)])
                continue;
            int left = w, right = -1, top = h, bottom = -1, area = 0;
            stack.assign(1, start);
            seen[size_t(start)] = 1;
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int x = i % w, y = i / w;
                ++area;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                for (const int j : {i - 1, i + 1, i - w, i + w}) {
                    if (j < 0 || j >= w * h || (j == i - 1 && x == 0) || (j == i + 1 && x == w - 1))
                        continue;
                    if (coloured[size_t(j)] && !seen[size_t(j)] && hueDistance(c[size_t(i)].h, c[size_t(j)].h) < 25) {
                        seen[size_t(j)] = 1;
                        stack.push_back(j);
                    }
                }
            }
            const int bw = (right - left + 1) * Step, bh = (bottom - top + 1) * Step;
            const double fill = double(area) / double((right - left + 1) * (bottom - top + 1));
            if (bh >= minHeight && bh <= maxHeight && bh > bw && bh < 2 * bw && fill > 0.6)
                ++found;
        }
        return found;
    }

    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
        XFlush(m_display);
    }

    int width = 0, height = 0;

private:
    Display *m_display = nullptr;
    Window m_root = 0;
};

struct Watch
{
    XScreenWatch &screen;
    int y = 0;
    int leftX = -1, rightX = -1, rightEdgeX = -1;

    bool shows(int left)
    {
        const Hsv l = screen.patch(leftX, y), r = screen.patch(rightX, y);
        return l.s > 0.2 && r.s > 0.2 && hueDistance(l.h, pageHue(left)) < 12 &&
               hueDistance(r.h, pageHue(left + 1)) < 12;
    }

    // Waits until the spread starting at `left` shows; the time taken, or -1 after the limit.
    double waitFor(int left, Clock::time_point since, double limitMs = 10000)
    {
        while (msSince(since) < limitMs) {
            if (shows(left))
                return msSince(since);
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        return -1;
    }
};

// The processor time the program's main thread has used, in ms (kernel ticks of 10 ms).
double mainThreadCpuMs(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (fields.size() < 13)
        return -1;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long peakRssKiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    int sep = 1;
    while (sep < argc && std::strcmp(argv[sep], "--") != 0)
        ++sep;
    if ((sep != 4 && sep != 5) || sep + 1 >= argc) {
        std::fprintf(stderr, "Usage: turn_watch PAGES FIRST_LEFT TURNS [first-frame|overview] -- COMMAND [ARGS...]\n");
        return 2;
    }
    const int pages = std::atoi(argv[1]), firstLeft = std::atoi(argv[2]), turns = std::atoi(argv[3]);
    const bool firstFrame = sep == 5 && std::strcmp(argv[4], "first-frame") == 0;
    const bool overview = sep == 5 && std::strcmp(argv[4], "overview") == 0;
    XScreenWatch screen;
    // Half-way down, below the page numbers and above the line under them.
    Watch watch{screen, screen.height * 52 / 100};

    const auto launched = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[sep + 1], argv + sep + 1);
        _exit(127);
    }
    // Launch: until a row across the screen shows two pages in the first spread's colours.
    double launch = -1;
    while (msSince(launched) < 20000) {
        const auto runs = screen.pageRuns(watch.y, screen.width / 8);
        if (runs.size() >= 2) {
            watch.leftX = (runs[0].first + runs[0].second) / 2;
            watch.rightX = (runs[1].first + runs[1].second) / 2;
            watch.rightEdgeX = runs[1].second - 6; // inside the strip the first frame uncovers
            if (watch.shows(firstLeft)) {
                launch = msSince(launched);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (launch < 0) {
        std::fprintf(stderr, "turn_watch: the first spread never showed\n");
        kill(child, SIGTERM);
        return 1;
    }
    // The viewer settles, as a reader would wait.
    const char *settle = std::getenv("TURN_WATCH_SETTLE_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(settle ? std::atoi(settle) : 500));

    if (overview) {
        // Thumbnails up to a third of the screen's height; the spread's pages are taller.
        const int minHeight = 40, maxHeight = screen.height / 3;
        const int before = screen.thumbnails(minHeight, maxHeight);
        const auto sent = Clock::now();
        screen.key(XK_g);
        int count = before;
        double last = -1;
        auto changed = Clock::now();
        while (msSince(sent) < 30000 && (last < 0 || msSince(changed) < 2000)) {
            const int now = screen.thumbnails(minHeight, maxHeight);
            if (now != count) {
                count = now;
                last = msSince(sent);
                changed = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        const long rss = peakRssKiB(child);
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        if (last < 0 || count <= before) {
            std::fprintf(stderr, "turn_watch: no thumbnails showed\n");
            return 1;
        }
        std::printf("overview_first_screen=%.1f thumbnails=%d rss=%ld\n", last, count - before, rss);
        return 0;
    }

    if (firstFrame) {
        // With a wipe: the first frame uncovers the new right page at the outer edge of the right page.
        std::vector<double> firsts;
        for (int left = firstLeft; firsts.size() < size_t(turns) && left + 3 < pages; left += 2) {
            const auto sent = Clock::now();
            screen.key(XK_Right);
            double t = -1;
            while (msSince(sent) < 10000) {
                const Hsv edge = screen.patch(watch.rightEdgeX, watch.y, 3);
                if (edge.s > 0.2 && hueDistance(edge.h, pageHue(left + 3)) < 12) {
                    t = msSince(sent);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            }
            if (t < 0 || watch.waitFor(left + 2, sent) < 0) {
                std::fprintf(stderr, "turn_watch: the wipe to spread %d never showed\n", left + 2);
                kill(child, SIGTERM);
                return 1;
            }
            firsts.push_back(t);
            if (std::getenv("TURN_WATCH_VERBOSE"))
                std::fprintf(stderr, "first frame %.1f ms (edge x %d)\n", t, watch.rightEdgeX);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        std::sort(firsts.begin(), firsts.end());
        std::printf("first_frame_median=%.1f first_frame_worst=%.1f turns=%zu\n", firsts[firsts.size() / 2],
                    firsts.back(), firsts.size());
        return 0;
    }

    // Single turns: forward through half the book, then back again (Left), a pause after each.
    std::vector<double> times;
    int left = firstLeft;
    const double cpuBefore = mainThreadCpuMs(child);
    for (int i = 0; i < turns; ++i) {
        const bool forward = i < (turns + 1) / 2;
        if (forward ? left + 3 >= pages : left - 2 < firstLeft)
            continue;
        const auto sent = Clock::now();
        screen.key(forward ? XK_Right : XK_Left);
        left += forward ? 2 : -2;
        const double t = watch.waitFor(left, sent);
        if (t < 0) {
            std::fprintf(stderr, "turn_watch: spread %d never showed\n", left);
            kill(child, SIGTERM);
            return 1;
        }
        times.push_back(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const double cpuPerTurn = times.empty() ? -1 : (mainThreadCpuMs(child) - cpuBefore) / double(times.size());
    // Fast flipping: ten keys 100 ms apart; how long after the last one the spread asked for shows.
    double flip = -1;
    if (left + 2 * 10 + 1 < pages) {
        Clock::time_point last;
        for (int k = 0; k < 10; ++k) {
            if (k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            last = Clock::now();
            screen.key(XK_Right);
        }
        left += 20;
        flip = watch.waitFor(left, last);
    }
    const long rss = peakRssKiB(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? -1 : sorted[sorted.size() / 2];
    const double worst = sorted.empty() ? -1 : sorted.back();
    const double q1 = sorted.empty() ? -1 : sorted[sorted.size() / 4];
    const double q3 = sorted.empty() ? -1 : sorted[sorted.size() * 3 / 4];
    std::printf("launch=%.1f turn_median=%.1f turn_q1=%.1f turn_q3=%.1f turn_worst=%.1f turns=%zu turn_cpu=%.1f "
                "flip=%.1f rss=%ld\n",
                launch, median, q1, q3, worst, times.size(), cpuPerTurn, flip, rss);
    return 0;
}
