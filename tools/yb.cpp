// yb: the yearbook package without a window. Same reader and writer as the viewer.
#include "core/Messages.h"
#include "core/PartFile.h"
#include "maker/Maker.h"
#include "package/PackageFormat.h"
#include "package/PackageReader.h"
#include "package/PackageWriter.h"
#include "search/SearchCommands.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// These three values are what the shell sees from the commands in this file, and UsageMain
// documents them, so changing one changes what scripts rely on.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitOutOfRange = 2;
// Has the same number that UsageMain gives to a search without a match, so it must not leave the
// process: cmdExtract turns it into ExitFailure.
constexpr int Damaged = 3; // internal: a page written only in part; exits as a failure

const char *const UsageMain = "Usage: yb COMMAND ARGS...\n"
                              "Reads and writes yearbook packages (.yb).\n\n"
                              "Commands:\n"
                              "  pack FOLDER OUTPUT [--all-files]   write a package from the pictures of FOLDER\n"
                              "  info PACKAGE                       list the pages of a package\n"
                              "  extract PACKAGE INDEX OUTPUT       write one page's bytes to OUTPUT\n"
                              "  unpack PACKAGE FOLDER [--max-pages N]  write every page as a file into FOLDER\n"
                              "  make SOURCE... OUTDIR              make the three packages from PDFs and pictures\n"
                              "  publish OUTDIR WEBROOT --id N ...  put a made book on the web server and in the catalogue\n"
                              "  index PACKAGE                      read the pages' words (OCR) into PACKAGE.words\n"
                              "  search PACKAGE WORDS...            list the pages those words stand on\n"
                              "  names PACKAGE                      list the people named on the pages, with their pages\n\n"
                              "Exit status: 0 success, 2 page index out of range, 3 search found no page or names\n"
                              "no person, 1 any other failure\n"
                              "(a damaged package included: what it holds is still listed or written).\n"
                              "'yb COMMAND --help' explains one command.\n";

// The mask and the name rules are spelled out here by hand, while cmdPack takes them from
// yb::PictureMask and yb::excludedNames. A change there needs the same change in this text.
const char *const UsagePack =
    "Usage: yb pack FOLDER OUTPUT [--all-files]\n"
    "Writes the package OUTPUT from the pictures in FOLDER, exactly as the packaging window does:\n"
    "names sorted as text ignoring case, only ordinary files matching the picture mask\n"
    "(*.bmp;*.dib;*.gif;*.jpg;*.jpeg;*.ico;*.cur;*.wmf;*.emf), names containing \"s.\" or \"S.\" left out,\n"
    "page kinds from the first letter (A front matter, P pages, Z back matter).\n"
    "--all-files takes every file (*.*) instead of the picture mask.\n"
    "An existing OUTPUT is replaced only when the new package is complete. Prints the page count.\n"
    "The package is written as OUTPUT.part-PID-N first; it is removed when the run fails or is\n"
    "interrupted (SIGINT, SIGTERM, SIGHUP), and a later run removes those of runs that were killed.\n";

const char *const UsageInfo = "Usage: yb info PACKAGE\n"
                              "First line: pages N first F (page count and the number of the first page).\n"
                              "Then one line per page: INDEX NUMBER KIND SIZE OFFSET.\n";

const char *const UsageExtract = "Usage: yb extract PACKAGE INDEX OUTPUT\n"
                                 "Writes the exact bytes of page INDEX (counted from 0) to OUTPUT ('-' for\n"
                                 "standard output).\n"
                                 "Exit status 2 when INDEX is not a page of the package.\n";

// The default bound is written as a number here, while cmdUnpack starts from yb::DefaultMaxPages;
// the two have to be kept equal. NNNN is the least width: a package of 10000 pages or more gets
// longer numbers.
const char *const UsageUnpack =
    "Usage: yb unpack PACKAGE FOLDER [--max-pages N]\n"
    "Writes every page into FOLDER (created if missing) as KNNNN.jpg: K is the page's kind\n"
    "(A front matter, P pages, Z back matter, X anything else) and NNNN its index, so the names\n"
    "sort in page order and 'yb pack' of the folder gives the same pages and kinds back.\n"
    "Each page is written beside its name and renamed when whole, so no page is ever cut short.\n"
    "A package of more than 100000 pages is refused, as the viewer refuses it; --max-pages N\n"
    "raises that bound.\n";

