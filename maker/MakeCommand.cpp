// yb make: sources to the three packages, written into a private folder beside OUTDIR and moved
// into place only when all three are whole.
#include "Maker.h"
#include "MakerSettings.h"
#include "Messages.h"
#include "PackageFormat.h"
#include "PackageWriter.h"
#include "PageMaker.h"
#include "WorkFolder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yb::maker {

const char *const UsageMake =
    "Usage: yb make SOURCE... OUTDIR [--front N] [--dpi N] [--quality N] [--background RRGGBB]\n"
    "                [--max-side N] [--threads N] [--force] [--quiet] [--index]\n"
    "Makes YearbookA.yb (pages 513 x 744), YearbookB.yb (400 x 576) and Yearbook.yb (full size) in OUTDIR\n"
    "from the SOURCEs in order: a PDF (every page), a folder of pictures (JPEG, PNG, TIFF, HEIF, WebP;\n"
    "names in natural order, P2 before P10) or single pictures.\n"
    "  --front N       the first N pages are numbered before page 1 (-N+1 ... 0)\n"
    "  --dpi N         a PDF page's full size (default 300); pictures keep their own size\n"
    "  --max-side N    the full-size page's longer side at most (default 6000)\n"
    "  --quality N     JPEG quality (default 90)\n"
    "  --background C  the colour around a page that does not fill its shape (default ffffff)\n"
    "  --threads N     pages made at once (default: one per core)\n"
    "  --force         replace packages OUTDIR already holds\n"
    "  --quiet         no progress\n"
    "  --index         read the words of the full-size pages into an index beside Yearbook.yb (yb index)\n"
    "Settings: [make] dpi, maxSide, maxMegapixels (a larger picture or PDF page is refused, default\n"
    "200), quality, background, threads in $YB_MAKER_SETTINGS or ~/.config/yearbook-viewer/yb.ini;\n"
    "the options override them. Nothing is written when a source can't be used, or on Ctrl+C.\n";

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitInterrupted = 130;
const char *const TempMark = ".yb-make-";

std::atomic_bool g_interrupted{false};
static_assert(std::atomic_bool::is_always_lock_free);

void onSignal(int)
{
    g_interrupted = true;
}

void printErr(const std::string &text)
{
    std::cerr << "yb: " << text << '\n';
}

void printProblem(const Report &problem)
{
    printErr(english(problem));
}

// Progress on stderr: one line redrawn on a terminal, plain lines (at most one a second) otherwise.
class ProgressLine
{
public:
    ProgressLine(std::size_t total, bool quiet) : m_total(total), m_quiet(quiet), m_tty(::isatty(STDERR_FILENO)) {}
    void show(std::size_t done)
    {
        if (m_quiet)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!m_tty && done != m_total && now - m_lastLine < std::chrono::seconds(1))
            return;
        m_lastLine = now;
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        const double rate = seconds > 0 ? double(done) / seconds : 0.0;
        char line[160];
        if (rate > 0 && done < m_total)
            std::snprintf(line, sizeof line, "page %zu of %zu, %.1f pages/s, %.0f s left", done, m_total, rate,
                          double(m_total - done) / rate);
        else
            std::snprintf(line, sizeof line, "page %zu of %zu, %.1f pages/s", done, m_total, rate);
        std::cerr << (m_tty ? "\r\033[K" : "") << line << (m_tty ? "" : "\n") << std::flush;
        m_open = m_tty;
    }
    void say(const std::string &text)
    {
        if (m_open)
            std::cerr << "\r\033[K";
        m_open = false;
        printErr(text);
    }
    void end()
    {
        if (m_open)
            std::cerr << '\n';
        m_open = false;
    }

private:
    std::size_t m_total;
    bool m_quiet, m_tty, m_open = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now(), m_lastLine{};
};

struct Options
{
    std::vector<std::string> sources;
    std::string outdir;
    long long front = 0;
    bool force = false, quiet = false, index = false;
};

bool parseArgs(const std::vector<std::string> &args, Options &o, MakeSettings &s)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto value = [&](long long low, long long high, long long &out) {
            if (i + 1 >= args.size() || !parseBounded(args[i + 1], low, high, out)) {
                printErr(a + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
                return false;
            }
            ++i;
            return true;
        };
        long long v = 0;
        if (a == "--force")
            o.force = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--index")
            o.index = true;
        else if (a == "--front") {
            if (!value(0, 1'000'000, o.front))
                return false;
        } else if (a == "--dpi" || a == "--quality" || a == "--max-side" || a == "--threads") {
            const long long low = a == "--dpi" ? 30 : a == "--max-side" ? 256 : 1;
            const long long high = a == "--dpi" ? 1200 : a == "--max-side" ? 30000 : a == "--quality" ? 100 : 256;
            if (!value(low, high, v))
                return false;
            (a == "--dpi" ? s.dpi : a == "--quality" ? s.quality : a == "--max-side" ? s.maxSide : s.threads) = int(v);
        } else if (a == "--background") {
            if (i + 1 >= args.size() || !parseColour(args[i + 1], s.background)) {
                printErr("--background takes a colour as RRGGBB");
                return false;
            }
            ++i;
        } else if (a.starts_with("--")) {
            printProblem(msg::unknownOption(a, "make"));
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 2) {
        printProblem(msg::wrongArguments("make", "SOURCE... OUTDIR [--front N] [--force] ...", {"SOURCE...", "OUTDIR"},
                                         positional));
        return false;
    }
    o.outdir = positional.back();
    positional.pop_back();
    o.sources = std::move(positional);
    return true;
}

