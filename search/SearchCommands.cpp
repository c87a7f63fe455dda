/*
 * Carries out the yb commands index, search and names, which all work from the word index kept
 * beside a package. Each parses its arguments into an Options, turns that into indexer settings,
 * then has indexBeside connect the handlers, open, start and wait before anything is read from the
 * indexer. Search and names first check that the package opens, and go on without a whole result
 * as long as every page is done; index demands a whole one. Results go to standard output, while
 * progress and problems go to standard error, so the output can be piped.
 */
#include "search/SearchCommands.h"

#include "core/Messages.h"
#include "package/PackageReader.h"
#include "search/BookIndexer.h"
#include "search/PageOcr.h"
#include "search/PeopleIndex.h"
#include "search/TextKey.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace yb {

namespace {

// Also the success status of index, which has no hits to speak of.
constexpr int ExitHits = 0;
constexpr int ExitFailure = 1;
// Kept apart from ExitFailure so that a script can tell an empty answer from a run that went
// wrong.
constexpr int ExitNoHits = 3;
constexpr int MaxJobs = 256;

void printErr(const std::string &text)
{
    std::cerr << "yb: " << text << '\n';
}

void printProblem(const Report &problem)
{
    printErr(english(problem));
}

struct Options
{
    // The package comes first; for search, the words of the query follow it.
    std::vector<std::string> positional;
    std::string languages = DefaultOcrLanguages;
    // Set even when the value typed equals the default, which languages alone could not show.
    bool languagesGiven = false;
    // 0 means not given: parseOptions accepts only 1 to MaxJobs, so it cannot be typed.
    int jobs = 0;
    bool quiet = false;
};

// Prints the reason itself before returning false, so callers just return ExitFailure; o may be
// partly filled by then. Options and positionals may be mixed in any order, and a repeated option
// overrides the earlier one.
bool parseOptions(const std::vector<std::string> &args, Options &o, const char *command)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Must stay ahead of the ++i below, which relies on a next argument being there. That
        // argument is taken as the value whatever it looks like: "--jobs --quiet" is refused as a
        // number of jobs.
        if ((a == "--languages" || a == "--jobs") && i + 1 >= args.size()) {
            printProblem(msg::optionNeedsValue(a, a == "--jobs" ? "N" : "LANGS"));
            return false;
        }
        if (a == "--languages" || a == "--jobs") {
            const std::string &value = args[++i];
            if (a == "--languages") {
                o.languages = value;
                o.languagesGiven = true;
                if (!plausibleLanguages(value)) {
                    printErr("not OCR languages: " + value + " (for example eng+deu)");
                    return false;
                }
            } else {
                // The end pointer has to reach the end of the value: "4x" parses as 4 but stops at
                // the x, so it is refused, as are an empty value and one too large for an int.
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.jobs);
                if (ec != std::errc() || end != value.data() + value.size() || o.jobs < 1 || o.jobs > MaxJobs) {
                    printErr("not a number of jobs: " + value);
                    return false;
                }
            }
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--") {
            // Lets a search word begin with dashes: after "--", even "--quiet" is a word.
            o.positional.insert(o.positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
            break;
        } else if (a.size() > 2 && a.starts_with("--")) {
            printProblem(msg::unknownOption(a, command));
            return false;
        } else {
            // A single dash makes no option, so "-x" ends up here.
            o.positional.push_back(a);
        }
    }
    return true;
}

// Indexes what the index beside the package lacks, with progress on standard error. True when
// every page is indexed and the index is saved.
bool indexBeside(BookIndexer &indexer, bool quiet)
{
    // Keeps lines whole when handlers run on different threads. The handlers refer to this and
    // other locals here, so the indexer must have stopped signalling before the function returns.
    std::mutex printing;
    // Direct connections run the handler at once in the emitting thread. Queued ones would need an
    // event loop, and this thread is blocked in wait().
    QObject::connect(
        &indexer, &BookIndexer::progress, &indexer,
        [&](int done, int total) {
            if (quiet)
                return;
            std::lock_guard lock(printing);
            std::cerr << "yb: indexed " << done << " of " << total << " pages\n";
        },
        Qt::DirectConnection);
    QObject::connect(
        &indexer, &BookIndexer::problem, &indexer,
        [&](const IndexProblem &p) {
            // Not subject to quiet, which silences progress only.
            std::lock_guard lock(printing);
            printErr(describe(p));
        },
        Qt::DirectConnection);
    // If finished never arrives, ended stays false and the page counts decide instead: 12 of 12
    // pages done then passes as complete.
    bool ended = false, complete = false, pageFailed = false;
    QObject::connect(
        &indexer, &BookIndexer::finished, &indexer,
        [&](bool whole) {
            ended = true;
            complete = whole;
        },
        Qt::DirectConnection);
    // Comes after the connections so that a signal sent while opening is not missed.
    if (!indexer.open())
        return false;
    indexer.start();
    indexer.wait();
    // One unreadable page makes the result false, even if finished reported a whole run.
    for (const IndexProblem &p : indexer.problems())
        pageFailed = pageFailed || p.note == IndexNote::PageUnreadable;
    // A page OCR could not read is kept as such (not read again), but the run is no success.
    return (ended ? complete : indexer.pagesDone() == indexer.pageCount()) && !pageFailed;
}

