#pragma once

#include "search/IndexFile.h"
#include "search/TextKey.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yb {

// More words than this in one query are not looked for (nobody types them; each costs a pass).
inline constexpr std::size_t MaxQueryWords = 16;
// A query is cut here (at a character's start): a name or two, not a page of text.
inline constexpr std::size_t MaxQueryBytes = 256;
// Pages one search answers with, at most.
inline constexpr std::size_t MaxHits = 1000;
// The word places one search may look at, over all its words: a word found more often than that
// (a letter or two in a very large book, or an index made to hold one word everywhere) is said to
// be too common rather than searched for.
inline constexpr std::size_t MaxPostingsVisited = 4'000'000;
// What a hit carries: the marks on its page and the words of the line shown.
inline constexpr std::size_t MaxHitBoxes = 500;
inline constexpr std::size_t MaxHitLineWords = 40;

// Words read with a letter or two wrong are found too, as similar: OCR reads letters outside ASCII
// as others (ø as g, æ as ee, ß as B, ñ as fi). Costs are in half edits: a confusion OCR is known to make
// costs less than any other change of a letter.
inline constexpr int EditCost = 2;
inline constexpr int ConfusionCost = 1;
// Words with fewer letters than this forgive only OCR's confusions of the letters typed, and as
// whole words: one edit of "ann" finds half a book (measured on printed names: with them as
// starts, wrong pages came in).
inline constexpr std::size_t MinSimilarLetters = 5;
// From this many letters two edits are forgiven, below it one.
inline constexpr std::size_t LongWordLetters = 8;
// Keys found as similar to one search word, at most (the nearest kept).
inline constexpr std::size_t MaxSimilarKeys = 32;
// Rows of the edit-distance table one search word may compute over the keys (and keys it may take
// without one): a bound on the walk whatever the index holds.
inline constexpr std::size_t MaxSimilarRows = 200'000;

struct WordBox
{
    std::int32_t left = 0, top = 0, width = 0, height = 0; // in the page's own pixels
};

struct SearchHit
{
    std::int32_t pageIndex = 0;
    std::string line;           // the words of the line where most search words stand, in order
    std::vector<WordBox> boxes; // every word on the page that a search word found
    bool similar = false;       // some search word is on the page only as a word like it
};

// A search's pages, with what was not looked for.
struct SearchAnswer
{
    std::vector<SearchHit> hits;
    std::size_t wordsLookedFor = 0; // the query's words that were searched (after the cuts)
    bool wordsCut = false;          // the query had more than MaxQueryWords words: the first were looked for
    std::size_t keptCharacters = 0; // when the query was longer than MaxQueryBytes: the characters kept
    bool hitsCut = false;           // more pages than asked for hold the words: the first are given
    std::string tooCommon;          // a search word (as typed) found too often to search for; then no hits
    std::string similarCut;         // a search word (as typed) whose similar words were not all looked through
};

// What one word read by OCR costs as another (in half edits, the confusions as above), when it
// comes within what a search forgives a word of its letters: `word` as typed and keyed, `key` a
// key (TextKey.h) it might have been read as; as a start of that key with asPrefix. -1 beyond.
int similarCost(const QueryWord &word, std::string_view key, bool asPrefix = false);

// The pages' words in the form searches compare: for each key (TextKey.h) the places of the words
// it stands for, sorted, so that a search word costs a lookup of its prefix range and a walk over
// the places it finds. Pages can be added while indexing goes on: each addition is a small sorted
// run, merged with the others as they grow (so a book of n keyed words keeps about log n runs).
class WordFinder
{
public:
    void reset(std::size_t pageCount);
    // The keys of one page that has none yet (given again, a page keeps its first keys).
    void setPage(std::size_t pageIndex, const PageWords &page);
    void setBook(const BookWords &book);

    // The pages on which every search word of `query` begins some word (case, accents and hyphens
    // aside), in page order, at most maxHits of them. `book` is the words these keys were made from.
    // With `similar`, pages where a search word stands only as a word OCR read a letter or two
    // differently follow those, marked as similar; the last search word may begin such a word, the
    // others must be one.
    SearchAnswer find(std::string_view query, const BookWords &book, std::size_t maxHits = MaxHits,
                      bool similar = true) const;

private:
    struct Place
    {
        std::uint32_t page;
        std::uint16_t word; // MaxWordsPerPage fits
        std::uint16_t line;
    };
    // Distinct keys in byte order, each with its places in (page, word) order.
    struct Run
    {
        std::string pool;                   // the keys, one after the other
        std::vector<std::size_t> keyEnd;    // key i is pool[keyEnd[i - 1], keyEnd[i])
        std::vector<std::size_t> placesEnd; // its places are places[placesEnd[i - 1], placesEnd[i])
        std::vector<Place> places;

        std::string_view key(std::size_t i) const;
        std::size_t placesBegin(std::size_t i) const { return i == 0 ? 0 : placesEnd[i - 1]; }
        // The keys that begin with prefix: [first, last).
        std::pair<std::size_t, std::size_t> prefixRange(std::string_view prefix) const;
    };
    struct SimilarKey
    {
        int cost;
        std::size_t run, key;
    };
    // The keys like the word's (not beginning with it), nearest first, at most MaxSimilarKeys.
    // cut: the walk ran out of MaxSimilarRows before it had seen every key.
    std::vector<SimilarKey> similarKeys(const QueryWord &word, bool asPrefix, bool &cut) const;
    static Run runOf(const std::vector<std::pair<std::size_t, const PageWords *>> &pages);
    static Run merged(const Run &a, const Run &b);
    void add(Run run);

    std::vector<Run> m_runs;
    std::vector<bool> m_keyed; // per page: its keys are in a run
};

} // namespace yb
