#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace yb {

// Receives the messages the package code reports (a window shows a box, the tool prints, tests record).
using MessageSink = std::function<void(const std::string &)>;

struct OpenInfo
{
    bool opened = false;
    std::int32_t headerCount = 0; // what the header claims
    std::int32_t pageCount = 0;   // the same, unless the file is too short to hold that many entries
    std::int32_t firstPageNumber = 0;
};

// Reads the page count and the first page number. On failure reports the message and returns opened=false.
OpenInfo openYearbook(const std::string &packagePath, const MessageSink &report);

enum class FetchResult : int { Done = 0, Failed = 1, OutOfRange = 2 };

struct FetchOutcome
{
    FetchResult result = FetchResult::Failed;
    bool countRead = false;     // the package opened and its count was read
    std::int32_t pageCount = 0; // that count (no more than the file has entries for), when countRead
};

// Copies page pageIndex of the package into pageFilePath (created or truncated).
// A damaged package never yields more bytes than it holds and never makes this loop past its end.
FetchOutcome fetchPage(const std::string &packagePath, std::int32_t pageIndex, const std::string &pageFilePath,
                       const MessageSink &report);

struct PageEntry
{
    std::int32_t index = 0;
    std::uint8_t kind = 0;
    std::int32_t size = 0;   // as stored, held signed
    std::int64_t offset = 0; // where its data starts
};

// Visits the table entries that exist in the file (fewer than the header claims when damaged),
// with the offset each page's data starts at. Returns false when the package cannot be opened.
bool forEachPage(const std::string &packagePath, const std::function<void(const PageEntry &)> &visit);

} // namespace yb
