/*
 * Checks how the words OCR reads from a book become searchable: folding words to keys, finding
 * pages by those keys, storing the index as a file and filling it in the background. The helpers
 * below build words directly, so the search and file checks need no OCR, while the indexer checks
 * write a package into a temporary folder and run BookIndexer on it. Table-driven checks come in
 * pairs: a slot ending in _data lists rows, and the slot named without that ending runs once per
 * row. The slots share no fields, so a slot sets up what it needs itself. Where indexing runs,
 * signal spies are attached before open() and results are read after the finished signal.
 */
#include "IndexFixture.h"
#include "NameBook.h"
#include "search/BookIdentity.h"
#include "search/BookIndexer.h"
#include "search/IndexFile.h"
#include "search/PageOcr.h"
#include "search/SearchMessages.h"
#include "search/TextKey.h"
#include "search/WordSearch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

yb::OcrWord word(const char *text, int line, int left = 10)
{
    yb::OcrWord w;
    w.text = text;
    w.line = std::uint16_t(line);
    w.left = left;
    w.top = 100 * line;
    w.width = 50;
    w.height = 20;
    w.confidence = 90;
    return w;
}

// Two pages of words as OCR would give them, and one not read yet.
yb::BookWords sampleBook()
{
    yb::BookWords book;
    book.languages = "eng+deu";
    book.package.size = 1234;
    book.package.pageCount = 3;
    book.package.digest.fill(7);
    // The third page keeps its default state, NotRead, and has no words. index_roundTrips and the
    // damaged rows rely on that, and on page 0 holding seven words that start with "Class".
    book.pages.resize(3);
    book.pages[0].state = yb::PageState::Read;
    book.pages[0].words = {
        word("Class", 0),    word("of", 0),        word("2019", 0), word("Jörg", 1), word("Meyer-Lüdenscheidt,", 1),
        word("Anna", 2, 10), word("Müller", 2, 80)};
    book.pages[1].state = yb::PageState::Read;
    book.pages[1].words = {word("ANNA", 0), word("Schäfer", 0), word("Zoë", 1), word("Weiß", 1)};
    return book;
}

// Writes a package of pages drawn without names, for checks that need a real file but no words to
// read. Page i is drawn from seed + i, so seeds 1 and 9 with two pages use 1, 2 and 9, 10 and
// share no page seed.
std::string packageAt(const QString &path, int pages, char seed)
{
    std::vector<namebook::Page> book;
    for (int i = 0; i < pages; ++i)
        book.push_back(namebook::drawPage(400, 300, {}, quint32(seed + i)));
    // An empty path means the package could not be written; callers that go on to use the file's
    // content check for it.
    return namebook::writeBook(path + QStringLiteral("-pages"), book, path) ? path.toStdString() : std::string();
}

} // namespace

