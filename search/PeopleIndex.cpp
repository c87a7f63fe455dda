#include "search/PeopleIndex.h"

#include "search/OrdinaryWords.h"
#include "search/TextKey.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

namespace yb {

namespace {

// Lower-case words that stand inside names ("Ludwig van Beethoven", "Anna von Bülow").
constexpr std::string_view Particles[] = {"da", "de", "del", "della", "den", "der", "di",  "do", "dos",
                                          "du", "la", "le",  "ten",   "ter", "van", "von", "zu"};

// Particles that may stand together between two words of a name.
constexpr std::size_t MaxParticles = 2;

// One OCR word as a part of a phrase.
struct Token
{
    const OcrWord *word = nullptr;
    QString text;           // without the quotes, brackets and stops around it
    bool name = false;      // a capitalised word that may be part of a name
    bool particle = false;  // "von", "van" ...
    bool stops = false;     // a stop or comma after it: the phrase ends here
    bool hyphenEnd = false; // it ends with a hyphen: the word goes on at the next line's start
};

bool isParticle(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view t(utf8.constData(), std::size_t(utf8.size()));
    return std::find(std::begin(Particles), std::end(Particles), t) != std::end(Particles);
}

// A capitalised word of letters (hyphens and apostrophes inside), at least two letters, in lower
// case after its first letter or all in capitals.
bool capitalised(const QString &w)
{
    if (w.size() < 2 || !w.front().isUpper() || !w.back().isLetter())
        return false;
    int letters = 0, lower = 0;
    QChar previous;
    for (const QChar c : w) {
        if (c.isLetter()) {
            ++letters;
            lower += c.isLower() ? 1 : 0;
        } else if (c != u'-' && c != u'\'' && c != u'\u2019') {
            return false;
        } else if (!previous.isLetter()) {
            return false; // two marks in a row
        }
        previous = c;
    }
    return letters >= 2 && (lower > 0 || letters >= 3);
}

std::string keyOf(const QString &word)
{
    const QByteArray utf8 = word.toUtf8();
    return searchKey(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

Token tokenOf(const OcrWord &w, std::string_view languages)
{
    Token t;
    t.word = &w;
    QString text = QString::fromUtf8(w.text.data(), qsizetype(w.text.size()));
    static const QString Openers = QStringLiteral("\"'([{\u201e\u201c\u201a\u2018\u00ab\u00bb");
    static const QString Closers = QStringLiteral("\"')]}\u201c\u201d\u2019\u2018\u00bb\u00ab");
    static const QString Stops = QStringLiteral(".,;:!?/|");
    while (!text.isEmpty() && Openers.contains(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && (Closers.contains(text.back()) || Stops.contains(text.back()))) {
        t.stops = t.stops || Stops.contains(text.back()) || text.back() == u')';
        text.chop(1);
    }
    if (!t.stops && text.size() > 2 && (text.back() == u'-' || text.back() == u'\u00ac')) {
        t.hyphenEnd = true;
        text.chop(1);
    }
    t.text = text;
    t.particle = isParticle(text);
    t.name = w.confidence >= MinNameConfidence && capitalised(text) && !isOrdinaryWord(keyOf(text), languages);
    return t;
}

WordBox unite(const WordBox &a, const WordBox &b)
{
    if (a.width <= 0 || a.height <= 0)
        return b;
    const std::int32_t left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    const std::int32_t right = std::max(a.left + a.width, b.left + b.width);
    const std::int32_t bottom = std::max(a.top + a.height, b.top + b.height);
    return {left, top, right - left, bottom - top};
}

WordBox boxOf(const OcrWord &w)
{
    return {w.left, w.top, w.width, w.height};
}

// A line of a page: its tokens, where its phrases begin, its height.
struct Line
{
    std::vector<Token> tokens;
    std::vector<int> phrase; // per token
    std::int32_t height = 0, top = 0, bottom = 0;
};

// A run of name words (and particles between them) inside one phrase: [first, last] of a line's tokens.
struct Run
{
    std::size_t first = 0, last = 0;
    std::size_t names = 0;
};

std::int32_t gapAfter(const Line &line, std::size_t i)
{
    const OcrWord &a = *line.tokens[i].word, &b = *line.tokens[i + 1].word;
    return b.left - (a.left + a.width);
}

// The runs of a line: name words together in one phrase; longer than a name, cut at their widest gaps.
std::vector<Run> runsOf(const Line &line)
{
    std::vector<Run> runs;
    const std::size_t n = line.tokens.size();
    std::size_t i = 0;
    while (i < n) {
        if (!line.tokens[i].name) {
            ++i;
            continue;
        }
        Run run{i, i, 1};
        std::size_t j = i;
        while (!line.tokens[j].stops && !line.tokens[j].hyphenEnd && j + 1 < n &&
               line.phrase[j + 1] == line.phrase[j]) {
            // Particles count when a name word follows them in the phrase ("de la", "van der").
            std::size_t k = j + 1;
            while (k < n && line.tokens[k].particle && !line.tokens[k].stops && k + 1 < n &&
                   line.phrase[k + 1] == line.phrase[k] && k - j <= MaxParticles)
                ++k;
            if (k >= n || !line.tokens[k].name || line.phrase[k] != line.phrase[j] || k - j > MaxParticles + 1)
                break;
            j = k;
            ++run.names;
        }
        run.last = j;
        std::vector<Run> pending{run};
        while (!pending.empty()) {
            Run r = pending.back();
            pending.pop_back();
            if (r.names <= MaxNameWords) {
                runs.push_back(r);
                continue;
            }
            // The widest gap after a name word; of gaps alike, the one nearest the middle.
            std::size_t cut = r.first, before = 0;
            std::int32_t widest = -1;
            std::size_t evenest = r.names;
            for (std::size_t k = r.first; k < r.last; ++k) {
                before += line.tokens[k].name ? 1 : 0;
                if (!line.tokens[k].name)
                    continue;
                const std::int32_t gap = gapAfter(line, k);
                const std::size_t uneven = before > r.names - before ? 2 * before - r.names : r.names - 2 * before;
                if (gap > widest || (gap == widest && uneven < evenest)) {
                    widest = gap;
                    evenest = uneven;
                    cut = k;
                }
            }
            Run left{r.first, cut, 0}, right{cut + 1, r.last, 0};
            while (right.first <= right.last && !line.tokens[right.first].name)
                ++right.first;
            for (std::size_t k = left.first; k <= left.last; ++k)
                left.names += line.tokens[k].name ? 1 : 0;
            for (std::size_t k = right.first; k <= right.last; ++k)
                right.names += line.tokens[k].name ? 1 : 0;
            pending.push_back(right);
            pending.push_back(left);
        }
        i = j + 1;
    }
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.first < b.first; });
    return runs;
}

struct Candidate
{
    QString text;
    std::string key;
    std::size_t words = 0;
    WordBox box;
    int confidence = 0;
};

// The candidate of a run's tokens (of one line, or of two joined at a line break).
bool candidateOf(const std::vector<const Token *> &tokens, Candidate &out)
{
    QStringList words;
    std::vector<std::string> keys;
    WordBox box;
    int confidence = 100;
    bool joinNext = false; // the word before ended in a hyphen at a line break
    for (const Token *t : tokens) {
        box = unite(box, boxOf(*t->word));
        confidence = std::min(confidence, int(t->word->confidence));
        if (joinNext && !words.isEmpty() && !t->text.isEmpty()) {
            // "Meyer-" and "Lüdenscheidt" are one name; "Zimmer-" and "mann" one word.
            words.back() += (t->text.front().isUpper() ? QStringLiteral("-") : QString()) + t->text;
            joinNext = t->hyphenEnd;
            continue;
        }
        joinNext = t->hyphenEnd;
        words << t->text;
    }
    std::size_t names = 0;
    for (const QString &w : words) {
        if (isParticle(w))
            continue;
        if (!capitalised(w))
            return false;
        ++names;
        keys.push_back(keyOf(w));
    }
    if (names < MinNameWords || names > MaxNameWords || isParticle(words.front()) || isParticle(words.back()))
        return false;
    out.text = words.join(QLatin1Char(' '));
    if (std::size_t(out.text.toUtf8().size()) > MaxNameBytes)
        return false;
    out.key.clear();
    for (const std::string &k : keys) {
        if (k.empty())
            return false;
        out.key += (out.key.empty() ? "" : " ") + k;
    }
    out.words = names;
    out.box = box;
    out.confidence = confidence;
    return true;
}

std::vector<Line> linesOf(const PageWords &page, std::string_view languages)
{
    std::vector<Line> lines;
    const std::size_t count = std::min<std::size_t>(page.words.size(), MaxWordsPerPage);
    for (std::size_t w = 0; w < count; ++w) {
        const OcrWord &word = page.words[w];
        if (lines.empty() || w == 0 || page.words[w - 1].line != word.line)
            lines.emplace_back();
        lines.back().tokens.push_back(tokenOf(word, languages));
    }
    for (Line &line : lines) {
        std::vector<std::int32_t> heights;
        line.top = line.tokens.front().word->top;
        line.bottom = line.top;
        for (const Token &t : line.tokens) {
            heights.push_back(t.word->height);
            line.top = std::min(line.top, t.word->top);
            line.bottom = std::max(line.bottom, t.word->top + t.word->height);
        }
        std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
        line.height = std::max<std::int32_t>(1, heights[heights.size() / 2]);
        int phrase = 0;
        for (std::size_t i = 0; i < line.tokens.size(); ++i) {
            if (i > 0 && (line.tokens[i - 1].stops || gapAfter(line, i - 1) > PhraseGapHeights * line.height))
                ++phrase;
            line.phrase.push_back(phrase);
        }
    }
    return lines;
}

bool wholePhrase(const Line &line, const Run &run)
{
    return (run.first == 0 || line.phrase[run.first - 1] != line.phrase[run.first]) &&
           (run.last + 1 == line.tokens.size() || line.phrase[run.last + 1] != line.phrase[run.last]);
}

// The names on one page: each line's runs, and runs joined over a line break: a name's words at
// one line's end and the next one's start (in running text, or broken at a hyphen), or a first
// name set above the last name under a photo.
std::vector<Candidate> pageCandidates(const PageWords &page, std::string_view languages)
{
    std::vector<Candidate> found;
    const std::vector<Line> lines = linesOf(page, languages);
    std::vector<std::vector<Run>> runs;
    for (const Line &line : lines)
        runs.push_back(runsOf(line));
    std::vector<std::vector<bool>> used(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l)
        used[l].assign(runs[l].size(), false);
    const auto tokensOf = [&](std::size_t l, const Run &r, std::vector<const Token *> &into) {
        for (std::size_t i = r.first; i <= r.last; ++i)
            into.push_back(&lines[l].tokens[i]);
    };
    for (std::size_t l = 0; l + 1 < lines.size(); ++l) {
        const Line &a = lines[l], &b = lines[l + 1];
        // Only the next line down, close below.
        if (b.top < a.top || b.top - a.bottom > std::max(a.height, b.height))
            continue;
        // Names set on two lines first, then names running on into the next line.
        for (const bool stackedPass : {true, false})
            for (std::size_t i = 0; i < runs[l].size(); ++i) {
                const Run &ra = runs[l][i];
                const bool atEnd = ra.last + 1 == a.tokens.size() && !a.tokens[ra.last].stops;
                const bool hyphen = a.tokens[ra.last].hyphenEnd;
                for (std::size_t j = 0; j < runs[l + 1].size() && !used[l][i]; ++j) {
                    if (used[l + 1][j])
                        continue;
                    const Run &rb = runs[l + 1][j];
                    bool join = false;
                    if (stackedPass) {
                        const OcrWord &fa = *a.tokens[ra.first].word, &la = *a.tokens[ra.last].word;
                        const OcrWord &fb = *b.tokens[rb.first].word, &lb = *b.tokens[rb.last].word;
                        const std::int32_t widthA = la.left + la.width - fa.left, widthB = lb.left + lb.width - fb.left;
                        const std::int32_t overlap =
                            std::min(la.left + la.width, lb.left + lb.width) - std::max(fa.left, fb.left);
                        join = ra.names == 1 && rb.names == 1 && wholePhrase(a, ra) && wholePhrase(b, rb) &&
                               2 * overlap > std::min(widthA, widthB);
                    } else {
                        // Running text goes on at the left of the next line, not in a column beside.
                        join = (atEnd || hyphen) && rb.first == 0 && (ra.names == 1 || hyphen) &&
                               b.tokens[rb.first].word->left < a.tokens[ra.last].word->left;
                    }
                    if (!join)
                        continue;
                    std::vector<const Token *> tokens;
                    tokensOf(l, ra, tokens);
                    tokensOf(l + 1, rb, tokens);
                    Candidate c;
                    if (candidateOf(tokens, c)) {
                        found.push_back(std::move(c));
                        used[l][i] = used[l + 1][j] = true;
                    }
                }
            }
        // A word broken at a hyphen goes on in a lower-case piece, which is no run of its own.
        if (!runs[l].empty() && !used[l].back()) {
            const Run &ra = runs[l].back();
            if (a.tokens[ra.last].hyphenEnd && ra.last + 1 == a.tokens.size() && !b.tokens.empty() &&
                !b.tokens.front().text.isEmpty() && b.tokens.front().text.front().isLower() &&
                b.tokens.front().word->left < a.tokens[ra.last].word->left) {
                std::vector<const Token *> tokens;
                tokensOf(l, ra, tokens);
                tokens.push_back(&b.tokens.front());
                Candidate c;
                if (candidateOf(tokens, c)) {
                    found.push_back(std::move(c));
                    used[l].back() = true;
                }
            }
        }
    }
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (std::size_t i = 0; i < runs[l].size(); ++i) {
            std::vector<const Token *> tokens;
            tokensOf(l, runs[l][i], tokens);
            Candidate c;
            if (!used[l][i] && candidateOf(tokens, c))
                found.push_back(std::move(c));
        }
    return found;
}

// The words of a key ("anna muller").
std::vector<std::string_view> keyWords(std::string_view key)
{
    std::vector<std::string_view> words;
    while (!key.empty()) {
        const std::size_t space = key.find(' ');
        words.push_back(key.substr(0, space));
        key = space == std::string_view::npos ? std::string_view() : key.substr(space + 1);
    }
    return words;
}

// A reading joins a like one met on at least this many times its pages.
constexpr std::size_t MergeShare = 2;
// The most bytes two readings of a word differ in, in length or in letters, that a search forgives.
constexpr std::size_t MaxAlikeBytes = 4;

// One reading of a name (its key) and where it stands.
struct Reading
{
    std::string key;
    std::vector<std::string_view> words;
    std::map<QString, std::pair<int, int>> texts; // as read: how often, the sum of confidences
    std::map<std::int32_t, WordBox> places;       // page: where
    std::vector<std::string> typed;               // the words of its first text, particles left out
    int head = -1;                                // the reading it was merged into
};

// Whether two readings of as many words are one name that OCR read differently: each word as
// like the other's as a search forgives.
bool alike(const Reading &a, const Reading &b)
{
    if (a.words.size() != b.words.size() || a.typed.size() != a.words.size() || b.typed.size() != b.words.size())
        return false;
    for (std::size_t w = 0; w < a.words.size(); ++w) {
        if (a.words[w] == b.words[w])
            continue;
        // Two edits at most, each a byte or two (a letter folded to two, "ss" read as "b"), tell
        // them apart: words of other lengths or other letters need no table.
        const std::string_view x = a.words[w], y = b.words[w];
        if ((x.size() > y.size() ? x.size() - y.size() : y.size() - x.size()) > MaxAlikeBytes)
            return false;
        std::array<int, 256> count{};
        for (const char c : x)
            ++count[static_cast<unsigned char>(c)];
        for (const char c : y)
            --count[static_cast<unsigned char>(c)];
        int onlyX = 0, onlyY = 0;
        for (const int c : count)
            (c > 0 ? onlyX : onlyY) += c > 0 ? c : -c;
        if (std::max(onlyX, onlyY) > int(MaxAlikeBytes))
            return false;
        // The confusions are known from the letter as printed: either reading may hold it.
        const QueryWord wa{a.typed[w], std::string(a.words[w])}, wb{b.typed[w], std::string(b.words[w])};
        if (similarCost(wa, b.words[w]) < 0 && similarCost(wb, a.words[w]) < 0)
            return false;
    }
    return true;
}

QString mostRead(const Reading &r)
{
    auto best = r.texts.begin();
    for (auto it = r.texts.begin(); it != r.texts.end(); ++it)
        if (it->second.first > best->second.first ||
            (it->second.first == best->second.first && it->second.second > best->second.second))
            best = it;
    return best->first;
}

} // namespace

PeopleList findPeople(const BookWords &book)
{
    PeopleList list;
    std::vector<Reading> readings;
    std::unordered_map<std::string, std::size_t> byKey;
    std::size_t pagesRead = 0;
    for (std::size_t p = 0; p < book.pages.size(); ++p) {
        const PageWords &page = book.pages[p];
        if (page.state != PageState::Read)
            continue;
        ++pagesRead;
        for (Candidate &c : pageCandidates(page, book.languages)) {
            auto found = byKey.find(c.key);
            if (found == byKey.end()) {
                if (readings.size() == MaxNameReadings) {
                    list.readingsCut = true;
                    continue;
                }
                found = byKey.emplace(c.key, readings.size()).first;
                readings.emplace_back();
                readings.back().key = c.key;
            }
            Reading &r = readings[found->second];
            auto &text = r.texts[c.text];
            ++text.first;
            text.second += c.confidence;
            r.places.emplace(std::int32_t(p), c.box); // the first place on a page stands for it
        }
    }
    for (Reading &r : readings) {
        r.words = keyWords(r.key);
        for (const QString &w : r.texts.begin()->first.split(QLatin1Char(' ')))
            if (!isParticle(w))
                r.typed.push_back(w.toStdString());
    }

    // The readings met on most pages first: each other joins the first of those it is like, when
    // they share no page (two people of alike names stand together in a class's list) and it is
    // met on at most half as many pages (OCR misreads a name now and then; Bauer and Bäumer are
    // two people each on their pages).
    std::vector<std::size_t> order(readings.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return readings[a].places.size() > readings[b].places.size() ||
               (readings[a].places.size() == readings[b].places.size() && readings[a].key < readings[b].key);
    });
    std::vector<std::size_t> heads;
    // Heads by their first word and the first letter of their last, and the other way round: a
    // misread name has one word right and seldom the other's first letter wrong, and a reading is
    // compared only with those few (a book's worth of names costs a few comparisons each, not
    // one against every other).
    std::unordered_map<std::string, std::vector<std::size_t>> byFirst, byLast;
    for (const std::size_t i : order) {
        Reading &r = readings[i];
        const std::string first = std::string(r.words.front()) + ' ' + r.words.back().front();
        const std::string last = std::string(r.words.back()) + ' ' + r.words.front().front();
        for (const auto *bucket : {&byFirst[first], &byLast[last]}) {
            for (const std::size_t h : *bucket) {
                const Reading &head = readings[h];
                const auto sharePage = [&] {
                    return std::any_of(r.places.begin(), r.places.end(),
                                       [&](const auto &place) { return head.places.count(place.first) > 0; });
                };
                if (MergeShare * r.places.size() <= head.places.size() && alike(head, r) && !sharePage()) {
                    r.head = int(h);
                    break;
                }
            }
            if (r.head >= 0)
                break;
        }
        if (r.head >= 0) {
            Reading &head = readings[std::size_t(r.head)];
            head.places.insert(r.places.begin(), r.places.end());
            continue;
        }
        heads.push_back(i);
        byFirst[first].push_back(i);
        byLast[last].push_back(i);
    }

