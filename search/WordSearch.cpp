#include "search/WordSearch.h"

#include "search/TextKey.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace yb {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

template <typename P> bool placeBefore(const P &a, const P &b)
{
    return a.page != b.page ? a.page < b.page : a.word < b.word;
}

// What Tesseract (English and German) reads for letters outside ASCII, measured on printed names:
// the letter, and in keys (TextKey.h) what it folds to and what OCR read instead. Only where the
// search word has that letter: an "n" typed as such is not cheaply "fi". ı, ğ, å and ó fold to
// the letter OCR reads for them.
struct Confusion
{
    char32_t letter;
    std::string_view from, read;
};
constexpr Confusion OcrConfusions[] = {
    {U'ø', "o", "g"},  {U'ø', "o", "e"},  {U'ø', "o", ""}, // "@" is no letter and leaves nothing
    {U'æ', "ae", "ee"}, {U'æ', "ae", "a"}, {U'æ', "ae", "e"}, {U'æ', "ae", "f"}, {U'æ', "ae", ""},
    {U'ß', "ss", "b"},  {U'ñ', "n", "fi"}, {U'ł', "l", "t"},
};

// The confusions of a search word: (where in its key they begin, the confusion).
std::vector<std::pair<std::size_t, const Confusion *>> confusionsOf(std::string_view typed, std::string_view key)
{
    std::vector<std::pair<std::size_t, const Confusion *>> found;
    const QString word = QString::fromUtf8(typed.data(), qsizetype(typed.size())).toLower();
    std::string made;
    for (const uint u : word.toUcs4()) {
        const char32_t c = char32_t(u);
        const std::size_t at = made.size();
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        made += searchKey(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        for (const Confusion &confusion : OcrConfusions)
            if (confusion.letter == c && key.compare(std::min(at, key.size()), confusion.from.size(), confusion.from) == 0)
                found.push_back({at, &confusion});
    }
    // Letters whose keys join differently from the word's (a combining mark): no confusions then.
    if (made != key)
        found.clear();
    return found;
}

int maxSimilarCost(std::size_t letters)
{
    return letters >= LongWordLetters ? 2 * EditCost : letters >= MinSimilarLetters ? EditCost : ConfusionCost;
}

// The edit-distance table of a search word against candidate keys, a row per byte of the candidate:
// rows[j][i] is the cost of the search key's first i bytes read as the candidate's first j.
struct EditRows
{
    explicit EditRows(const QueryWord &word)
        : query(word.key), endingAt(query.size() + 1), rows(MaxKeyBytes + 1, std::vector<int>(query.size() + 1))
    {
        for (const auto &[at, c] : confusionsOf(word.typed, query))
            endingAt[at + c->from.size()].push_back(c);
        fill({}, 0);
    }

    // Row j for a candidate whose rows before j are filled; the least cost in it.
    int fill(std::string_view candidate, std::size_t j)
    {
        const std::size_t n = query.size();
        std::vector<int> &row = rows[j];
        row[0] = int(j) * EditCost;
        int least = row[0];
        for (std::size_t i = 1; i <= n; ++i) {
            int cost = row[i - 1] + EditCost;
            if (j > 0) {
                cost = std::min({cost, rows[j - 1][i] + EditCost,
                                 rows[j - 1][i - 1] + (query[i - 1] == candidate[j - 1] ? 0 : EditCost)});
            }
            for (const Confusion *c : endingAt[i]) {
                const std::size_t m = c->read.size();
                if (m <= j && candidate.compare(j - m, m, c->read) == 0)
                    cost = std::min(cost, rows[j - m][i - c->from.size()] + ConfusionCost);
            }
            row[i] = cost;
            least = std::min(least, cost);
        }
        return least;
    }

    std::string_view query;
    std::vector<std::vector<const Confusion *>> endingAt; // the confusions that may end at each place of the key
    std::vector<std::vector<int>> rows;
};

} // namespace