using yb::msg::shownName;

void printErr(const std::string &text)
{
    // Messages go to standard error, so standard output holds only results: the page count, the
    // listing or the bytes of an extracted page.
    std::cerr << "yb: " << text << '\n';
}

// The package library's problems, in the English of its table.
void printProblem(const yb::Report &problem)
{
    // Handed as the callback to openYearbook, writePackage and fetchPage, so their reports carry
    // the same "yb: " prefix as the tool's own messages.
    printErr(yb::english(problem));
}

// Looks at every argument, not just the first, so "yb pack in out.yb --help" explains the command
// and writes nothing.
bool wantsHelp(const std::vector<std::string> &args)
{
    for (const auto &a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

// Standard output is checked once at the end: a full disk is an error, not a success.
int finishOutput()
{
    // The C++ stream is emptied first, because its bytes may pass through C's stdout, which is
    // flushed and checked next. ferror also catches a write that failed earlier.
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // errno can be 0 when the stream broke at an earlier write; EIO then stands in so that the
        // message still has a reason.
        printErr(std::string("can't write to standard output: ") + yb::systemReason(errno ? errno : EIO));
        return ExitFailure;
    }
    return ExitOk;
}

// A usage error says what is missing or too many, with the command's arguments; --help gives the rest.
int usageError(const std::string &command, const std::string &synopsis, const std::vector<std::string> &names,
               const std::vector<std::string> &given)
{
    printProblem(yb::msg::wrongArguments(command, synopsis, names, given));
    return ExitFailure;
}

// An argument that looks like an option but is none of the command's.
bool unknownOption(const std::string &arg, const char *command)
{
    // A negative number (a page index) is an argument; "-" alone is standard output.
    if (arg.size() < 2 || arg[0] != '-' || !(arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1]))))
        return false;
    // True means the problem has already been printed, so callers just return ExitFailure. "--"
    // and "-x" end up here, while "-" and "-5" have passed as arguments. The cast above matters
    // because isalpha is undefined for negative char values.
    printProblem(yb::msg::unknownOption(arg, command));
    return true;
}