mode_t usualMode(mode_t full)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return full & ~mask;
}

} // namespace

int runMake(const std::vector<std::string> &args, const char *argv0, const Indexer &index)
{
    MakeSettings settings;
    std::string problem;
    if (!loadMakeSettings(makerSettingsPath(), settings, problem)) {
        printErr(problem + "; nothing was written");
        return ExitFailure;
    }
    Options o;
    if (!parseArgs(args, o, settings))
        return ExitFailure;
    if (o.index && !index) {
        printErr("--index needs the search tools, which this yb was built without; nothing was written");
        return ExitFailure;
    }

    const fs::path outdir = fs::absolute(fs::path(o.outdir)).lexically_normal();
    const fs::path target = outdir.has_filename() ? outdir : outdir.parent_path();
    std::error_code ec;
    const bool outExists = fs::exists(fs::symlink_status(target, ec));
    if (outExists && !fs::is_directory(target, ec)) {
        printErr(msg::shownName(o.outdir) + " is there and is not a folder; nothing was written");
        return ExitFailure;
    }
    const char *const packages[] = {WideShape.package, SmallShape.package, FullPackage};
    if (outExists && !o.force) {
        for (const char *name : packages)
            if (fs::exists(fs::symlink_status(target / name, ec))) {
                printErr(msg::shownName((target / name).string()) +
                         " is there already; --force replaces it. Nothing was written");
                return ExitFailure;
            }
    }
    if (!startVips(argv0)) {
        printErr("libvips could not start");
        return ExitFailure;
    }

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);

    std::vector<PageRef> pages;
    if (!listPages(o.sources, settings, pages, printErr)) {
        printErr("nothing was written");
        return ExitFailure;
    }
    if (o.front > 0 && std::size_t(o.front) >= pages.size()) {
        printErr("--front " + std::to_string(o.front) + " needs more than " + std::to_string(o.front) +
                 " pages; the sources give " + std::to_string(pages.size()) + ". Nothing was written");
        return ExitFailure;
    }
    if (pages.size() > std::size_t(MaxFormatPages)) {
        printErr("the sources give more pages than a package holds; nothing was written");
        return ExitFailure;
    }

    // A private folder beside OUTDIR: the renames into place never cross file systems.
    const fs::path parent = target.parent_path();
    WorkFolder workFolder;
    if (!workFolder.create(parent, target.filename().string(), TempMark, problem)) {
        printErr("can't create a folder in " + msg::shownName(parent.string()) + ": " + problem +
                 "; nothing was written");
        return ExitFailure;
    }
    const fs::path work = workFolder.path();
    const fs::path folders[] = {work / "wide", work / "small", work / "full"};
    for (const auto &f : folders)
        fs::create_directory(f, ec);
    const fs::path out = work / "out";
    fs::create_directory(out, ec);
    const std::vector<std::string> names = entryNames(pages.size(), std::size_t(o.front));

    ProgressLine line(pages.size(), o.quiet);
    const bool made = renderAll(
        pages, settings, [&](std::size_t i, int size) { return (folders[size] / names[i]).string(); }, g_interrupted,
        [&](std::size_t done) { line.show(done); }, [&](const std::string &t) { line.say(t); });
    line.end();
    if (g_interrupted) {
        printErr("interrupted; nothing was written");
        return ExitInterrupted;
    }
    if (!made) {
        printErr("nothing was written");
        return ExitFailure;
    }

    const WriteProgress stillWanted = [](std::int32_t, std::int32_t, const std::string &) { return !g_interrupted; };
    for (int i = 0; i < 3; ++i) {
        const WriteResult r =
            writePackage(folders[i].string(), names, (out / packages[i]).string(), printProblem, stillWanted);
        if (r.status != WriteStatus::Written) {
            printErr(g_interrupted ? "interrupted; nothing was written" : "nothing was written");
            return g_interrupted ? ExitInterrupted : ExitFailure;
        }
        fs::remove_all(folders[i], ec);
        ::chmod((out / packages[i]).c_str(), usualMode(0666));
    }
    if (g_interrupted) {
        printErr("interrupted; nothing was written");
        return ExitInterrupted;
    }
    // A new OUTDIR appears whole in one rename; into an existing one each package is renamed in.
    if (!outExists) {
        ::chmod(out.c_str(), usualMode(0777));
        if (::rename(out.c_str(), target.c_str()) != 0) {
            printErr("can't create " + msg::shownName(o.outdir) + ": " + systemReason(errno) + "; nothing was written");
            return ExitFailure;
        }
    } else {
        for (const char *name : packages) {
            const fs::path to = target / name;
            const int rc = o.force
                               ? ::rename((out / name).c_str(), to.c_str())
                               : ::renameat2(AT_FDCWD, (out / name).c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
            if (rc != 0) {
                printErr("can't write " + msg::shownName(to.string()) + ": " + systemReason(errno));
                return ExitFailure;
            }
        }
    }
    if (o.index && index((target / FullPackage).string()) != ExitOk) {
        printErr("the packages are made, but their index is not");
        return ExitFailure;
    }
    if (!o.quiet)
        std::cout << pages.size() << " pages, first page " << (o.front > 0 ? 1 - o.front : 1) << ": "
                  << msg::shownName((target / WideShape.package).string()) << ", " << SmallShape.package << ", "
                  << FullPackage << '\n';
    std::cout.flush();
    return std::cout ? ExitOk : ExitFailure;
}

} // namespace yb::maker