int similarCost(const QueryWord &word, std::string_view key, bool asPrefix)
{
    const std::size_t n = word.key.size();
    const int limit = maxSimilarCost(n);
    asPrefix = asPrefix && n >= MinSimilarLetters;
    key = key.substr(0, MaxKeyBytes);
    if (n == 0 || key.empty())
        return -1;
    EditRows table(word);
    int best = asPrefix ? table.rows[0][n] : limit + 1;
    for (std::size_t j = 1; j <= key.size(); ++j) {
        if (table.fill(key, j) > limit)
            break;
        if (asPrefix)
            best = std::min(best, table.rows[j][n]);
        else if (j == key.size())
            best = table.rows[j][n];
    }
    return best <= limit ? best : -1;
}

std::string_view WordFinder::Run::key(std::size_t i) const
{
    const std::size_t begin = i == 0 ? 0 : keyEnd[i - 1];
    return std::string_view(pool).substr(begin, keyEnd[i] - begin);
}

std::pair<std::size_t, std::size_t> WordFinder::Run::prefixRange(std::string_view prefix) const
{
    std::size_t low = 0, high = keyEnd.size();
    while (low < high) { // the first key not below prefix
        const std::size_t mid = low + (high - low) / 2;
        if (key(mid) < prefix)
            low = mid + 1;
        else
            high = mid;
    }
    // The keys that begin with it follow each other from there.
    std::size_t first = low, end = keyEnd.size();
    while (first < end) {
        const std::size_t mid = first + (end - first) / 2;
        if (startsWith(key(mid), prefix))
            first = mid + 1;
        else
            end = mid;
    }
    return {low, first};
}

WordFinder::Run WordFinder::runOf(const std::vector<std::pair<std::size_t, const PageWords *>> &pages)
{
    // Each distinct key once, then its places counted into their slots: linear in the places but
    // for sorting the distinct keys.
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<std::pair<std::uint32_t, Place>> found;
    for (const auto &[pageIndex, page] : pages) {
        const std::size_t words = std::min<std::size_t>(page->words.size(), MaxWordsPerPage);
        for (std::size_t w = 0; w < words; ++w)
            for (std::string &key : wordKeys(page->words[w].text)) {
                const auto id = ids.try_emplace(std::move(key), std::uint32_t(ids.size())).first->second;
                found.push_back({id, {std::uint32_t(pageIndex), std::uint16_t(w), page->words[w].line}});
            }
    }
    std::vector<const std::string *> keys(ids.size());
    for (const auto &[key, id] : ids)
        keys[id] = &key;
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return *keys[a] < *keys[b]; });
    std::vector<std::uint32_t> rank(keys.size());
    Run run;
    run.keyEnd.reserve(keys.size());
    run.placesEnd.assign(keys.size(), 0);
    for (std::uint32_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
        run.pool += *keys[order[r]];
        run.keyEnd.push_back(run.pool.size());
    }
    for (const auto &f : found)
        ++run.placesEnd[rank[f.first]];
    std::partial_sum(run.placesEnd.begin(), run.placesEnd.end(), run.placesEnd.begin());
    // Filled in the pages' and words' order, so each key's places come sorted.
    std::vector<std::size_t> next(keys.size());
    for (std::size_t r = 0; r < next.size(); ++r)
        next[r] = run.placesBegin(r);
    run.places.resize(found.size());
    for (const auto &f : found)
        run.places[next[rank[f.first]]++] = f.second;
    return run;
}

WordFinder::Run WordFinder::merged(const Run &a, const Run &b)
{
    Run run;
    run.pool.reserve(a.pool.size() + b.pool.size());
    run.places.reserve(a.places.size() + b.places.size());
    const auto take = [&](const Run &from, std::size_t i) {
        run.places.insert(run.places.end(), from.places.begin() + std::ptrdiff_t(from.placesBegin(i)),
                          from.places.begin() + std::ptrdiff_t(from.placesEnd[i]));
    };
    std::size_t i = 0, j = 0;
    while (i < a.keyEnd.size() || j < b.keyEnd.size()) {
        const bool fromA = j == b.keyEnd.size() || (i < a.keyEnd.size() && a.key(i) <= b.key(j));
        const bool both = fromA && j < b.keyEnd.size() && a.key(i) == b.key(j);
        run.pool += fromA ? a.key(i) : b.key(j);
        run.keyEnd.push_back(run.pool.size());
        if (both) {
            const std::size_t at = run.places.size();
            take(a, i);
            take(b, j);
            std::inplace_merge(run.places.begin() + std::ptrdiff_t(at),
                               run.places.begin() + std::ptrdiff_t(at + a.placesEnd[i] - a.placesBegin(i)),
                               run.places.end(), placeBefore<Place>);
        } else {
            take(fromA ? a : b, fromA ? i : j);
        }
        run.placesEnd.push_back(run.places.size());
        i += fromA ? 1 : 0;
        j += (!fromA || both) ? 1 : 0;
    }
    return run;
}

