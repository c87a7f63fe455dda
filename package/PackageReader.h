#pragma once

#include "core/Problem.h"
#include "core/RawFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace yb {

// Receives the problems the package code reports (a window shows them translated, the tool prints their
// English, tests record them).
using MessageSink = std::function<void(const Report &)>;
// Tells the sink, when there is one.
inline void say(const MessageSink &report, const Report &text)
{
    if (report)
        report(text);
}

// The most pages a package can describe: its count is held in a signed 32-bit integer.
inline constexpr std::int32_t MaxFormatPages = INT32_MAX;
// The most pages the viewer shows unless its settings say otherwise; yb unpack keeps to it too.
inline constexpr std::int32_t DefaultMaxPages = 100'000;
// No bound on a page's size but the format's.
inline constexpr std::int64_t AnyPageSize = INT64_MAX;

enum class OpenStatus {
    Opened,      // a package; perhaps damaged in its page data (firstDamagedPage says where)
    CantOpen,    // missing, unreadable, or not a regular file
    NotPackage,  // too short for a header, or no "yb" signature
    Damaged,     // the page table the header claims does not fit in the file, or a page's size reads
                 // negative (2 GiB or more), so that the pages after it would overlap those before
    TooManyPages // more pages than the caller's limit
};

struct OpenInfo
{
    OpenStatus status = OpenStatus::CantOpen;
    bool opened = false; // status == Opened
    std::int32_t pageCount = 0;
    std::int32_t firstPageNumber = 0;
    std::int32_t firstDamagedPage = -1; // index of the first page whose data runs past the end, -1 when none
    std::int64_t dataEnd = 0;           // where the table says the last page ends (the file's size, when whole)
    std::int32_t overlappingPage = -1;  // Damaged: index of the entry whose size would make pages overlap
};

// A package held open: a book is read through this one descriptor for as long as it is shown, so a
// file put in its place meanwhile (a newer download, another book) never changes the book being read.
// The descriptor reads by position only, so threads may share it.
struct OpenPackage
{
    std::string path; // for messages
    std::shared_ptr<const RawFile> file;
    bool isOpen() const { return file && file->isOpen(); }
};
// Opens a package file for reading (a regular file only, never blocking); on failure `why` says why.
OpenPackage holdPackage(const std::string &packagePath, std::string *why = nullptr);

// Reads the page count and the first page number, and checks that the package is whole. A package
// whose pages run past its end still opens (its complete pages are good) and is reported once;
// anything else that is wrong is reported and refused.
OpenInfo openYearbook(const std::string &packagePath, const MessageSink &report,
                      std::int32_t maxPages = MaxFormatPages);
OpenInfo openYearbook(const OpenPackage &package, const MessageSink &report, std::int32_t maxPages = MaxFormatPages);

enum class FetchResult : int { Done = 0, Failed = 1, OutOfRange = 2 };

struct FetchOutcome
{
    FetchResult result = FetchResult::Failed;
    bool countRead = false;     // the package opened and its count was read
    std::int32_t pageCount = 0; // that count, when countRead
    bool complete = true;       // false when the file ends before the page does (the bytes there were copied)
    bool tooLarge = false;      // the table gives the page more than maxBytes: nothing was copied or said
    std::int64_t pageSize = 0;  // that size, when tooLarge
};

// Opens the output of a fetch once the page is known to exist; on failure says why.
using OutputOpener = std::function<RawFile(std::string *why)>;

// Copies page pageIndex of the package into the output that openOutput gives (named outputName
// in messages). A damaged package never yields more bytes than it holds and never makes this loop
// past its end; a table whose sizes would make pages overlap is refused with that reason. A page
// the table makes larger than maxBytes is refused before the output is opened (tooLarge; the caller
// says it in its own words). Write errors are failures, reported with the reason ("No space left
// on device" for a full disk or quota).
FetchOutcome fetchPage(const std::string &packagePath, std::int32_t pageIndex, const OutputOpener &openOutput,
                       const std::string &outputName, const MessageSink &report, std::int64_t maxBytes = AnyPageSize);
FetchOutcome fetchPage(const OpenPackage &package, std::int32_t pageIndex, const OutputOpener &openOutput,
                       const std::string &outputName, const MessageSink &report, std::int64_t maxBytes = AnyPageSize);

// The same into a page file: any file of that name is removed, and the page file is created anew,
// private to its owner, never through a link.
FetchOutcome fetchPage(const std::string &packagePath, std::int32_t pageIndex, const std::string &pageFilePath,
                       const MessageSink &report, std::int64_t maxBytes = AnyPageSize);
FetchOutcome fetchPage(const OpenPackage &package, std::int32_t pageIndex, const std::string &pageFilePath,
                       const MessageSink &report, std::int64_t maxBytes = AnyPageSize);

struct PageBytes
{
    FetchResult result = FetchResult::Failed;
    std::string bytes;
    bool complete = true;  // as FetchOutcome's
    bool tooLarge = false; // the page holds more than maxBytes (nothing was read)
};

// The bytes a fetch of the page would write, read straight into memory, with no message: for work
// done ahead, whose failures are met again (and reported) when the reader reaches the page.
PageBytes readPageBytes(const std::string &packagePath, std::int32_t pageIndex, std::int64_t maxBytes);
PageBytes readPageBytes(const OpenPackage &package, std::int32_t pageIndex, std::int64_t maxBytes);

struct PageEntry
{
    std::int32_t index = 0;
    std::uint8_t kind = 0;
    std::int32_t size = 0;      // as stored, held signed
    std::int64_t offset = 0;    // where its data starts
    std::int64_t available = 0; // of its bytes, those the file holds
};

// Visits the table entries of a package with the offset each page's data starts at. Returns false
// when the file cannot be opened or is not a package whose table fits in it (visiting nothing), or
// when an entry's size would make pages overlap (visiting the entries before it).
bool forEachPage(const std::string &packagePath, const std::function<void(const PageEntry &)> &visit);
// The same with the open package, to copy pages out of (copyRange with offset and available);
// a visit that returns false ends the walk, and the result is false then too.
bool forEachPage(const std::string &packagePath, const std::function<bool(const PageEntry &, const RawFile &)> &visit);

} // namespace yb