    for (const std::size_t h : heads) {
        const Reading &r = readings[h];
        // On many pages, and on a good share of those read: a caption.
        if (r.places.size() >= MinCaptionPages && double(r.places.size()) >= CaptionPageShare * double(pagesRead))
            continue;
        Person person;
        person.name = mostRead(r).toStdString();
        person.key = r.key;
        for (const auto &[page, box] : r.places) {
            if (person.places.size() == MaxPagesPerPerson) {
                list.pagesCut = true;
                break;
            }
            person.places.push_back({page, box});
        }
        list.people.push_back(std::move(person));
    }
    if (list.people.size() > MaxPeople) {
        std::stable_sort(list.people.begin(), list.people.end(),
                         [](const Person &a, const Person &b) { return a.places.size() > b.places.size(); });
        list.people.resize(MaxPeople);
        list.peopleCut = true;
    }
    // As an index of names is read: by last name, then the whole name.
    std::sort(list.people.begin(), list.people.end(), [](const Person &a, const Person &b) {
        const std::string_view la = keyWords(a.key).back(), lb = keyWords(b.key).back();
        return la != lb ? la < lb : a.key < b.key;
    });
    return list;
}

bool nameMatches(const Person &person, const std::vector<QueryWord> &typed)
{
    const std::vector<std::string_view> words = keyWords(person.key);
    return std::all_of(typed.begin(), typed.end(), [&](const QueryWord &q) {
        return std::any_of(words.begin(), words.end(),
                           [&](std::string_view w) { return w.starts_with(q.key) || similarCost(q, w, true) >= 0; });
    });
}

std::string peopleText(const PeopleList &list)
{
    std::string out;
    for (const Person &p : list.people) {
        out += p.name;
        out += '\t';
        for (std::size_t i = 0; i < p.places.size(); ++i)
            out += (i > 0 ? "," : "") + std::to_string(p.places[i].page);
        out += '\n';
    }
    return out;
}

} // namespace yb
