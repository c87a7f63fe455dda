#include "WordSearch.h"

#include "TextKey.h"

#include <algorithm>
#include <cstring>

namespace yb {

void WordFinder::reset(std::size_t pageCount)
{
    m_pages.assign(pageCount, Page{});
}

void WordFinder::setPage(std::size_t pageIndex, const PageWords &page)
{
    if (pageIndex >= m_pages.size())
        return;
    Page keyed;
    for (std::size_t w = 0; w < page.words.size(); ++w) {
        for (const std::string &key : wordKeys(page.words[w].text)) {
            keyed.keys.push_back({std::uint32_t(keyed.pool.size()), std::uint32_t(key.size()), std::uint32_t(w)});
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
    // found[k]: the words the k-th search word begins, on the page at hand.
    std::vector<std::vector<std::uint32_t>> found(keys.size());
    const std::size_t pages = std::min(m_pages.size(), book.pages.size());
    for (std::size_t p = 0; p < pages; ++p) {
        const Page &page = m_pages[p];
        bool all = true;
        for (std::size_t k = 0; k < keys.size() && all; ++k) {
            found[k].clear();
            const std::string &q = keys[k];
            for (const Key &key : page.keys)
                if (key.length >= q.size() && std::memcmp(page.pool.data() + key.offset, q.data(), q.size()) == 0 &&
                    (found[k].empty() || found[k].back() != key.word))
                    found[k].push_back(key.word);
            all = !found[k].empty();
        }
        if (!all)
            continue;
        const std::vector<OcrWord> &words = book.pages[p].words;
        // The line that holds the most of the search words, the first such line on a tie.
        std::vector<std::uint32_t> matched;
        int bestLine = -1;
        std::size_t bestCount = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            for (std::uint32_t w : found[k]) {
                matched.push_back(w);
                const int line = words[w].line;
                std::size_t count = 0;
                for (const auto &f : found)
                    count += std::any_of(f.begin(), f.end(), [&](std::uint32_t o) { return words[o].line == line; });
                if (count > bestCount || (count == bestCount && line < bestLine)) {
                    bestCount = count;
                    bestLine = line;
                }
            }
        }
        std::sort(matched.begin(), matched.end());
        matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
        SearchHit hit;
        hit.pageIndex = std::int32_t(p);
        for (const OcrWord &w : words) {
            if (w.line != bestLine)
                continue;
            if (!hit.line.empty())
                hit.line += ' ';
            hit.line += w.text;
        }
        for (std::uint32_t w : matched)
            hit.boxes.push_back({words[w].left, words[w].top, words[w].width, words[w].height});
        hits.push_back(std::move(hit));
    }
    return hits;
}

} // namespace yb
