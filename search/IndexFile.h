#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of a book's pages as OCR read them, in a file of its own beside the package or in the
// user's cache. All integers little-endian, no alignment:
//   0    4  signature "ybwi"
//   4    4  format version (1)
//   8    8  size of the package the words were read from
//   16  32  SHA-256 over that package's header and page table and its last 64 KiB
//   48   4  page count N (the package's)
//   52   4  length L of the languages text ("eng+deu")
//   56   L  languages, ASCII
//   ..  N × 12  page entries: state (4: 0 not read yet, 1 read, 2 unreadable), word count (4),
//               byte length of the page's word records (4)
//   ..  word records of the pages in page order, each: left, top, width, height (4 each, in the page's
//       own pixels), line on the page (2), confidence 0-100 (1), text length T (1), T bytes of UTF-8
// The file ends with the last record. Every count and length is bounded and checked before use.
namespace yb {

inline constexpr std::uint32_t IndexFormatVersion = 1;
inline constexpr std::int64_t IndexHeaderSize = 56;
inline constexpr std::int64_t IndexPageEntrySize = 12;
inline constexpr std::int64_t IndexWordFixedSize = 20;
// Bounds on what an index may claim: a page of small print holds a few thousand words.
inline constexpr std::uint32_t MaxIndexPages = 200'000;
inline constexpr std::uint32_t MaxWordsPerPage = 20'000;
inline constexpr std::uint32_t MaxLanguagesBytes = 64;
// The longest word kept, in UTF-8 bytes; OCR runs longer than this are noise.
inline constexpr std::size_t MaxWordBytes = 64;
inline constexpr std::uint32_t MaxWordCoordinate = 1'000'000;
inline constexpr std::int64_t MaxIndexBytes = 1LL << 30;
// The most an index of a book of that many pages can take: every page at its most words, each of
// the longest text (a tighter bound than MaxIndexBytes for a transfer whose book is known).
inline constexpr std::int64_t maxIndexBytesFor(std::int64_t pageCount)
{
    const std::int64_t perPage = IndexPageEntrySize + std::int64_t(MaxWordsPerPage) * (IndexWordFixedSize + MaxWordBytes);
    const std::int64_t pages = pageCount < 0 ? 0 : pageCount;
    return pages > (MaxIndexBytes / perPage) ? MaxIndexBytes : IndexHeaderSize + MaxLanguagesBytes + pages * perPage;
}

struct PackageIdentity
{
    std::int64_t size = -1;
    std::array<unsigned char, 32> digest{};
    std::uint32_t pageCount = 0;
    bool operator==(const PackageIdentity &) const = default;
};

struct OcrWord
{
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::uint16_t line = 0; // words of one line share it, numbered down the page
    std::uint8_t confidence = 0;
    std::string text; // UTF-8, no spaces or control characters, 1 to MaxWordBytes bytes
};

enum class PageState : std::uint8_t { NotRead = 0, Read = 1, Unreadable = 2 };

struct PageWords
{
    PageState state = PageState::NotRead;
    std::vector<OcrWord> words; // in reading order
};

struct BookWords
{
    PackageIdentity package;
    std::string languages;
    std::vector<PageWords> pages; // one per page of the package
};

enum class IndexReadStatus {
    Read,
    CantOpen,      // missing, unreadable, not a regular file, too large
    NotIndex,      // no signature
    NewerFormat,   // a version this program does not know
    Damaged,       // a count, length or text that does not fit
    OtherPackage,  // its header names another package (or another page count) than the one wanted
    OtherLanguages // read with languages the caller does not want
};

// What the header says, read before anything else of the file.
struct IndexHeader
{
    PackageIdentity package;
    std::string languages;
};

// What an index must be for its body to be read: a header that says otherwise refuses the file at
// the cost of its first bytes.
struct IndexWanted
{
    // The package it must be of, when that is at hand; else the page count it must have (-1: any).
    std::optional<PackageIdentity> package;
    std::int64_t pageCount = -1;
    // The languages it may have been read with (empty: any).
    std::function<bool(const std::string &languages)> languages;
};

struct IndexReadResult
{
    IndexReadStatus status = IndexReadStatus::CantOpen;
    std::string detail; // what was wrong, for the message
};

// The file's bytes for words.
std::string encodeIndex(const BookWords &words);
// The header of index bytes: the first IndexHeaderSize + MaxLanguagesBytes bytes are enough.
IndexReadResult decodeIndexHeader(std::string_view bytes, IndexHeader &out);
// Reads index bytes as hostile input: anything out of bounds refuses the whole file. With `wanted`,
// the header is checked against it before the rest is looked at.
IndexReadResult decodeIndex(std::string_view bytes, BookWords &out, const IndexWanted *wanted = nullptr);
// The same from a file: the header first, then the page table, then the words a page at a time,
// never more than an index of the page count the header gives may hold.
IndexReadResult readIndexFile(const std::string &path, BookWords &out, const IndexWanted *wanted = nullptr);

// Cleans an OCR word for keeping: spaces and control characters out, cut to MaxWordBytes at a character
// boundary. Empty when nothing is left.
std::string keepableWord(std::string_view utf8);

} // namespace yb