IndexerSettings settingsFrom(const Options &o)
{
    IndexerSettings s;
    s.languages = o.languages;
    s.workers = o.jobs;
    s.idlePriority = false; // asked for: runs at the caller's priority
    s.autoIndexPages = 0;   // started below, once the handlers are connected
    // The default languages do not set this; only a typed --languages does.
    s.reindexOtherLanguages = o.languagesGiven;
    return s;
}

} // namespace

const char *const UsageIndex =
    "Usage: yb index PACKAGE [--languages LANGS] [--jobs N] [--quiet]\n"
    "Reads the words on every page of PACKAGE with OCR and writes them, with where each stands,\n"
    "to PACKAGE.words beside it, for the viewer's search and 'yb search'. An index there that\n"
    "matches the package is gone on with, not redone. LANGS are Tesseract language names\n"
    "(default eng+deu); N is how many pages are read at once (default: one per core).\n"
    "Progress goes to standard error. Exit status 0 when every page is indexed and saved.\n";

static_assert(MaxHits == 1000 && MaxQueryWords == 16 && MaxQueryBytes == 256, "the usage below says so");
const char *const UsageSearch =
    "Usage: yb search PACKAGE WORDS... [--languages LANGS] [--jobs N] [--quiet]\n"
    "Prints the pages on which every one of WORDS begins a word (case, accents and hyphens\n"
    "aside), one line each: NUMBER, tab, page index (from 0), tab, the line they stand in; at most\n"
    "the first 1000 pages, the first 16 words of a query and its first 256 bytes (said when cut).\n"
    "Then the pages where a word stands only as OCR misread it, a letter or two off (two from 8\n"
    "letters; below 5 only OCR's misreadings of letters such as \u00f8, \u00e6, \u00df), with a fourth\n"
    "column: \u2248.\n"
    "Uses the index beside the package (PACKAGE.words), making it first when it is missing or\n"
    "does not match the package (progress on standard error; see 'yb index').\n"
    "Exit status: 0 pages found, 3 none, 1 failure (also a word found in too many places to search).\n";

// The "two or three" words in the text come from MinNameWords and MaxNameWords, which are not
// checked here and must be changed along with it.
static_assert(MaxPeople == 5000 && MaxPagesPerPerson == 1000, "the usage below says so");
const char *const UsageNames =
    "Usage: yb names PACKAGE [--languages LANGS] [--jobs N] [--quiet]\n"
    "Prints the index of names: the people named on the pages, one a line: the name, tab, the\n"
    "page indexes (from 0) it stands on, separated by commas; by last name. A name is two or three\n"
    "capitalised words together on a line that are not ordinary words of the index's languages;\n"
    "a line on many of the pages (a running header) is left out, and readings of one name that OCR\n"
    "read a letter or two differently are one person. At most 5000 people, 1000 pages each (said\n"
    "when cut). Uses the index beside the package as 'yb search' does (see 'yb index').\n"
    "Exit status: 0 people found, 3 none, 1 failure.\n";

int runIndexCommand(const std::vector<std::string> &args)
{
    Options o;
    if (!parseOptions(args, o, "index"))
        return ExitFailure;
    if (o.positional.size() != 1) {
        printProblem(msg::wrongArguments("index", "PACKAGE [--languages LANGS] [--jobs N] [--quiet]", {"PACKAGE"},
                                         o.positional));
        return ExitFailure;
    }
    BookIndexer indexer(o.positional[0], settingsFrom(o));
    if (!indexBeside(indexer, o.quiet))
        return ExitFailure;
    // The page count is the command's only standard output. The stream is tested after the flush,
    // so a failed write gives ExitFailure.
    std::cout << indexer.pageCount() << '\n';
    std::cout.flush();
    return std::cout ? ExitHits : ExitFailure;
}