void WordFinder::add(Run run)
{
    if (run.places.empty())
        return;
    m_runs.push_back(std::move(run));
    // A run at least half the size of the one before joins it: the sizes fall by half or more
    // from the first run to the last, and each place is merged about log n times in all.
    while (m_runs.size() >= 2 && 2 * m_runs.back().places.size() >= m_runs[m_runs.size() - 2].places.size()) {
        Run joined = merged(m_runs[m_runs.size() - 2], m_runs.back());
        m_runs.pop_back();
        m_runs.back() = std::move(joined);
    }
}

void WordFinder::reset(std::size_t pageCount)
{
    m_runs.clear();
    m_keyed.assign(pageCount, false);
}

void WordFinder::setPage(std::size_t pageIndex, const PageWords &page)
{
    if (pageIndex >= m_keyed.size() || m_keyed[pageIndex])
        return;
    m_keyed[pageIndex] = true;
    add(runOf({{pageIndex, &page}}));
}

void WordFinder::setBook(const BookWords &book)
{
    reset(book.pages.size());
    std::vector<std::pair<std::size_t, const PageWords *>> pages;
    for (std::size_t p = 0; p < book.pages.size(); ++p) {
        pages.push_back({p, &book.pages[p]});
        // A page not read yet gets its keys when it is.
        m_keyed[p] = book.pages[p].state != PageState::NotRead || !book.pages[p].words.empty();
    }
    add(runOf(pages));
}

std::vector<WordFinder::SimilarKey> WordFinder::similarKeys(const QueryWord &word, bool asPrefix, bool &cut) const
{
    cut = false;
    std::vector<SimilarKey> found;
    const std::string_view query = word.key;
    const std::size_t n = query.size();
    const int limit = maxSimilarCost(n);
    // A short word's look-alikes are words of their own: as starts they would be found everywhere.
    asPrefix = asPrefix && n >= MinSimilarLetters;
    EditRows table(word);
    const auto &rows = table.rows;
    const auto fill = [&](std::string_view candidate, std::size_t j) { return table.fill(candidate, j); };
    std::size_t budget = MaxSimilarRows;
    for (std::size_t r = 0; r < m_runs.size() && budget > 0; ++r) {
        const Run &run = m_runs[r];
        std::string_view previous;
        std::size_t k = 0;
        while (k < run.keyEnd.size() && budget > 0) {
            const std::string_view key = run.key(k).substr(0, MaxKeyBytes);
            std::size_t same = 0; // rows up to the common start with the key before are still right
            while (same < previous.size() && same < key.size() && previous[same] == key[same])
                ++same;
            previous = key;
            int best = asPrefix ? rows[0][n] : limit + 1;
            std::size_t j = 1;
            for (; j <= key.size(); ++j) {
                if (j > same) {
                    budget -= budget > 0 ? 1 : 0; // a key begun is finished: MaxKeyBytes rows at most
                    if (fill(key, j) > limit)
                        break; // no key beginning so can come within the limit
                }
                if (asPrefix)
                    best = std::min(best, rows[j][n]);
            }
            if (j <= key.size()) {
                // Past every key that begins with the first j bytes of this one: as a start of
                // the search word, each came within the limit before those bytes, or none did.
                const std::size_t end = run.prefixRange(key.substr(0, j)).second;
                for (; asPrefix && best <= limit && k < end && budget > 0; ++k, --budget)
                    if (!startsWith(run.key(k), query))
                        found.push_back({best, r, k});
                cut = cut || (asPrefix && best <= limit && k < end);
                k = end;
                previous = {};
                continue;
            }
            if (!asPrefix)
                best = rows[key.size()][n];
            if (best <= limit && !startsWith(key, query))
                found.push_back({best, r, k});
            ++k;
        }
        // The rows ran out with keys of this run, or of the runs after it, not looked at.
        cut = cut || k < run.keyEnd.size() || (budget == 0 && r + 1 < m_runs.size());
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const SimilarKey &a, const SimilarKey &b) { return a.cost < b.cost; });
    if (found.size() > MaxSimilarKeys)
        found.resize(MaxSimilarKeys);
    return found;
}

