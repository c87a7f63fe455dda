// yb make: sources to the three packages, written into a private folder beside OUTDIR and moved
// into place only when all three are whole.
#include "core/Messages.h"
#include "maker/LibraryMessages.h"
#include "maker/Maker.h"
#include "maker/MakerSettings.h"
#include "maker/PageMaker.h"
#include "maker/WorkFolder.h"
#include "package/PackageFormat.h"
#include "package/PackageWriter.h"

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
    "  --threads N     pages made at once (default, or 0: one per core)\n"
    "  --force         replace the packages OUTDIR already holds (only those three files)\n"
    "  --quiet         no progress\n"
    "  --index         read the words of the full-size pages into an index beside Yearbook.yb (yb index)\n"
    "Settings: [make] dpi, maxSide, maxMegapixels (a larger picture or PDF page is refused, default\n"
    "200), quality, background, threads in $YB_MAKER_SETTINGS or ~/.config/yearbook-viewer/yb.ini;\n"
    "the options override them. A picture whose decoding would take more than 384 MiB of memory is\n"
    "refused. Nothing is written, and OUTDIR is left as it was, when a source can't be used, the disk\n"
    "is full, or on Ctrl+C.\n";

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

// What the PDF and picture libraries said meanwhile, as lines of ours.
void printLibraryMessages()
{
    for (const std::string &line : takeLibraryMessages())
        printErr(line);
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
            const long long low = a == "--dpi" ? 30 : a == "--max-side" ? 256 : a == "--threads" ? 0 : 1;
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

// What stands under a package's name in OUTDIR, when it is not a package file --force may replace.
std::string notOurs(const fs::path &path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return std::string();
    const char *what = S_ISDIR(st.st_mode) ? "a folder" : S_ISLNK(st.st_mode) ? "a link" : "not a regular file";
    return msg::shownName(path.string()) + " is " + what +
           ", not a package file; --force replaces only the package files yb make writes";
}

// Moves one file to a name, replacing what is there: with RENAME_EXCHANGE the old file comes back
// to `from` (to be put back if a later package fails); where the file system can't exchange, the
// old file is first linked into `from`'s folder under `backup` and the new one renamed over it.
// Without a file at `to`, it must stay absent until the new one is in (RENAME_NOREPLACE, or a link).
int moveIn(const fs::path &from, const fs::path &to, const fs::path &backup, bool replacing)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    if (replacing) {
        if (::link(to.c_str(), backup.c_str()) != 0 || ::rename(from.c_str(), to.c_str()) != 0)
            return errno;
        // The new file is in; should the old one stay under `backup`, putting it back fails and says so.
        ::rename(backup.c_str(), from.c_str());
        return 0;
    }
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Undoes moveIn: the old file (now at `from`) goes back, or the new one leaves.
bool moveBack(const fs::path &from, const fs::path &to, bool replaced)
{
    if (replaced)
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0 ||
               (errno == EINVAL && ::rename(from.c_str(), to.c_str()) == 0);
    return ::rename(to.c_str(), from.c_str()) == 0;
}

struct Placed
{
    int error = 0;        // why a package could not be put in place
    std::string name;     // which
    bool restored = true; // those put in before it went back
};

// Puts the new packages (in `from`) into the existing folder `to` only once all of them are whole:
// each replaces its old file in one step, and when one can't, those already in go back, so OUTDIR
// holds all old or all new packages. The old packages end in `from`.
Placed placePackages(const fs::path &from, const fs::path &to, const char *const (&names)[3])
{
    bool replaced[3] = {};
    Placed result;
    int i = 0;
    for (; i < 3; ++i) {
        const fs::path source = from / names[i], target = to / names[i];
        struct stat st
        {
        };
        replaced[i] = ::lstat(target.c_str(), &st) == 0;
        if (replaced[i] && !S_ISREG(st.st_mode)) {
            result.error = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
            break;
        }
        if ((result.error = moveIn(source, target, from / (std::string(names[i]) + ".old"), replaced[i])) != 0)
            break;
        // What came back must be the old package file: a folder that took its place meanwhile goes back.
        if (replaced[i] && (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
            result.error = EISDIR;
            result.restored = moveBack(source, target, true);
            break;
        }
    }
    if (i == 3)
        return result;
    result.name = (to / names[i]).string();
    for (int j = i - 1; j >= 0; --j)
        result.restored = moveBack(from / names[j], to / names[j], replaced[j]) && result.restored;
    return result;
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
    if (outExists) {
        for (const char *name : packages) {
            const fs::path at = target / name;
            if (!fs::exists(fs::symlink_status(at, ec)))
                continue;
            const std::string foreign = notOurs(at);
            if (!o.force || !foreign.empty()) {
                printErr(!foreign.empty() ? foreign + ". Nothing was changed"
                                          : msg::shownName(at.string()) +
                                                " is there already; --force replaces it. Nothing was written");
                return ExitFailure;
            }
        }
    }
    // What a failure from here on leaves: an OUTDIR that was there is as it was.
    const std::string unchanged = outExists ? "nothing was changed" : "nothing was written";
    catchLibraryMessages();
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
    const bool listed = listPages(o.sources, settings, pages, printErr);
    printLibraryMessages();
    if (!listed) {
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

    // A private folder beside OUTDIR: the renames into place never cross file systems. An OUTDIR
    // that is a file system of its own (a mounted drive) gets it inside instead.
    fs::path home = target.parent_path();
    struct stat outStat
    {
    };
    if (outExists && ::stat(target.c_str(), &outStat) == 0) {
        struct stat parentStat
        {
        };
        if (::stat(home.c_str(), &parentStat) == 0 && parentStat.st_dev != outStat.st_dev)
            home = target;
    }
    WorkFolder workFolder;
    if (!workFolder.create(home, home == target ? std::string("packages") : target.filename().string(), TempMark,
                           problem)) {
        printErr("can't create a folder in " + msg::shownName(home.string()) + ": " + problem + "; " + unchanged);
        return ExitFailure;
    }
    const fs::path work = workFolder.path();
    // A full disk is said once, whichever write found it.
    auto diskFull = [&] {
        printErr("no space left on the device of " + msg::shownName(home.string()) + " for the new packages; " +
                 unchanged);
    };
    const fs::path folders[] = {work / "wide", work / "small", work / "full"};
    for (const auto &f : folders)
        fs::create_directory(f, ec);
    const fs::path out = work / "out";
    fs::create_directory(out, ec);
    const std::vector<std::string> names = entryNames(pages.size(), std::size_t(o.front));

    ProgressLine line(pages.size(), o.quiet);
    RenderFailure failure;
    const bool made = renderAll(
        pages, settings, [&](std::size_t i, int size) { return (folders[size] / names[i]).string(); }, g_interrupted,
        [&](std::size_t done) { line.show(done); }, failure);
    line.end();
    printLibraryMessages();
    if (g_interrupted) {
        printErr("interrupted; " + unchanged);
        return ExitInterrupted;
    }
    if (!made) {
        if (msg::isDiskFull(failure.writeError))
            diskFull();
        else
            printErr(failure.text + "; " + unchanged);
        return ExitFailure;
    }

    const WriteProgress stillWanted = [](std::int32_t, std::int32_t, const std::string &) { return !g_interrupted; };
    bool noSpace = false;
    const MessageSink sink = [&](const Report &problem) {
        if (problem.code == Problem::NoSpaceForPackage || problem.code == Problem::NoSpaceToWrite)
            noSpace = true;
        else
            printProblem(problem);
    };
    for (int i = 0; i < 3; ++i) {
        const WriteResult r = writePackage(folders[i].string(), names, (out / packages[i]).string(), sink, stillWanted);
        if (r.status != WriteStatus::Written) {
            if (noSpace && !g_interrupted)
                diskFull();
            else
                printErr(g_interrupted ? "interrupted; " + unchanged : unchanged);
            return g_interrupted ? ExitInterrupted : ExitFailure;
        }
        fs::remove_all(folders[i], ec);
        ::chmod((out / packages[i]).c_str(), usualMode(0666));
    }
    if (g_interrupted) {
        printErr("interrupted; " + unchanged);
        return ExitInterrupted;
    }
    // A new OUTDIR appears whole in one rename; into an existing one the three packages go together.
    if (!outExists) {
        ::chmod(out.c_str(), usualMode(0777));
        if (::renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0 &&
            (errno != EINVAL || ::rename(out.c_str(), target.c_str()) != 0)) {
            printErr("can't create " + msg::shownName(o.outdir) + ": " + systemReason(errno) + "; nothing was written");
            return ExitFailure;
        }
    } else if (const Placed placed = placePackages(out, target, packages); placed.error != 0) {
        const std::string why = placed.error == EISDIR   ? std::string("a folder took its name")
                                : placed.error == EEXIST ? std::string("something else took its name")
                                                         : systemReason(placed.error);
        printErr("can't put " + msg::shownName(placed.name) + " in place: " + why +
                 (placed.restored ? "; nothing was changed"
                                  : "; the packages put in before it could not all be put back: " +
                                        msg::shownName(o.outdir) + " holds old and new packages"));
        return ExitFailure;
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
