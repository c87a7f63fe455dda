#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Turning what a maker has (print PDFs, folders of scans and camera pictures) into the page
// pictures of the three packages, with libvips.
namespace yb::maker {

// The two screen-sized page shapes the viewer shows; the full-size page keeps its own shape.
struct PageShape
{
    const char *package;
    int width;
    int height;
};
inline constexpr PageShape WideShape{"YearbookA.yb", 513, 744};
inline constexpr PageShape SmallShape{"YearbookB.yb", 400, 576};
inline constexpr const char *FullPackage = "Yearbook.yb";

// One page of the book: a picture file, or one page (from 0) of a PDF.
struct PageRef
{
    std::string file;
    int pdfPage = -1;
    // What its decoder holds at once, as its header said when it was listed (DecodeCost.h).
    std::int64_t decodeBytes = 0;
};

// Settings a maker may change ([make] in the settings file, then the command line).
struct MakeSettings
{
    int dpi = 300;                        // a PDF page's full size
    int maxSide = 6000;                   // the full-size page's longer side at most (shrunk to fit)
    std::int64_t maxPixels = 200'000'000; // a picture, or a PDF page at dpi, with more is refused
    int quality = 90;                     // JPEG quality of every page
    unsigned char background[3] = {255, 255, 255};
    int threads = 0; // 0: one per core
};

using Reporter = std::function<void(const std::string &)>;

// libvips once per process, with only the loaders the maker uses allowed. False when it can't start.
bool startVips(const char *argv0);

// Natural order of names: digit runs compare as numbers (P2 before P10), letters ignoring case.
bool naturalLess(const std::string &a, const std::string &b);

// The pages of the sources in order: every page of a PDF, the pictures of a folder in natural
// order (JPEG, PNG, TIFF, HEIF, WebP), single pictures as they come. Every picture's header and every
// PDF page's size is read and checked against the pixel limit and the decoding memory limit here, so
// bad input is found before anything is made. False after saying what is wrong (naming the file, and
// the page of a PDF).
bool listPages(const std::vector<std::string> &sources, const MakeSettings &settings, std::vector<PageRef> &pages,
               const Reporter &say);

// What a page is called in messages: the file, and the page of a PDF.
std::string pageName(const PageRef &page);

// Why making the pages stopped: the words, and the system's error when a page could not be written.
struct RenderFailure
{
    std::string text;
    int writeError = 0;
};

// Renders every page into its three page pictures (wide, small: fitted on the background; full)
// with settings.threads workers (0: one per core), one page at a time each; pathFor(i, 0|1|2) names
// the outputs. The pages whose decoders hold much memory share MaxDecodeBytes: a worker waits until
// its page fits. Stops at the first failure (in failure) or when cancel is set. progress(done) is
// called on the caller's thread as pages complete.
bool renderAll(const std::vector<PageRef> &pages, const MakeSettings &settings,
               const std::function<std::string(std::size_t index, int size)> &pathFor, const std::atomic_bool &cancel,
               const std::function<void(std::size_t done)> &progress, RenderFailure &failure);

// Entry names that give the first-number rule exactly: the first `front` pages are front matter
// (numbered -front+1 ... 0), the rest pages from 1. front must be below count (the rule never looks
// at the last entry).
std::vector<std::string> entryNames(std::size_t count, std::size_t front);

} // namespace yb::maker