SearchAnswer WordFinder::find(std::string_view query, const BookWords &book, std::size_t maxHits,
                              bool similar) const
{
    SearchAnswer answer;
    const std::size_t kept = utf8Cut(query, MaxQueryBytes);
    if (kept < query.size()) {
        query = query.substr(0, kept);
        answer.keptCharacters = std::size_t(std::count_if(
            query.begin(), query.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }
    std::vector<QueryWord> words = queryWords(query);
    if (words.size() > MaxQueryWords) {
        words.resize(MaxQueryWords);
        answer.wordsCut = true;
    }
    answer.wordsLookedFor = words.size();
    // A word typed twice finds what it finds once.
    for (std::size_t k = 0; k < words.size(); ++k)
        words.erase(std::remove_if(words.begin() + std::ptrdiff_t(k) + 1, words.end(),
                                   [&](const QueryWord &o) { return o.key == words[k].key; }),
                    words.end());
    if (words.empty())
        return answer;

    // What each word costs is known before any place is looked at: the rarest go first, and
    // the pages they leave are all the others need to be checked on.
    struct Found
    {
        std::uint32_t page;
        std::uint16_t word, line;
        bool similar; // by a key like the search word's, not beginning with it
    };
    struct Word
    {
        const QueryWord *query;
        std::vector<std::pair<std::size_t, std::size_t>> ranges; // per run
        std::vector<SimilarKey> similar;
        std::size_t places = 0;
        std::vector<Found> found; // on the pages still in question, in (page, word) order, exact first
    };
    std::vector<Word> looked(words.size());
    for (std::size_t k = 0; k < words.size(); ++k) {
        looked[k].query = &words[k];
        for (const Run &run : m_runs) {
            const auto range = run.prefixRange(words[k].key);
            looked[k].ranges.push_back(range);
            if (range.first < range.second)
                looked[k].places += run.placesEnd[range.second - 1] - run.placesBegin(range.first);
        }
        bool cut = false;
        if (similar)
            looked[k].similar = similarKeys(words[k], k + 1 == words.size(), cut);
        if (cut && answer.similarCut.empty())
            answer.similarCut = words[k].typed;
        for (const SimilarKey &s : looked[k].similar)
            looked[k].places += m_runs[s.run].placesEnd[s.key] - m_runs[s.run].placesBegin(s.key);
    }
    std::stable_sort(looked.begin(), looked.end(), [](const Word &a, const Word &b) { return a.places < b.places; });
    std::size_t visited = 0;
    std::vector<std::uint32_t> pages; // holding every word looked at so far, ascending
    for (std::size_t k = 0; k < looked.size(); ++k) {
        Word &w = looked[k];
        if (w.places > MaxPostingsVisited - visited) {
            answer.tooCommon = w.query->typed;
            return answer;
        }
        visited += w.places;
        w.found.reserve(w.places);
        const auto take = [&](const Run &run, std::size_t from, std::size_t to, bool like) {
            for (std::size_t i = from; i < to; ++i)
                w.found.push_back({run.places[i].page, run.places[i].word, run.places[i].line, like});
        };
        for (std::size_t r = 0; r < m_runs.size(); ++r) {
            const auto [first, last] = w.ranges[r];
            if (first < last)
                take(m_runs[r], m_runs[r].placesBegin(first), m_runs[r].placesEnd[last - 1], false);
        }
        for (const SimilarKey &s : w.similar)
            take(m_runs[s.run], m_runs[s.run].placesBegin(s.key), m_runs[s.run].placesEnd[s.key], true);
        std::sort(w.found.begin(), w.found.end(), [](const Found &a, const Found &b) {
            return placeBefore(a, b) || (!placeBefore(b, a) && !a.similar && b.similar);
        });
        // A word found by two of its keys ("an" in "Anna-Andersen") is one place, exact when either is.
        w.found.erase(std::unique(w.found.begin(), w.found.end(),
                                  [](const Found &a, const Found &b) { return a.page == b.page && a.word == b.word; }),
                      w.found.end());
        std::vector<std::uint32_t> on;
        for (const Found &p : w.found)
            if (on.empty() || on.back() != p.page)
                on.push_back(p.page);
        if (k > 0) {
            std::vector<std::uint32_t> both;
            std::set_intersection(pages.begin(), pages.end(), on.begin(), on.end(), std::back_inserter(both));
            on = std::move(both);
        }
        pages = std::move(on);
        if (pages.empty())
            return answer;
    }

    // Each page's places of every word, walked once in page order.
    std::vector<std::size_t> at(looked.size(), 0);
    std::vector<std::pair<std::uint16_t, std::size_t>> lines; // (line, word of the query)
    std::vector<std::uint16_t> matched;
    std::vector<SearchHit> similarHits; // shown after every exact one
    for (const std::uint32_t p : pages) {
        if (answer.hits.size() == maxHits) {
            answer.hitsCut = true;
            break;
        }
        lines.clear();
        matched.clear();
        bool pageSimilar = false;
        for (std::size_t k = 0; k < looked.size(); ++k) {
            const std::vector<Found> &found = looked[k].found;
            while (at[k] < found.size() && found[at[k]].page < p)
                ++at[k];
            std::size_t end = at[k];
            bool exact = false;
            for (; end < found.size() && found[end].page == p; ++end)
                exact = exact || !found[end].similar;
            pageSimilar = pageSimilar || !exact;
            // Where the word itself stands, its look-alikes are other words.
            for (; at[k] < end; ++at[k]) {
                if (exact && found[at[k]].similar)
                    continue;
                lines.push_back({found[at[k]].line, k});
                matched.push_back(found[at[k]].word);
            }
        }
        if (pageSimilar && similarHits.size() == maxHits) {
            answer.hitsCut = true;
            continue;
        }
        // The line that holds the most of the search words, the first such line on a tie.
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        std::uint16_t bestLine = 0;
        std::size_t bestCount = 0;
        for (std::size_t i = 0; i < lines.size();) {
            std::size_t j = i;
            while (j < lines.size() && lines[j].first == lines[i].first)
                ++j;
            if (j - i > bestCount) {
                bestCount = j - i;
                bestLine = lines[i].first;
            }
            i = j;
        }
        std::sort(matched.begin(), matched.end());
        matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
        if (p >= book.pages.size() || matched.empty() || matched.back() >= book.pages[p].words.size())
            continue; // keys of other words than these: nothing to show
        std::size_t bestWord = matched.front();
        for (std::uint16_t w : matched)
            if (book.pages[p].words[w].line == bestLine) {
                bestWord = w;
                break;
            }
        const std::vector<OcrWord> &pageWords = book.pages[p].words;
        SearchHit hit;
        hit.pageIndex = std::int32_t(p);
        // Words of a line follow each other (lines are numbered in reading order); a line is
        // shown up to MaxHitLineWords words around the word found.
        std::size_t first = bestWord, last = bestWord;
        while (first > 0 && pageWords[first - 1].line == bestLine && bestWord - first + 1 < MaxHitLineWords / 2)
            --first;
        while (last + 1 < pageWords.size() && pageWords[last + 1].line == bestLine &&
               last - first + 1 < MaxHitLineWords)
            ++last;
        for (std::size_t w = first; w <= last; ++w) {
            if (w > first)
                hit.line += ' ';
            hit.line += pageWords[w].text;
        }
        for (std::size_t i = 0; i < matched.size() && i < MaxHitBoxes; ++i) {
            const OcrWord &w = pageWords[matched[i]];
            hit.boxes.push_back({w.left, w.top, w.width, w.height});
        }
        hit.similar = pageSimilar;
        (pageSimilar ? similarHits : answer.hits).push_back(std::move(hit));
    }
    for (SearchHit &hit : similarHits) {
        if (answer.hits.size() == maxHits) {
            answer.hitsCut = true;
            break;
        }
        answer.hits.push_back(std::move(hit));
    }
    return answer;
}

} // namespace yb
