#pragma once

#include "maker/PageMaker.h"

#include <cstdint>
#include <string>
#include <vector>

// The book as a web page: what a browser needs to read a published book with the web reader.
//
// Into the book's folder go
//   index.html          small: the Content-Security-Policy, the reader's files and the data's address
//                       (it may go to a folder of its own: WebEditionPlan::pageFolder)
//   book.json           the book's data: every address in it relative to this file
//   words.json          the words of the pages (when the made book has a word index), read on search
//   people.json         the index of names made from those words
//   web-HASH/PIC.jpg    each page at full size (the full-size package's bytes), for zoom
//   web-HASH/PIC-W.jpg|webp  each page W pixels wide, for the spread, a phone and the overview
// (HASH of the full-size package and how the pictures are made: their names never change meaning)
// and the reader's own files go to READER/HASH/ (HASH of their content), shared by every book.
//
// book.json: {"format":1, "title", "firstNumber", "link", "pictures": "web-HASH/", "sizes": [W...],
//   "pages": [[PIC, width, height, webp 0|1], ...], "words": "words.json", "people": "people.json" (both
//   or neither)}; a page has
//   the sizes below its own width, and WebP beside JPEG when WebP was the smaller.
// words.json: {"format":1, "pages": [[left, top, width, height, line, "text", ...], ...]}, the boxes in
//   the full-size page's pixels.
// people.json: {"format":1, "people": [["Anna Müller", [[page index, left, top, width, height], ...]], ...]},
//   by last name (PeopleIndex.h), each page with the box around the name in the full-size page's pixels.
namespace yb::maker {

inline constexpr int WebEditionFormat = 1;
// The reader's folder in the web root, beside the books (no book may take its name).
inline constexpr const char *WebReaderFolder = "reader";
// The widths pages are made in: the overview's tiles, a spread on a laptop, a spread on a large or
// high-density screen (a phone's 390 points at 3x).
inline constexpr int WebPageWidths[] = {320, 800, 1200};
inline constexpr int WebJpegQuality = 82;
inline constexpr int WebWebpQuality = 80;
// A full-size page larger than this is not made into web sizes (the maker's limit is far below).
inline constexpr std::int64_t MaxWebSourceBytes = 256LL << 20;

struct WebEditionPlan
{
    std::string outdir;     // the made book: the three packages, and Yearbook.yb.words when indexed
    std::string bookFolder; // the folder that becomes the book's place on the server
    std::string readerRoot; // where the reader's folders are kept, shared by the books (WEBROOT/reader)
    // Where index.html goes (empty: bookFolder), and what it calls bookFolder and readerRoot: the one
    // place the layout of the web root is decided (a book's data may sit in a folder of its version).
    std::string pageFolder;
    std::string dataFromPage;                  // "" or "VERSION/"
    std::string readerFromPage = "../reader/"; // readerRoot's address as index.html sees it
    std::string title;                         // the page's title
    std::string link; // the maker's web site; empty: [publish] site of the maker's settings, if any
    std::string readerSource;                  // the installed reader files; empty: webReaderSource()
    int threads = 0;                           // 0: one per core
};

struct WebEditionResult
{
    std::string readerFolder;             // the name of the reader's folder (its hash)
    std::int64_t pictureBytes = 0;        // every page picture written
    std::vector<std::string> pagesInWebp; // page pictures whose WebP was kept
};

// Where the reader's files are: $YB_WEB_READER, else web-reader/ beside the running program (a build
// tree), else share/yb/web-reader/ of its installation.
std::string webReaderSource();

// Writes the web edition of the book in plan.outdir. False with the reason in `why`; files already
// written into plan.bookFolder are left for its owner to remove.
bool writeWebEdition(const WebEditionPlan &plan, WebEditionResult &result, const Reporter &say, std::string &why);

} // namespace yb::maker