int runSearchCommand(const std::vector<std::string> &args)
{
    Options o;
    if (!parseOptions(args, o, "search"))
        return ExitFailure;
    if (o.positional.size() < 2) {
        printProblem(msg::wrongArguments("search", "PACKAGE WORDS... [--languages LANGS] [--jobs N] [--quiet]",
                                         {"PACKAGE", "WORDS..."}, o.positional));
        return ExitFailure;
    }
    const std::string &package = o.positional[0];
    std::string query;
    // Joined by single spaces, so quoting makes no difference: anna "berg holm" and anna berg holm
    // give the same query.
    for (std::size_t i = 1; i < o.positional.size(); ++i)
        query += (i > 1 ? " " : "") + o.positional[i];
    // Tested before the package is opened, so a query of mere punctuation does not set off a long
    // indexing run.
    if (queryKeys(query).empty()) {
        printErr("no letters or digits to search for in: " + query);
        return ExitFailure;
    }
    // Needed later for the first page number, and stops before indexing when the package does not
    // open.
    const OpenInfo info = openYearbook(package, printProblem);
    if (!info.opened)
        return ExitFailure;
    BookIndexer indexer(package, settingsFrom(o));
    // With 40 of 40 pages done the search goes on even if this is false; with 38 of 40 it ends in
    // failure.
    const bool whole = indexBeside(indexer, o.quiet);
    // An index that could not be saved still answers; pages OCR could not read are said above.
    if (indexer.pagesDone() != indexer.pageCount() && !whole)
        return ExitFailure;
    const SearchAnswer answer = indexer.search(query);
    for (const Report &said : reports(answer))
        printProblem(said);
    // Leaves before anything reaches standard output; the reports above have already gone to
    // standard error.
    if (!answer.tooCommon.empty())
        return ExitFailure;
    const std::vector<SearchHit> &hits = answer.hits;
    std::string out;
    // With a first page number of 5, page index 2 prints as 7, tab, 2. The sum is made in 64 bits
    // so that a large first number cannot overflow it.
    for (const SearchHit &hit : hits)
        out += std::to_string(std::int64_t(info.firstPageNumber) + hit.pageIndex) + '\t' +
               std::to_string(hit.pageIndex) + '\t' + hit.line + (hit.similar ? "\t\u2248\n" : "\n");
    std::cout << out;
    std::cout.flush();
    // fflush pushes out what C's stdout may still hold, so a full disk is noticed while the exit
    // status can still tell of it.
    if (!std::cout || std::fflush(stdout) != 0) {
        printErr("can't write to standard output");
        return ExitFailure;
    }
    if (hits.empty()) {
        printProblem({Problem::NoPageHoldsWords, {msg::shownName(query)}});
        return ExitNoHits;
    }
    return ExitHits;
}

int runNamesCommand(const std::vector<std::string> &args)
{
    Options o;
    if (!parseOptions(args, o, "names"))
        return ExitFailure;
    if (o.positional.size() != 1) {
        printProblem(msg::wrongArguments("names", "PACKAGE [--languages LANGS] [--jobs N] [--quiet]", {"PACKAGE"},
                                         o.positional));
        return ExitFailure;
    }
    const std::string &package = o.positional[0];
    // Serves only as a check that the package opens; names prints page indexes, not page numbers.
    const OpenInfo info = openYearbook(package, printProblem);
    if (!info.opened)
        return ExitFailure;
    BookIndexer indexer(package, settingsFrom(o));
    const bool whole = indexBeside(indexer, o.quiet);
    if (indexer.pagesDone() != indexer.pageCount() && !whole)
        return ExitFailure;
    // Worked out afresh on each run from the indexed words, so it has to follow indexBeside.
    const PeopleList list = findPeople(indexer.words());
    // Reports about the list go to standard error and leave the exit status alone.
    for (const Report &said : reports(list))
        printProblem(said);
    std::cout << peopleText(list);
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0) {
        printErr("can't write to standard output");
        return ExitFailure;
    }
    // Tested after the write check, so a failed write is reported as failure even when nobody was
    // found.
    if (list.people.empty()) {
        printProblem({Problem::NoPeopleNamed, {msg::shownName(package)}});
        return ExitNoHits;
    }
    return ExitHits;
}

} // namespace yb
