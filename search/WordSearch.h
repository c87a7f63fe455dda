#pragma once

#include "IndexFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yb {

// More words than this in one query are not looked for (nobody types them; each costs a pass).
inline constexpr std::size_t MaxQueryWords = 16;

struct WordBox
{
    std::int32_t left = 0, top = 0, width = 0, height = 0; // in the page's own pixels
};

struct SearchHit
{
    std::int32_t pageIndex = 0;
    std::string line;           // the words of the line where most search words stand, in order
    std::vector<WordBox> boxes; // every word on the page that a search word found
};

// The pages' words in the form searches compare, kept page by page so pages can be added while
// indexing goes on.
class WordFinder
{
public:
    void reset(std::size_t pageCount);
    // The keys of one page (replacing what was there).
    void setPage(std::size_t pageIndex, const PageWords &page);
    void setBook(const BookWords &book);

    // The pages on which every search word of `query` begins some word (case, accents and hyphens
    // aside), in page order. `book` is the words these keys were made from.
    std::vector<SearchHit> find(std::string_view query, const BookWords &book) const;

private:
    // Each key's first eight bytes (zeros past its end) apart from the rest: most keys are
    // decided on these, and a search then reads 8 bytes per key of the book.
    struct KeyRef
    {
        std::uint32_t offset; // in the pool
        std::uint16_t length;
        std::uint16_t word; // MaxWordsPerPage fits
        std::uint16_t line;
    };
    struct Page
    {
        std::string pool;
        std::vector<std::uint64_t> heads;
        std::vector<KeyRef> refs;
    };
    std::vector<Page> m_pages;
};

} // namespace yb