// Accepts a decimal number only when it fills the whole text and fits 32 bits: "12" gives 12,
// while "", "12x", "+5" and "99999999999" fail. "-1" does parse, so the range is left to the
// caller. After a failure value is not to be used, since "12x" has already stored 12.
bool parseIndex(const std::string &text, std::int32_t &value)
{
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// The letters returned here must stay in step with the "AXPZ" set in isPageName. An unknown kind
// becomes X instead of an error, so its page can still be unpacked.
char kindLetter(std::uint8_t kind)
{
    switch (kind) {
    case yb::KindFrontMatter: return 'A';
    case yb::KindPage: return 'P';
    case yb::KindBack: return 'Z';
    default: return 'X';
    }
}

int cmdPack(const std::vector<std::string> &args)
{
    std::vector<std::string> positional;
    bool allFiles = false;
    // Options may stand before, between or after the two names, so everything that is not an
    // option is gathered in order and counted afterwards.
    for (const auto &a : args) {
        if (a == "--all-files")
            allFiles = true;
        else if (unknownOption(a, "pack"))
            return ExitFailure;
        else
            positional.push_back(a);
    }
    if (positional.size() != 2)
        return usageError("pack", "FOLDER OUTPUT [--all-files]", {"FOLDER", "OUTPUT"}, positional);
    // Comes before writePackage creates its part file, so that a signal during the write finds the
    // clean-up in place.
    yb::removePartFileOnSignals();
    const std::string &folder = positional[0];
    std::error_code ec;
    // The error_code overload does not throw: a path that can't be examined is reported as not
    // being a folder.
    if (!std::filesystem::is_directory(folder, ec)) {
        printErr("not a folder: " + shownName(folder));
        return ExitFailure;
    }
    const auto names = yb::listPictures(folder, allFiles ? yb::AllFilesMask : yb::PictureMask);
    // Computed only for the notice below. The full list, left-out names included, is what goes to
    // writePackage, which applies the name rule itself.
    const auto excluded = yb::excludedNames(names);
    if (!excluded.empty()) {
        std::string list;
        for (const auto &n : excluded)
            list += (list.empty() ? "" : ", ") + shownName(n);
        // A notice, not a failure: it goes to standard error and packing carries on.
        printErr("left out " + std::to_string(excluded.size()) +
                 " file(s) whose names contain \"s.\" or \"S.\": " + list);
    }
    if (names.empty()) {
        printProblem(yb::msg::noPicture());
        return ExitFailure;
    }
    // Problems are printed through the callback during the call, so a status other than Written
    // needs no further message here.
    const auto result = yb::writePackage(folder, names, positional[1], printProblem);
    if (result.status != yb::WriteStatus::Written)
        return ExitFailure;
    // The writer's own count, which can be smaller than names.size() because of the names left
    // out.
    std::cout << result.pageCount << '\n';
    return finishOutput();
}

int cmdInfo(const std::vector<std::string> &args)
{
    for (const auto &a : args)
        if (unknownOption(a, "info"))
            return ExitFailure;
    if (args.size() != 1)
        return usageError("info", "PACKAGE", {"PACKAGE"}, args);
    // A damaged package can still count as opened; its problem is printed here and
    // firstDamagedPage is 0 or more, which settles the exit status at the end.
    const auto info = yb::openYearbook(args[0], printProblem);
    if (!info.opened)
        return ExitFailure;
    std::string out =
        "pages " + std::to_string(info.pageCount) + " first " + std::to_string(info.firstPageNumber) + "\n";
    yb::forEachPage(args[0], [&](const yb::PageEntry &e) {
        // The sum is made in 64 bits, because the first page number comes from the package:
        // 2147483647 plus index 1 gives 2147483648, which 32 bits would overflow.
        out += std::to_string(e.index) + ' ' + std::to_string(std::int64_t(info.firstPageNumber) + e.index) + ' ' +
               std::to_string(e.kind) + ' ' + std::to_string(e.size) + ' ' + std::to_string(e.offset) + '\n';
        // The text is passed on whenever it exceeds 65536 characters, so a long package does not
        // build up its whole listing in memory.
        if (out.size() > (1 << 16)) {
            std::cout << out;
            out.clear();
        }
    });
    std::cout << out;
    // Runs before the damage is considered, so a failed write is reported even when the exit
    // status is a failure anyway.
    const int written = finishOutput();
    // A damaged package is listed, but not as a success.
    return info.firstDamagedPage >= 0 ? ExitFailure : written;
}

// Fetches one page into output; "-" is standard output. A page the file holds only in part is
// written as far as it goes and is a failure.
int fetchTo(const std::string &package, std::int32_t index, const std::string &output, const yb::OutputOpener &open)
{
    // The opener supplies the destination, and output is its name for messages. That is why
    // cmdExtract passes the words "standard output" where there is no path.
    const auto outcome = yb::fetchPage(package, index, open, output, printProblem);
    switch (outcome.result) {
    case yb::FetchResult::Done:
        // Done alone does not mean a whole page: complete is false when the package ends before
        // the page does.
        if (!outcome.complete) {
            printErr(shownName(package) + " is damaged: page index " + std::to_string(index) +
                     " runs past the end of the file; " + shownName(output) + " holds only the bytes that are there");
            return Damaged;
        }
        return ExitOk;
    case yb::FetchResult::OutOfRange:
        printErr("page " + std::to_string(index) + " is not in the package (" + std::to_string(outcome.pageCount) +
                 " pages)");
        return ExitOutOfRange;
    default: return ExitFailure;
    }
}

int cmdExtract(const std::vector<std::string> &args)
{
    // A negative index and the "-" for standard output get through this check; "-1" is then judged
    // as an index by parseIndex and fetchTo.
    for (const auto &a : args)
        if (unknownOption(a, "extract"))
            return ExitFailure;
    if (args.size() != 3)
        return usageError("extract", "PACKAGE INDEX OUTPUT", {"PACKAGE", "INDEX", "OUTPUT"}, args);
    std::int32_t index = 0;
    if (!parseIndex(args[1], index)) {
        printErr("not a page index: " + shownName(args[1]));
        return ExitFailure;
    }
    const std::string &output = args[2];
    // Only the bare "-" has this meaning; a file of that name can still be reached as "./-".
    if (output == "-") {
        // The page is written straight to the descriptor, past the stream's buffer, so anything
        // buffered has to go out first to keep the order.
        std::cout.flush();
        // RawFile gets a duplicate of the descriptor, so closing it leaves the process's own
        // standard output open.
        const int rc =
            fetchTo(args[0], index, "standard output", [](std::string *) { return yb::RawFile(::dup(STDOUT_FILENO)); });
        return rc == Damaged ? ExitFailure : rc;
    }
    // An opener is passed instead of an open file, so an existing OUTPUT is truncated only once
    // fetchPage asks for it.
    const int rc =
        fetchTo(args[0], index, output, [&](std::string *why) { return yb::RawFile::createOrTruncate(output, why); });
    return rc == Damaged ? ExitFailure : rc;
}

// Recognises the names cmdUnpack gives: a kind letter, one or more digits and ".jpg". For
// "P0012.jpg", of 9 characters, the middle is substr(1, 4), "0012". "P.jpg" has only 5 characters
// and fails the length test, which also keeps the later substr calls in range.
bool isPageName(std::string_view name)
{
    return name.size() > 5 && std::string_view("AXPZ").find(name[0]) != std::string_view::npos &&
           name.substr(name.size() - 4) == ".jpg" &&
           name.substr(1, name.size() - 5).find_first_not_of("0123456789") == std::string_view::npos;
}

int cmdUnpack(const std::vector<std::string> &args)
{
    std::vector<std::string> positional;
    std::int32_t maxPages = yb::DefaultMaxPages;
    for (size_t i = 0; i < args.size(); ++i) {
        // The value of --max-pages is consumed by the ++i in the condition below, which runs only
        // after i + 1 has been checked. A missing value, "0", "-3" and "12x" all lead to the same
        // message.
        if (args[i] != "--max-pages") {
            if (unknownOption(args[i], "unpack"))
                return ExitFailure;
            positional.push_back(args[i]);
        } else if (i + 1 >= args.size() || !parseIndex(args[++i], maxPages) || maxPages < 1) {
            printErr("--max-pages takes a number of pages, 1 or more");
            return ExitFailure;
        }
    }
    if (positional.size() != 2)
        return usageError("unpack", "PACKAGE FOLDER [--max-pages N]", {"PACKAGE", "FOLDER"}, positional);
    const std::string &package = positional[0];
    const std::string &folder = positional[1];
    yb::removePartFileOnSignals();
    // Opened before the folder is created, so a package that is refused leaves no empty folder
    // behind.
    const auto info = yb::openYearbook(package, printProblem, maxPages);
    if (!info.opened) {
        if (info.status == yb::OpenStatus::TooManyPages)
            printErr("--max-pages N unpacks a package of up to N pages");
        return ExitFailure;
    }
    std::error_code ec;
    // The result is not tested: an existing folder is fine, and is_directory below decides whether
    // the run can go on.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        printErr("can't create the folder " + shownName(folder) + (ec ? ": " + ec.message() : std::string()));
        return ExitFailure;
    }
    // isPageName is the filter here, so that the clean-up is limited to part files of names this
    // command could have given.
    yb::removeDeadPartFiles(folder, isPageName);
    // One width for all pages makes text order equal number order within a kind. 250 pages give
    // the minimum of 4, as in P0012.jpg; 12345 pages give 5, as in P00012.jpg.
    const int width = std::max<int>(4, static_cast<int>(std::to_string(info.pageCount).size()));
    bool failed = false;
    bool damaged = false;
    // Returning false from the callback stops the walk and makes walked false. The failed flag
    // tells a write error, already reported, from a walk that ended for another reason.
    const bool walked = yb::forEachPage(package, [&](const yb::PageEntry &e, const yb::RawFile &pkg) {
        if (e.index >= maxPages)
            return false; // the package grew since it was opened
        // One letter, at most ten digits of a 32-bit index, ".jpg" and the terminator need 16
        // bytes, so the buffer is large enough.
        char name[32];
        std::snprintf(name, sizeof name, "%c%0*d.jpg", kindLetter(e.kind), width, e.index);
        const std::string path = (std::filesystem::path(folder) / name).string();
        // Written beside and renamed: a full disk or a signal never leaves a cut page under the
        // page's name, and the rename replaces a planted link instead of following it.
        std::string part, why;
        yb::RawFile out = yb::createPartFile(path, part, &why);
        if (!out.isOpen()) {
            printProblem(yb::msg::cantOpenFile(path, why));
            failed = true;
            return false;
        }
        // Cleared so that the number saved below comes from this page's copy and not from an
        // earlier call.
        errno = 0;
        // Compared with available, not size, so a page the package holds only in part is still
        // written as far as it goes. close belongs to the test because some write errors show only
        // there; the rename must wait for both.
        bool written = yb::copyRange(pkg, e.offset, out, e.available) == e.available && out.close();
        // Saved at once, since the clean-up calls further down can change errno.
        int error = errno;
        if (written && std::rename(part.c_str(), path.c_str()) != 0) {
            written = false;
            error = errno;
        }
        if (!written) {
            // After a short copy the close in the condition above was never reached, so the file
            // is closed here before its name is removed.
            out.close();
            ::unlink(part.c_str());
            printProblem(yb::msg::writeFailed(path, error));
            failed = true;
        }
        // By now the part file has been renamed or unlinked, so the signal clean-up should no
        // longer have its name on record.
        yb::notePartFile(std::string());
        // Stays true once set: later pages are still unpacked, and the exit status reports the
        // damage at the end.
        damaged = damaged || e.available != e.size; // said when the package was opened
        // The first failed write ends the walk; pages already renamed into place stay in the
        // folder.
        return written;
    });
    if (!walked && !failed) {
        // The package changed since it was opened; say what is wrong with it now.
        if (yb::openYearbook(package, printProblem, maxPages).opened)
            printErr(shownName(package) + " changed while it was being unpacked");
        return ExitFailure;
    }
    // Reached after a full walk or after a write failure that has already printed its message.
    return failed || damaged ? ExitFailure : ExitOk;
}

} // namespace

