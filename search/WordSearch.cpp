#include "WordSearch.h"

#include "TextKey.h"

#include <algorithm>
#include <cstring>

namespace yb {

namespace {

constexpr std::size_t HeadBytes = 8;

std::uint64_t headOf(std::string_view key)
{
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < HeadBytes && i < key.size(); ++i)
        head |= std::uint64_t(static_cast<unsigned char>(key[i])) << (8 * i);
    return head;
}

} // namespace

void WordFinder::reset(std::size_t pageCount)
{
    m_pages.assign(pageCount, Page{});
}

void WordFinder::setPage(std::size_t pageIndex, const PageWords &page)
{
    if (pageIndex >= m_pages.size())
        return;
    Page keyed;
    const std::size_t words = std::min<std::size_t>(page.words.size(), MaxWordsPerPage);
    for (std::size_t w = 0; w < words; ++w) {
        for (const std::string &key : wordKeys(page.words[w].text)) {
            keyed.heads.push_back(headOf(key));
            keyed.refs.push_back({std::uint32_t(keyed.pool.size()),
                                  std::uint16_t(std::min<std::size_t>(key.size(), 0xFFFF)), std::uint16_t(w),
                                  page.words[w].line});
            keyed.pool += key;
        }
    }
    m_pages[pageIndex] = std::move(keyed);
}

void WordFinder::setBook(const BookWords &book)
{
    reset(book.pages.size());
    for (std::size_t p = 0; p < book.pages.size(); ++p)
        setPage(p, book.pages[p]);
}

std::vector<SearchHit> WordFinder::find(std::string_view query, const BookWords &book) const
{
    std::vector<std::string> keys = queryKeys(query);
    if (keys.size() > MaxQueryWords)
        keys.resize(MaxQueryWords);
    std::vector<SearchHit> hits;
    if (keys.empty())
        return hits;
    // found[k]: the keys the k-th search word begins, on the page at hand.
    std::vector<std::vector<const KeyRef *>> found(keys.size());
    std::vector<std::uint64_t> heads, masks;
    for (const std::string &q : keys) {
        heads.push_back(headOf(q));
        masks.push_back(q.size() >= HeadBytes ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * q.size())) - 1);
    }
    const std::size_t pages = std::min(m_pages.size(), book.pages.size());
    std::vector<std::uint32_t> matched;
    for (std::size_t p = 0; p < pages; ++p) {
        const Page &page = m_pages[p];
        bool all = true;
        for (std::size_t k = 0; k < keys.size() && all; ++k) {
            found[k].clear();
            const std::string &q = keys[k];
            const std::uint64_t head = heads[k], mask = masks[k];
            const std::size_t rest = q.size() > HeadBytes ? q.size() - HeadBytes : 0;
            for (std::size_t i = 0; i < page.heads.size(); ++i) {
                if ((page.heads[i] & mask) != head)
                    continue;
                const KeyRef &ref = page.refs[i];
                if (ref.length >= q.size() &&
                    (rest == 0 ||
                     std::memcmp(page.pool.data() + ref.offset + HeadBytes, q.data() + HeadBytes, rest) == 0) &&
                    (found[k].empty() || found[k].back()->word != ref.word))
                    found[k].push_back(&ref);
            }
            all = !found[k].empty();
        }
        if (!all)
            continue;
        const std::vector<OcrWord> &words = book.pages[p].words;
        // The line that holds the most of the search words, the first such line on a tie. Words
        // of a line follow each other (lines are numbered in reading order).
        matched.clear();
        int bestLine = -1;
        std::uint32_t bestWord = 0;
        std::size_t bestCount = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            for (const KeyRef *ref : found[k]) {
                matched.push_back(ref->word);
                const int line = ref->line;
                std::size_t count = 0;
                for (const auto &f : found)
                    count += std::any_of(f.begin(), f.end(), [&](const KeyRef *o) { return o->line == line; });
                if (count > bestCount || (count == bestCount && line < bestLine)) {
                    bestCount = count;
                    bestLine = line;
                    bestWord = ref->word;
                }
            }
        }
        std::sort(matched.begin(), matched.end());
        matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
        if (matched.back() >= words.size())
            continue; // keys of other words than these: nothing to show
        SearchHit hit;
        hit.pageIndex = std::int32_t(p);
        std::size_t first = bestWord, last = bestWord;
        while (first > 0 && words[first - 1].line == bestLine)
            --first;
        while (last + 1 < words.size() && words[last + 1].line == bestLine)
            ++last;
        for (std::size_t w = first; w <= last; ++w) {
            if (w > first)
                hit.line += ' ';
            hit.line += words[w].text;
        }
        for (std::uint32_t w : matched)
            hit.boxes.push_back({words[w].left, words[w].top, words[w].width, words[w].height});
        hits.push_back(std::move(hit));
    }
    return hits;
}

} // namespace yb