// Qt Test runs each private slot as a check of its own, apart from the _data slots, which it calls
// to fill the table of the slot they are named after.
class SearchTest : public QObject
{
    Q_OBJECT
private slots:
    // The rows give a word as it may be typed or printed and the key it must fold to. Search words
    // and OCR words meet as such keys, so two spellings find each other when their keys agree.
    void searchKey_foldsCaseAccentsAndHyphens_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("key");
        QTest::newRow("ascii") << "Anna"
                               << "anna";
        QTest::newRow("umlaut") << "Müller"
                                << "muller";
        QTest::newRow("sharp s") << "Weiß"
                                 << "weiss";
        QTest::newRow("capital umlaut") << "ÖZIL"
                                        << "ozil";
        QTest::newRow("acute") << "Chloé"
                               << "chloe";
        QTest::newRow("diaeresis") << "Zoë"
                                   << "zoe";
        QTest::newRow("slashed o") << "Øberg"
                                   << "oberg";
        QTest::newRow("caron") << "Šimek"
                               << "simek";
        QTest::newRow("hyphen") << "Meyer-Lüdenscheidt"
                                << "meyerludenscheidt";
        QTest::newRow("en dash") << "Krüger–Haas"
                                 << "krugerhaas";
        // A soft hyphen is an invisible character inside the word. It has to go just as a visible
        // hyphen does, or the word would not match its plain spelling.
        QTest::newRow("soft hyphen") << "Zimmer\u00ADmann"
                                     << "zimmermann";
        QTest::newRow("apostrophe") << "O'Brien"
                                    << "obrien";
        QTest::newRow("trailing comma") << "Schmidt,"
                                        << "schmidt";
        // The first character is the single ligature character for fi, which has to become the two
        // letters f and i.
        QTest::newRow("ligature") << "ﬁscher"
                                  << "fischer";
        QTest::newRow("digits") << "2019"
                                << "2019";
        // A word without letters or digits gives an empty key, which wordKeys must leave out: see
        // its result for "-".
        QTest::newRow("punctuation only") << "--"
                                          << "";
    }
    void searchKey_foldsCaseAccentsAndHyphens()
    {
        QFETCH(QString, word);
        QFETCH(QString, key);
        QCOMPARE(QString::fromStdString(yb::searchKey(word.toStdString())), key);
    }

    void wordKeys_findDoubleNamesByEitherPart()
    {
        const auto keys = yb::wordKeys("Meyer-Lüdenscheidt");
        // The first key is the whole name without its hyphen and the second starts at the part
        // after it. "meyer" needs no key of its own, since a search matches the start of a key and
        // "meyerludenscheidt" already starts with it.
        QCOMPARE(keys, (std::vector<std::string>{"meyerludenscheidt", "ludenscheidt"}));
        QCOMPARE(yb::wordKeys("Krüger–Haas"), (std::vector<std::string>{"krugerhaas", "haas"}));
        QCOMPARE(yb::wordKeys("-"), std::vector<std::string>{});
    }

    // The rows run against sampleBook(). The line and box count describe the first hit only, and
    // rows that expect no page leave them empty and 0.
    void find_matchesPagesWithEveryWord_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("boxes");
        QTest::newRow("one word, two pages") << "anna" << QList<int>{0, 1} << "Anna Müller" << 1;
        QTest::newRow("prefix") << "mül" << QList<int>{0} << "Anna Müller" << 1;
        QTest::newRow("without accents") << "muller anna" << QList<int>{0} << "Anna Müller" << 2;
        QTest::newRow("any order, other line") << "jorg anna" << QList<int>{0} << "Jörg Meyer-Lüdenscheidt," << 2;
        QTest::newRow("second part of a double name") << "Lüdensch" << QList<int>{0} << "Jörg Meyer-Lüdenscheidt," << 1;
        // The typed hyphen folds away as well: "meyer-lu" becomes "meyerlu", which starts the key
        // "meyerludenscheidt".
        QTest::newRow("double name typed with hyphen")
            << "meyer-lu" << QList<int>{0} << "Jörg Meyer-Lüdenscheidt," << 1;
        QTest::newRow("sharp s typed ss") << "weiss" << QList<int>{1} << "Zoë Weiß" << 1;
        QTest::newRow("case") << "SCHÄFER" << QList<int>{1} << "ANNA Schäfer" << 1;
        // Müller is on page 0 and Weiß on page 1, so neither page has both.
        QTest::newRow("one word missing") << "müller weiss" << QList<int>{} << "" << 0;
        // "ller" is inside "muller" but does not start it, and matching works from the start of a
        // key.
        QTest::newRow("not a prefix") << "ller" << QList<int>{} << "" << 0;
        // The query holds a hyphen and spaces, so it leaves no key. That has to mean no hits, not
        // a match with every page.
        QTest::newRow("nothing to search") << " - " << QList<int>{} << "" << 0;
    }
    void find_matchesPagesWithEveryWord()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, pages);
        QFETCH(QString, line);
        QFETCH(int, boxes);
        const yb::BookWords book = sampleBook();
        yb::WordFinder finder;
        finder.setBook(book);
        const auto hits = finder.find(query.toStdString(), book).hits;
        QList<int> found;
        for (const auto &h : hits)
            found << h.pageIndex;
        QCOMPARE(found, pages);
        // The guard keeps front() from being called on an empty result in the rows that expect no
        // page.
        if (!hits.empty()) {
            QCOMPARE(QString::fromStdString(hits.front().line), line);
            QCOMPARE(int(hits.front().boxes.size()), boxes);
        }
    }

    // Names as OCR misread their letters outside ASCII, and as it read them right: the right
    // ones first, then the misread ones marked; a page only when every word is on it.
    void find_similarWordsFollowExactOnes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("pages"); // "≈" marks a similar page
        // Page numbers are positions in the read[] array of the slot below. Page 9 comes before
        // page 1 because exact pages go first, and page order holds within each group.
        QTest::newRow("ø read right, as g, as @") << "Øberg" << QStringList{"0", "9", "1≈", "2≈"};
        QTest::newRow("typed without the ø") << "oberg" << QStringList{"0", "9", "1≈", "2≈"};
        // Page 9 has Øberg but no Søren, so it drops out although one word matches exactly.
        QTest::newRow("two words, each misread") << "Søren Øberg" << QStringList{"0", "1≈", "2≈"};
        QTest::newRow("æ read as ee") << "Ræder" << QStringList{"3≈"};
        QTest::newRow("ß read as B") << "Weiß" << QStringList{"4≈"};
        // Page 6 reads "Maxirnilian": the m became r and an n was added, which is two edits in a
        // word of ten letters.
        QTest::newRow("two edits in a long word") << "Maximilian" << QStringList{"5", "6≈"};
        // Page 6 also has "Schrnidt", the same two edits, but in a word of seven letters that is
        // too far, so only page 5 is found.
        QTest::newRow("two edits in a short word are too many") << "Schmidt" << QStringList{"5"};
        // A similar word may match by its start too: "maxim" is one letter away from "maxir", the
        // start of "Maxirnilian".
        QTest::newRow("the last word as a start") << "maxim" << QStringList{"5", "6≈"};
        // Page 8 has "Jena", one letter away from "jens". For a word this short such a difference
        // would let in too many other names, so the page stays out.
        QTest::newRow("short words only as typed") << "jens" << QStringList{"3", "4"};
        // Four letters or fewer do not rule out a known misreading: ø read as g turns "Bøe" into
        // the "Bge" of page 11.
        QTest::newRow("a short word's confusion, as a whole word") << "Bøe" << QStringList{"10", "11≈"};
        QTest::newRow("ñ read as fi, ł as t") << "Muñoz Łukasz" << QStringList{"12≈"};
        // The key of "Muñoz" is the same as that of "Munoz", yet only the first finds "Mufioz".
        // The search therefore has to look at the letters as typed, not at the folded key alone.
        QTest::newRow("n typed as such is not read as fi") << "Munoz" << QStringList{};
        QTest::newRow("two names' words on different pages") << "Ræder Weiß" << QStringList{};
        // "Reeder" is exact on page 3 and "Weiß" similar on page 4. Similar matches are held to
        // the same rule as exact ones: all words on one page.
        QTest::newRow("exact on one page, similar on the other") << "Reeder Weiß" << QStringList{};
    }
    // Builds one page per string, all its words on one line, and runs each query twice: with
    // similar words and without. The second run must give the exact pages of the first and nothing
    // else.
    void find_similarWordsFollowExactOnes()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, pages);
        const char *read[] = {"Søren Øberg",        "Sgren Gberg",         "Sbren @berg", "Jens Reeder",
                              "Jens Weib",          "Maximilian Schmidt",  "Maxirnilian Schrnidt",
                              "Hannah Lindqvist",   "Jena Paulsen",        "Anne Øberg",
                              "Åse Bøe Bear",       "Åse Bge",             "Mufioz tukasz"};
        yb::BookWords book;
        book.package.pageCount = std::size(read);
        for (const char *line : read) {
            yb::PageWords page;
            page.state = yb::PageState::Read;
            int left = 10;
            for (const QString &w : QString::fromUtf8(line).split(' ')) {
                // word() takes a C string, while the split parts are QStrings, so the text is
                // filled in afterwards. Steps of 60 leave a gap of 10 between boxes that are 50
                // wide.
                page.words.push_back(word("", 0, left));
                page.words.back().text = w.toStdString();
                left += 60;
            }
            book.pages.push_back(std::move(page));
        }
        yb::WordFinder finder;
        finder.setBook(book);
        QStringList found;
        // The mark is added from the hit's similar flag, so one comparison covers the pages, their
        // order and which of them are similar.
        for (const yb::SearchHit &h : finder.find(query.toStdString(), book).hits)
            found << QString::number(h.pageIndex) + (h.similar ? "≈" : "");
        QCOMPARE(found, pages);
        // Without similar words, only the exact pages.
        QStringList exact;
        for (const yb::SearchHit &h : finder.find(query.toStdString(), book, yb::MaxHits, false).hits)
            exact << QString::number(h.pageIndex);
        // Keeps the entries made of digits alone: {"0", "9", "1≈", "2≈"} becomes {"0", "9"}.
        QStringList expected = pages.filter(QRegularExpression("^\\d+$"));
        QCOMPARE(exact, expected);
    }

    // A query is looked for up to its bounds, and the answer says what was cut.
    void find_cutsTheQueryAndSaysSo_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<bool>("wordsCut");
        QTest::addColumn<int>("keptCharacters");
        // Builds "ann anna ann anna ..." with 16 words in all, each of which matches the Anna on
        // both read pages.
        QString sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen += QString("ann%1 ").arg(QString(i % 2 ? "a" : ""));
        QTest::newRow("sixteen words") << sixteen.trimmed() << QList<int>{0, 1} << false << 0;
        // Only page 1 has Weiß. Had the seventeenth word been looked for, page 0 would be gone, so
        // getting both pages shows that it was left out.
        QTest::newRow("the seventeenth is not looked for") << sixteen + "weiss" << QList<int>{0, 1} << true << 0;
        // The query is 5 + 300 = 305 bytes and is cut to 256. What is left of the x word is still
        // searched for, so no page matches.
        QTest::newRow("cut at 256 bytes") << "anna " + QString(300, 'x') << QList<int>{} << false << 256;
        // The kept length is given in characters, not bytes. Each ü takes two bytes in UTF-8, so
        // after the 6 bytes of "weiss " the other 250 hold 125 of them, which makes 131
        // characters.
        QTest::newRow("cut at a character's start")
            << "weiss " + QString(200, QChar(0xFC)) << QList<int>{} << false << 6 + 125;
    }
    void find_cutsTheQueryAndSaysSo()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, pages);
        QFETCH(bool, wordsCut);
        QFETCH(int, keptCharacters);
        const yb::BookWords book = sampleBook();
        yb::WordFinder finder;
        finder.setBook(book);
        const yb::SearchAnswer answer = finder.find(query.toStdString(), book);
        QList<int> found;
        for (const auto &h : answer.hits)
            found << h.pageIndex;
        QCOMPARE(found, pages);
        QCOMPARE(answer.wordsCut, wordsCut);
        QCOMPARE(int(answer.keptCharacters), keptCharacters);
        // Each kind of cut gives one report, and a query within both bounds gives none. A
        // keptCharacters of 0 stands for "not cut", not for an empty query.
        QCOMPARE(int(yb::reports(answer).size()), int(wordsCut) + int(keptCharacters > 0));
    }

    // Every word of every page is found by each of 16 search words: the search walks each place
    // once (it used to compare every pair) and gives the pages asked for, at most.
    void denseIndex_sixteenWords_endsWithEveryPage()
    {
        yb::PackageIdentity identity;
        identity.size = 1;
        identity.pageCount = 12;
        const yb::BookWords book = fixture::denseIndex(identity);
        yb::WordFinder finder;
        finder.setBook(book);
        std::string query;
        for (const std::string &w : fixture::denseWords())
            query += w + " ";
        QElapsedTimer clock;
        clock.start();
        const yb::SearchAnswer all = finder.find(query, book);
        QVERIFY(clock.elapsed() < 60000); // a hang, not a speed
        QCOMPARE(all.hits.size(), std::size_t(12));
        // Twelve pages and 16 words are within the bounds, so none of the marks for an incomplete
        // answer may be set.
        QVERIFY(!all.hitsCut && !all.wordsCut && all.tooCommon.empty());
        QCOMPARE(all.hits[11].pageIndex, 11);
        QCOMPARE(all.hits[0].line, std::string("Anna Müller Jörg Brandt Zoë Weiß Lukas Keller"));
        // Far more words match than a hit may mark, so the number of boxes stops at MaxHitBoxes.
        QCOMPARE(all.hits[0].boxes.size(), yb::MaxHitBoxes);
        // The third argument limits the pages given. The limit keeps the first pages in order, 0
        // to 4, and hitsCut says that there were more.
        const yb::SearchAnswer first = finder.find(query, book, 5);
        QCOMPARE(first.hits.size(), std::size_t(5));
        QVERIFY(first.hitsCut);
        QCOMPARE(first.hits[4].pageIndex, 4);
    }

    // A search looks at MaxPostingsVisited places at most: beyond that the word that would take it
    // past is said to be too common, and no page is given rather than pages it was not checked on.
    void wordsFoundEverywhere_areTooCommon()
    {
        yb::PackageIdentity identity;
        identity.size = 1;
        // The smallest page count at which pages of MaxWordsPerPage words hold more than
        // MaxPostingsVisited words together. With bounds of 10 and 3, for example, 10 / 3 + 1
        // gives 4 pages and 12 words.
        identity.pageCount = std::uint32_t(yb::MaxPostingsVisited / yb::MaxWordsPerPage + 1);
        const yb::BookWords book = fixture::denseIndex(identity);
        yb::WordFinder finder;
        finder.setBook(book);
        std::string query;
        for (const std::string &w : fixture::denseWords())
            query += w + " ";
        const yb::SearchAnswer all = finder.find(query, book);
        QVERIFY(all.hits.empty());
        QVERIFY(!all.tooCommon.empty());
        const auto said = yb::reports(all);
        QCOMPARE(int(said.size()), 1);
        QCOMPARE(said[0].code, yb::Problem::SearchTooCommon);
        // One of them alone is within bounds.
        const yb::SearchAnswer one = finder.find("weiß", book);
        QVERIFY(one.tooCommon.empty());
        QCOMPARE(one.hits.size(), std::size_t(identity.pageCount));
    }

    // The walk for similar words computes MaxSimilarRows rows at most: in an index of more distinct
    // words than that lets it see, the word is named as looked for in part of the book, and said;
    // in a small one nothing is said.
    void similarWalkRunOut_isSaid()
    {
        yb::BookWords book;
        book.languages = "eng+deu";
        // Distinct words that share the search word's start, so each costs rows of its own.
        QRandomGenerator rng(7);
        // The division gives the pages whose words would use up the rows at one row per word. The
        // two more leave at least one full page over, also when the division rounds down.
        const std::size_t pages = yb::MaxSimilarRows / yb::MaxWordsPerPage + 2;
        book.pages.resize(pages);
        for (yb::PageWords &page : book.pages) {
            page.state = yb::PageState::Read;
            for (std::uint32_t w = 0; w < yb::MaxWordsPerPage; ++w) {
                // Six random letters after "lin" give 26^6, about 309 million, possible words, so
                // repeats are rare. The fixed seed gives the same words on each run.
                std::string text = "lin";
                for (int i = 0; i < 6; ++i)
                    text += char('a' + rng.bounded(26));
                page.words.push_back(word(text.c_str(), int(w / 10), int(w % 10) * 60));
            }
        }
        yb::WordFinder finder;
        finder.setBook(book);
        const yb::SearchAnswer cut = finder.find("Lindqvist", book);
        // The word is named as it was typed, not by its folded key, since the report repeats it to
        // the reader.
        QCOMPARE(cut.similarCut, std::string("Lindqvist"));
        const auto said = yb::reports(cut);
        QVERIFY(std::any_of(said.begin(), said.end(), [](const yb::Report &r) {
            return r.code == yb::Problem::SearchSimilarCut && r.args == std::vector<std::string>{"Lindqvist"};
        }));
        // Exact searches walk no similar words.
        QVERIFY(finder.find("Lindqvist", book, yb::MaxHits, false).similarCut.empty());

        const yb::BookWords small = sampleBook();
        // The same finder takes a second book. setBook() has to replace the first index entirely,
        // and the mark of the earlier cut must not carry over into the new answer.
        finder.setBook(small);
        const yb::SearchAnswer whole = finder.find("Lindqvist", small);
        QVERIFY(whole.similarCut.empty());
        for (const yb::Report &r : yb::reports(whole))
            QVERIFY(r.code != yb::Problem::SearchSimilarCut);
    }

    // Pages keyed one at a time as OCR reads them, in any order, are found as a book keyed at once.
    void pagesAddedOneByOne_findAsTheWholeBook()
    {
        const QStringList people = namebook::peopleNames();
        yb::BookWords book;
        book.pages.resize(37);
        for (std::size_t p = 0; p < book.pages.size(); ++p) {
            book.pages[p].state = yb::PageState::Read;
            // Twelve names, one per line. The steps of 7 and 3 through the list of people give
            // neighbouring pages a different mix of names.
            for (int n = 0; n < 12; ++n)
                for (const QString &part : people[int(p * 7 + std::size_t(n) * 3) % people.size()].split(' '))
                    book.pages[p].words.push_back(word(part.toUtf8().constData(), n));
        }
        yb::WordFinder whole, added;
        whole.setBook(book);
        // reset() gives the number of pages before any is set, because setPage() is then called
        // with page numbers out of order.
        added.reset(book.pages.size());
        // 37 is prime, so steps of 17 reach each page exactly once: 0, 17, 34, 14, 31 and so on.
        for (std::size_t i = 0; i < book.pages.size(); ++i)
            added.setPage((i * 17) % book.pages.size(), book.pages[(i * 17) % book.pages.size()]);
        for (const char *query : {"anna", "mü", "meyer-lü", "lüdenscheidt jonas", "s", "zoé weiß", "krüger haas o"}) {
            const auto a = whole.find(query, book).hits, b = added.find(query, book).hits;
            QCOMPARE(a.size(), b.size());
            // Guards against a comparison of two empty lists, which would pass without showing
            // anything. Only the last query may find nothing, since no page need have all three of
            // its words.
            QVERIFY2(!a.empty() || std::string(query) == "krüger haas o", query);
            for (std::size_t i = 0; i < a.size(); ++i) {
                QCOMPARE(a[i].pageIndex, b[i].pageIndex);
                QCOMPARE(a[i].line, b[i].line);
                QCOMPARE(a[i].boxes.size(), b[i].boxes.size());
            }
        }
    }

    // The header is read first: another book's index, or one larger than an index of its page
    // count can be, is refused at the cost of a few bytes, however large it is.
    void indexFile_refusedByItsHeader_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("another book's") << "other" << int(yb::IndexReadStatus::OtherPackage);
        QTest::newRow("larger than its page count allows") << "large" << int(yb::IndexReadStatus::Damaged);
    }
    void indexFile_refusedByItsHeader()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QTemporaryDir dir;
        const std::string package = packageAt(dir.filePath("book.yb"), 2, 1);
        QVERIFY(!package.empty());
        const std::string path = yb::indexPathBeside(package);
        yb::IndexWanted wanted;
        // Naming the package makes the reader compare it with the header. Left unset, as in the
        // last step below, an index of any package is accepted.
        wanted.package.emplace();
        QVERIFY(yb::packageIdentity(package, *wanted.package));
        if (kind == "other") {
            QVERIFY(fixture::writeOtherBookIndex(path, 32 << 20));
        } else {
            // This index is of the right package, so only its size can be the reason for refusal:
            // one byte more than an index of two pages may have.
            std::string bytes = yb::encodeIndex(fixture::denseIndex(*wanted.package));
            bytes.resize(std::size_t(yb::maxIndexBytesFor(2) + 1), 'x');
            QVERIFY(yb::replaceAtomically(path, bytes));
        }
        yb::BookWords words;
        const std::int64_t before = fixture::bytesRead();
        const yb::IndexReadResult read = yb::readIndexFile(path, words, &wanted);
        const std::int64_t cost = fixture::bytesRead() - before;
        QCOMPARE(int(read.status), status);
        QVERIFY(words.pages.empty());
        // A negative starting count fails the check too, since no cost could be worked out from
        // it. The ceiling is 65,536 bytes, while the other book's index is asked for with a size
        // of 33,554,432.
        QVERIFY2(before >= 0 && cost < 64 * 1024, qPrintable(QString::number(cost)));
        if (kind == "other") {
            // Well formed: without a package to be of, it reads whole.
            QCOMPARE(yb::readIndexFile(path, words).status, yb::IndexReadStatus::Read);
            QVERIFY(words.pages.size() > 1);
            QCOMPARE(words.pages[1].words.size(), std::size_t(yb::MaxWordsPerPage));
        }
    }

    void index_roundTrips()
    {
        const yb::BookWords book = sampleBook();
        yb::BookWords read;
        QCOMPARE(yb::decodeIndex(yb::encodeIndex(book), read).status, yb::IndexReadStatus::Read);
        // Comparing the encoded bytes covers everything the format stores, without a comparison
        // written out for each field.
        QCOMPARE(yb::encodeIndex(read), yb::encodeIndex(book));
        QCOMPARE(read.pages[0].words[4].text, std::string("Meyer-Lüdenscheidt,"));
        // The unread page has to come back as unread. Taken for a page that was read and had no
        // words, it would count as done.
        QCOMPARE(read.pages[2].state, yb::PageState::NotRead);
    }

    // Every way the bytes can lie is refused as a whole, with what was wrong.
    void damagedIndex_isRefused_data()
    {
        QTest::addColumn<int>("offset"); // where to change the bytes; -1 cuts the last byte
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        // The languages text follows the header and is 7 bytes long here, so the page table starts
        // right behind it. After one table entry per page come the words, page 0 first. The
        // offsets below hold for sampleBook() only and move when its languages or page count
        // change.
        const int table = int(yb::IndexHeaderSize) + 7; // after "eng+deu"
        const int firstWord = table + 3 * int(yb::IndexPageEntrySize);
        QTest::newRow("signature") << 0 << QByteArray("xbwi") << int(yb::IndexReadStatus::NotIndex);
        QTest::newRow("version") << 4 << QByteArray("\x02", 1) << int(yb::IndexReadStatus::NewerFormat);
        // Numbers are stored with the low byte first, so these bytes make 2,147,483,647 pages. The
        // count has to be checked against the size of the data before any memory is set aside for
        // it.
        QTest::newRow("huge page count") << 48 << QByteArray("\xff\xff\xff\x7f", 4)
                                         << int(yb::IndexReadStatus::Damaged);
        // The length is given because the bytes contain zeros; without it QByteArray would stop at
        // the first one and change only two bytes.
        QTest::newRow("languages past the end")
            << 52 << QByteArray("\xff\xff\x00\x00", 4) << int(yb::IndexReadStatus::Damaged);
        QTest::newRow("unknown page state") << table << QByteArray("\x05", 1) << int(yb::IndexReadStatus::Damaged);
        // Page 0's word count goes from 7 to 255, more than its bytes can hold.
        QTest::newRow("word count beyond its bytes")
            << table + 4 << QByteArray("\xff\x00", 2) << int(yb::IndexReadStatus::Damaged);
        // This is the word count in the third entry, at 12 bytes per entry. It claims one word for
        // a page whose state says it was not read.
        QTest::newRow("words of an unread page")
            << table + 2 * 12 + 4 << QByteArray("\x01", 1) << int(yb::IndexReadStatus::Damaged);
        // Changes the high byte of the first word's first coordinate: 10 becomes 0x7f00000a, which
        // is 2,130,706,442.
        QTest::newRow("coordinate out of range")
            << firstWord + 3 << QByteArray("\x7f", 1) << int(yb::IndexReadStatus::Damaged);
        // 0xc8 is 200, while a confidence ends at 100.
        QTest::newRow("confidence over 100")
            << firstWord + 18 << QByteArray("\xc8", 1) << int(yb::IndexReadStatus::Damaged);
        QTest::newRow("text length past the page")
            << firstWord + 19 << QByteArray("\xff", 1) << int(yb::IndexReadStatus::Damaged);
        // Overwrites the first letter of "Class" with the escape character. The lengths still fit,
        // so only a check of the text itself can refuse it.
        QTest::newRow("control character in a word")
            << firstWord + 20 << QByteArray("\x1b", 1) << int(yb::IndexReadStatus::Damaged);
        QTest::newRow("cut short") << -1 << QByteArray() << int(yb::IndexReadStatus::Damaged);
    }
    // Damages one place of a valid index and decodes it. As many bytes are replaced as are put in,
    // so everything behind them stays where it was and the changed field is the one thing wrong.
    void damagedIndex_isRefused()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        std::string data = yb::encodeIndex(sampleBook());
        if (offset < 0)
            data.pop_back();
        else
            data.replace(std::size_t(offset), std::size_t(bytes.size()), bytes.toStdString());
        yb::BookWords read;
        // Filled in beforehand so that the check below fails unless decodeIndex() clears what the
        // caller passed in, also when it refuses the data.
        read.languages = "kept?";
        const auto result = yb::decodeIndex(data, read);
        QCOMPARE(int(result.status), status);
        QVERIFY(read.pages.empty() && read.languages.empty()); // nothing half-read is kept
        // A wrong signature or a newer version is explained by its status alone. Damaged covers
        // many causes, so it has to come with a detail.
        if (status == int(yb::IndexReadStatus::Damaged))
            QVERIFY(!result.detail.empty());
    }

    void indexFile_thatIsAFifo_isRefusedWithoutBlocking()
    {
        QTemporaryDir dir;
        const std::string fifo = dir.filePath("book.yb.words").toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        yb::BookWords read;
        // Opening a FIFO for reading normally waits until something opens it for writing, and
        // nothing does here. A reader that opened it the plain way would hang instead of returning
        // CantOpen.
        QCOMPARE(yb::readIndexFile(fifo, read).status, yb::IndexReadStatus::CantOpen);
    }

    // The index beside a package is used only when it was made from that package; one made from
    // another, or damaged, is said and left unused.
    void indexBeside_isUsedOnlyWhenItMatches_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::addColumn<int>("note");
        // A note of -1 means that no problem may be reported.
        QTest::newRow("matching") << "matching" << true << -1;
        QTest::newRow("other package, same page count") << "other" << false << int(yb::IndexNote::Mismatched);
        QTest::newRow("package grown by a byte") << "grown" << false << int(yb::IndexNote::Mismatched);
        QTest::newRow("damaged") << "damaged" << false << int(yb::IndexNote::Damaged);
    }
    void indexBeside_isUsedOnlyWhenItMatches()
    {
        QFETCH(QString, kind);
        QFETCH(bool, used);
        QFETCH(int, note);
        QTemporaryDir dir;
        const std::string package = packageAt(dir.filePath("book.yb"), 2, 1);
        const std::string other = packageAt(dir.filePath("other.yb"), 2, 9);
        QVERIFY(!package.empty() && !other.empty());
        yb::BookWords words;
        words.languages = "eng+deu";
        // For "other" the index takes the identity of the second package but is stored beside the
        // first. Both have two pages, so the page count alone can't tell them apart.
        QVERIFY(yb::packageIdentity(kind == "other" ? other : package, words.package));
        words.pages.resize(2);
        for (auto &p : words.pages) {
            p.state = yb::PageState::Read;
            p.words = {word("Brandt", 0)};
        }
        std::string bytes = yb::encodeIndex(words);
        // The identity still matches here, so the missing bytes are the only reason to refuse the
        // index.
        if (kind == "damaged")
            bytes.resize(bytes.size() - 3);
        QVERIFY(yb::replaceAtomically(yb::indexPathBeside(package), bytes));
        if (kind == "grown") {
            // The package grows after its identity went into the index. The file object closes at
            // the end of this block, so the added byte is on disk before the indexer opens the
            // package.
            QFile f(QString::fromStdString(package));
            QVERIFY(f.open(QIODevice::Append) && f.write("x", 1) == 1);
        }
        yb::IndexerSettings settings;
        settings.autoIndexPages = 0; // no OCR here: only what is taken up
        yb::BookIndexer indexer(package, settings);
        QVERIFY(indexer.open());
        QCOMPARE(indexer.pagesDone(), used ? 2 : 0);
        // Both pages hold "Brandt", so an index that is used gives two hits. One that is refused
        // must not add a single page.
        QCOMPARE(indexer.search("brandt").hits.size(), used ? std::size_t(2) : std::size_t(0));
        const auto problems = indexer.problems();
        QCOMPARE(int(problems.size()), note < 0 ? 0 : 1);
        if (note >= 0) {
            QCOMPARE(int(problems[0].note), note);
            const QString text = QString::fromStdString(yb::describe(problems[0]));
            // The message has to name the index file and say that it is not used, so the reader
            // knows which file it is about and what became of it.
            QVERIFY2(text.contains(QString::fromStdString(yb::indexPathBeside(package))) && text.contains("not used"),
                     qPrintable(text));
        }
    }

    // The whole road without a window: OCR on workers, progress as values, search while it runs,
    // the index kept in a private cache folder and taken up again by the next indexer.
    void indexer_readsPagesAndKeepsThemInTheCache()
    {
        QTemporaryDir dir;
        std::vector<namebook::Page> pages = {namebook::drawPage(1240, 600, {"Anna Müller", "Jörg Brandt"}, 1, true),
                                             namebook::drawPage(1240, 600, {"Zoë Meyer-Lüdenscheidt"}, 2, true),
                                             namebook::drawPage(1240, 600, {"Lukas Weiß", "Anna Schäfer"}, 3, true)};
        const QString package = dir.filePath("book.yb");
        QVERIFY(namebook::writeBook(dir.filePath("pages"), pages, package));
        yb::IndexerSettings settings;
        // Neither this folder nor the ones above it exist yet, so the indexer has to create them.
        // The permissions it gives are checked below.
        settings.cacheFolder = dir.filePath("cache/yearbook-viewer/index").toStdString();
        settings.workers = 2;
        // Without a delay, the pause is the only thing that can hold the reading back during the
        // 300 ms wait below.
        settings.startDelayMs = 0;
        std::string indexPath;
        {
            yb::BookIndexer indexer(package.toStdString(), settings);
            QSignalSpy progress(&indexer, &yb::BookIndexer::progress);
            QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
            indexer.pause(); // a turn decoding: nothing is read until it is over
            QVERIFY(indexer.open());
            QTest::qWait(300);
            QCOMPARE(indexer.pagesDone(), 0);
            indexer.resume();
            // The wait runs the event loop, which lets the signals in, and returns as soon as
            // finished arrives. The two minutes are a limit for slow machines, not a time the
            // check takes.
            QVERIFY(finished.wait(120000));
            QCOMPARE(finished.first().first().toBool(), true);
            QCOMPARE(progress.size(), 3);
            // One signal per page, and the last one carries pages done and pages in all.
            QCOMPARE(progress.last(), (QList<QVariant>{3, 3}));
            const auto anna = indexer.search("anna").hits;
            QCOMPARE(anna.size(), std::size_t(2));
            QCOMPARE(anna[0].pageIndex, 0);
            QCOMPARE(anna[1].pageIndex, 2);
            const auto zoe = indexer.search("ludensch meyer").hits;
            QCOMPARE(zoe.size(), std::size_t(1));
            QCOMPARE(zoe[0].pageIndex, 1);
            // The two search words match the same printed word, one by each of its keys, so it is
            // boxed once and not twice.
            QCOMPARE(zoe[0].boxes.size(), std::size_t(1));
            // Copied out because the indexer ends with this block. Its end also makes sure that
            // the next indexer can take the pages from nothing but the stored index.
            indexPath = indexer.indexPath();
        }
        struct stat st
        {
        };
        QCOMPARE(::stat(settings.cacheFolder.c_str(), &st), 0);
        // The mask leaves only the permission bits. The folder and the file hold names from the
        // book, so just the user who owns them may get in.
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(::stat(indexPath.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        yb::BookIndexer again(package.toStdString(), settings);
        QVERIFY(again.open());
        QCOMPARE(again.pagesDone(), 3);
        // With all three pages taken from the cache there is nothing left to read, so no indexing
        // may start.
        QVERIFY(!again.running());
        QCOMPARE(again.search("brandt").hits.size(), std::size_t(1));
    }

    void indexer_largeBookWaitsForRequest_andCancelEndsIt()
    {
        QTemporaryDir dir;
        const std::string package = packageAt(dir.filePath("book.yb"), 6, 3);
        yb::IndexerSettings settings;
        settings.cacheFolder = dir.filePath("cache").toStdString();
        // The book has six pages, one more than may be indexed unasked, so open() has to leave it
        // waiting until start() is called.
        settings.autoIndexPages = 5;
        settings.workers = 1;
        const yb::CancelToken token;
        yb::BookIndexer indexer(package, settings, token);
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        QVERIFY(indexer.waitsForRequest());
        QVERIFY(!indexer.running());
        // Paused before it starts, so that no page can be read before the cancel and pagesDone()
        // is sure to be 0. The cancel also has to reach an indexer that is paused.
        indexer.pause();
        indexer.start();
        QVERIFY(indexer.running());
        token.cancel(); // the book's token, set by whoever closes it
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(indexer.pagesDone(), 0);
    }

    // Indexing that starts by itself waits out its delay (nothing is read meanwhile), and a
    // cancel ends it during the wait.
    void indexer_startDelay_readsNothingAndCancels()
    {
        QTemporaryDir dir;
        const std::string package = packageAt(dir.filePath("book.yb"), 3, 4);
        yb::IndexerSettings settings;
        settings.cacheFolder = dir.filePath("cache").toStdString();
        // The longest delay that can be set, so that the cancel below comes during the wait and
        // not after it.
        settings.startDelayMs = yb::IndexerSettings::MaxStartDelayMs;
        yb::BookIndexer indexer(package, settings);
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        QVERIFY(!indexer.waitsForRequest());
        // An indexer counts as running while it waits out its delay; waitsForRequest() is kept for
        // books that need start().
        QVERIFY(indexer.running());
        QTest::qWait(500);
        QCOMPARE(indexer.pagesDone(), 0);
        indexer.cancel();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), false);
        // A cancel is something asked for, so it must not be reported as a problem.
        QVERIFY(indexer.problems().empty());
    }

    // A language asked for that the data folder lacks is said, with the folder; the pages are read
    // with the others, and the index says which were used.
    void indexer_missingLanguage_readsWithTheOthers()
    {
        // The folder comes back with its closing slash, as the path put together below needs it.
        // Without readable English data there is nothing to link to, and the check is skipped
        // rather than failed.
        const std::string installed = yb::checkOcrLanguages("eng").folder;
        if (installed.empty() || ::access((installed + "eng.traineddata").c_str(), R_OK) != 0)
            QSKIP("Tesseract's English language data is not installed");
        QTemporaryDir dir, data;
        QVERIFY(QFile::link(QString::fromStdString(installed) + "eng.traineddata", data.filePath("eng.traineddata")));
        const QByteArray before = qgetenv("TESSDATA_PREFIX");
        // Points Tesseract to a folder that holds a link to the English data and nothing else, so
        // German is missing whatever the machine has installed. This applies to the whole process,
        // hence the copy of the old value.
        qputenv("TESSDATA_PREFIX", data.path().toLocal8Bit());
        const QString package = dir.filePath("book.yb");
        QVERIFY(namebook::writeBook(
            dir.filePath("pages"), {namebook::drawPage(1240, 600, {"Jonas Brandt", "Mia Fischer"}, 1, true)}, package));
        yb::IndexerSettings settings; // eng+deu
        settings.cacheFolder = dir.filePath("cache").toStdString();
        settings.startDelayMs = 0;
        yb::BookIndexer indexer(package.toStdString(), settings);
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        const bool ended = finished.wait(120000);
        // Put back before the result is checked, because a failed QVERIFY returns at once and the
        // slots after this one would see the temporary folder. A null value means that the
        // variable was not set, which is not the same as set to nothing.
        before.isNull() ? qunsetenv("TESSDATA_PREFIX") : qputenv("TESSDATA_PREFIX", before);
        QVERIFY(ended);
        QCOMPARE(finished.first().first().toBool(), true);
        const auto problems = indexer.problems();
        QCOMPARE(int(problems.size()), 1);
        QCOMPARE(problems[0].note, yb::IndexNote::MissingLanguages);
        QCOMPARE(problems[0].path, data.path().toStdString() + "/");
        QCOMPARE(problems[0].detail, "the OCR language data for deu is not installed (" + data.path().toStdString() +
                                         "/ holds eng); eng is used");
        // The index records what was really used, "eng", not the "eng+deu" that was asked for.
        QCOMPARE(indexer.words().languages, std::string("eng"));
        QCOMPARE(indexer.search("brandt").hits.size(), std::size_t(1));
    }

    // An engine that can't start stops this book's indexing only: the token may be the book's.
    void indexer_withoutLanguageData_saysSoOnceAndLeavesTheBookToken()
    {
        QTemporaryDir dir;
        const std::string package = packageAt(dir.filePath("book.yb"), 3, 5);
        yb::IndexerSettings settings;
        settings.cacheFolder = dir.filePath("cache").toStdString();
        settings.languages = "xyzzy";
        // Two workers can each meet the missing language data, yet a single problem may be
        // reported.
        settings.workers = 2;
        const yb::CancelToken token;
        yb::BookIndexer indexer(package, settings, token);
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), false);
        // The caller's token may serve other work on the same book. A failed start has to end this
        // indexer by other means than cancelling that token.
        QVERIFY(!token.cancelled());
        const auto problems = indexer.problems();
        QCOMPARE(int(problems.size()), 1);
        QCOMPARE(problems[0].note, yb::IndexNote::CantRunOcr);
    }
};

// Supplies main() with an application object, whose event loop the signal spies need for their
// waits. The .moc include below it is needed because a class with Q_OBJECT is defined in a source
// file.
QTEST_MAIN(SearchTest)
#include "search_test.moc"