// Takes the first argument as the command and hands the rest to the matching row of the table,
// whose return value becomes the exit status.
int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // A file size limit (ulimit -f) is a failed write with its message, not a killed process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Usage shown for lack of a command is an error on standard error; the same text asked for
    // with --help goes to standard output with status 0.
    if (args.empty()) {
        std::cerr << UsageMain;
        return ExitFailure;
    }
    const std::string command = args.front();
    // From here on args holds only the command's own arguments, which is why the commands count
    // from args[0].
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << UsageMain;
        return ExitOk;
    }
    if (command == "--version" || command == "-v") {
        std::cout << "yb " << YB_VERSION << '\n';
        return ExitOk;
    }
    // One row ties a name to its help text and function. run is a plain function pointer, so a
    // lambda in the table can't capture anything. A new command needs a row here and a line in
    // UsageMain.
    struct Command
    {
        const char *name;
        const char *usage;
        int (*run)(const std::vector<std::string> &);
    };
    static const Command commands[] = {
        {"pack", UsagePack, cmdPack},
        {"info", UsageInfo, cmdInfo},
        {"extract", UsageExtract, cmdExtract},
        {"unpack", UsageUnpack, cmdUnpack},
        {"make", yb::maker::UsageMake,
         [](const std::vector<std::string> &a) {
             // The maker receives indexing as a function, so a package it wants indexed goes
             // through the same code as "yb index PACKAGE --quiet".
             return yb::maker::runMake(a, "yb",
                                       [](const std::string &package) { return yb::runIndexCommand({package, "--quiet"}); });
         }},
        {"index", yb::UsageIndex, yb::runIndexCommand},
        {"search", yb::UsageSearch, yb::runSearchCommand},
        {"names", yb::UsageNames, yb::runNamesCommand},
        {"publish", yb::maker::UsagePublish, yb::maker::runPublish},
    };
    for (const auto &c : commands) {
        if (command == c.name) {
            // Checked before the command runs, so asking for help has no side effects, whatever
            // the other arguments are.
            if (wantsHelp(args)) {
                std::cout << c.usage;
                return ExitOk;
            }
            return c.run(args);
        }
    }
    // rfind with position 0 can match only at the start, so this tests the first character: "-x"
    // is reported as an unknown option of yb, "pakc" as an unknown command.
    printProblem(command.rfind('-', 0) == 0 ? yb::Report{yb::Problem::UnknownOption, {shownName(command), "yb"}}
                                            : yb::Report{yb::Problem::UnknownCommand, {shownName(command)}});
    return ExitFailure;
}
