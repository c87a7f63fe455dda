/*
 * Checks yb::findPeople on word indexes built by hand, so no OCR runs and the position and
 * confidence of each word are known. Most tests write their pages as short strings, which bookOf
 * turns into placed words, and compare the resulting list as text or person by person. One fills
 * the index with random words instead and checks just the bounds and form of the list. The last
 * test leaves findPeople out and tries typed words against a single person.
 */
#include "search/PeopleIndex.h"
#include "search/TextKey.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

// QTest keeps the values of a data table by their meta type; this lets a whole book of pages be a
// column. It has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<QStringList>)

namespace {

// Pages of lines as OCR gives them: words apart by a space, and phrases set apart (names side by
// side under photos) by " | ". A line that begins with ">" stands below the one before, starting
// at the same place (a name set on two lines). A word of "~" is read with little confidence.
yb::BookWords bookOf(const std::vector<QStringList> &pages)
{
    // Space parts the words of a phrase, and Apart comes on top of it between phrases. In "Anna
    // Müller | Jörg", Anna starts at 100 and is 4 * 22 = 88 wide, Müller starts at 202 and ends at
    // 334, and Jörg starts at 334 + 14 + 300 = 648.
    constexpr int Height = 40, Space = 14, Apart = 300, LetterWidth = 22;
    yb::BookWords book;
    book.languages = "eng+deu";
    book.pages.resize(pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
        book.pages[p].state = yb::PageState::Read;
        int line = 0;
        std::vector<int> starts, lastStarts; // where the line's phrases begin
        for (QString text : pages[p]) {
            // The mark is taken off before the split, or it would become part of the first word's
            // text and width.
            const bool below = text.startsWith(QLatin1Char('>'));
            if (below)
                text.remove(0, 1);
            int left = 100;
            starts.clear();
            for (const QString &phrase : text.split(QStringLiteral(" | "))) {
                // starts.size() is the index of the phrase about to be placed. In "Anna | Jörg"
                // over ">Müller | Schäfer", Jörg stands at 502, so Schäfer is moved there from the
                // 546 that Müller's width would give. Phrases beyond those of the line above keep
                // their running position.
                if (below && starts.size() < lastStarts.size())
                    left = lastStarts[starts.size()];
                starts.push_back(left);
                for (QString w : phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    yb::OcrWord word;
                    word.confidence = 90;
                    if (w.startsWith(QLatin1Char('~'))) {
                        w.remove(0, 1);
                        word.confidence = 10;
                    }
                    word.text = w.toStdString();
                    word.line = std::uint16_t(line);
                    word.left = left;
                    word.top = 100 + line * (Height + 20);
                    // Counted in letters of w, not in bytes of the UTF-8 text, so "Müller" is as
                    // wide as "Muller": 6 * 22 = 132.
                    word.width = LetterWidth * int(w.size());
                    word.height = Height;
                    book.pages[p].words.push_back(word);
                    left += word.width + Space;
                }
                left += Apart;
            }
            // Kept for marked lines too, so several ">" lines in a row stay under the same starts.
            lastStarts = starts;
            ++line;
        }
    }
    return book;
}

// One line a page: the same phrase each time, then one of eight people in turn. With 12 pages the
// first four people come twice (Anna Müller on 0 and 8) and the others once, while everyPage is on
// all 12.
std::vector<QStringList> manyPages(int count, const QString &everyPage)
{
    const QStringList people = {"Anna Müller",  "Jörg Schäfer", "Zoé Dubois",   "Lukas Brandt",
                                "Mia Kowalski", "Björn Öberg",  "Renée Keller", "Tobias Becker"};
    std::vector<QStringList> pages;
    for (int p = 0; p < count; ++p)
        pages.push_back({everyPage + " | " + people[p % people.size()]});
    return pages;
}

} // namespace

// QTest runs each private slot as a test; one with a partner ending in _data runs once for each
// row of that table.
class PeopleTest : public QObject
{
    Q_OBJECT
private slots:
    void namesOfPages_data()
    {
        QTest::addColumn<std::vector<QStringList>>("pages");
        // One line a person: the name, a tab, then the pages counted from 0 with commas between.
        // The order goes by last name with accents set aside, so Öberg comes before Schäfer.
        QTest::addColumn<QString>("names"); // as yb names prints them

        QTest::newRow("names side by side, one per phrase")
            << std::vector<QStringList>{{"Anna Müller | Jörg Schäfer", "Zoé Dubois"}}
            << "Zoé Dubois\t0\nAnna Müller\t0\nJörg Schäfer\t0\n";
        QTest::newRow("four capitalised words together are two names")
            << std::vector<QStringList>{{"Anna Müller Jörg Schäfer"}} << "Anna Müller\t0\nJörg Schäfer\t0\n";
        QTest::newRow("a name inside a sentence, with a particle")
            << std::vector<QStringList>{{"the class of Anna von Bülow went to Berlin."}} << "Anna von Bülow\t0\n";
        QTest::newRow("captions of ordinary words are no names")
            << std::vector<QStringList>{{"Class Photo | Anna Müller", "Unsere Klasse", "Sports Day | Die Lehrer"}}
            << "Anna Müller\t0\n";
        // With three particles in a row the whole phrase is dropped; no shorter name is taken out
        // of it.
        QTest::newRow("particles, two at most")
            << std::vector<QStringList>{{"Maria de la Cruz | Anna von von von Müller"}} << "Maria de la Cruz\t0\n";
        // Each word is 61 letters long, so three with their spaces make 185 bytes and two make
        // 123. The row needs the limit on a name to lie between these.
        QTest::newRow("a name longer than a name may be is none")
            << std::vector<QStringList>{{QString("A%1 B%1 C%1").arg(QString(60, 'x')) + " | " +
                                         QString("A%1 B%1").arg(QString(60, 'x'))}}
            << QString("A%1 B%1\t0\n").arg(QString(60, 'x'));
        // A weakly read word cannot be half of a name, whether first or last, and the word left
        // beside it is then one word alone. A list without people prints as empty text.
        QTest::newRow("one word, and words read with little confidence are no names")
            << std::vector<QStringList>{{"Anna"}, {"Mia ~Kowalski"}, {"~Zoé Dubois"}} << "";
        QTest::newRow("a caption on many pages is no name")
            << manyPages(12, "Hillcrest Lyceum")
            << "Tobias Becker\t7\nLukas Brandt\t3,11\nZoé Dubois\t2,10\nRenée Keller\t6\nMia Kowalski\t4\n"
               "Anna Müller\t0,8\nBjörn Öberg\t5\nJörg Schäfer\t1,9\n";
        // The reading met most often gives the name, and the pages of the rarer one are added to
        // it: "WeiB" on page 1 goes to "Weiß" of pages 0 and 2.
        QTest::newRow("readings that differ by OCR's noise are one name, as read most")
            << std::vector<QStringList>{{"Jonas Weiß"},
                                        {"Jonas WeiB"},
                                        {"Jonas Weiß"},
                                        {"Maximilian Zimmermann"},
                                        {"Maximilian Zirnmermann"},
                                        {"Hannah Schafer"},
                                        {"Hannah Schäfer"},
                                        {"Hannah Schäfer"},
                                        {"Maximilian Zimmermann"}}
            << "Hannah Schäfer\t5,6,7\nJonas Weiß\t0,1,2\nMaximilian Zimmermann\t3,4,8\n";
        // Two pages against two: neither reading outnumbers the other, so neither counts as noise
        // of the other.
        QTest::newRow("alike readings as often met are two people")
            << std::vector<QStringList>{{"Mia Bauer"}, {"Mia Bäumer"}, {"Mia Bauer"}, {"Mia Bäumer"}}
            << "Mia Bauer\t0,2\nMia Bäumer\t1,3\n";
        QTest::newRow("alike names on one page are two people")
            << std::vector<QStringList>{{"Anna Meyer | Anna Meier"}} << "Anna Meier\t0\nAnna Meyer\t0\n";
        QTest::newRow("unlike names are not merged")
            << std::vector<QStringList>{{"Mia Bauer"}, {"Mia Becker"}} << "Mia Bauer\t0\nMia Becker\t1\n";
        QTest::newRow("a name over a line break in running text")
            << std::vector<QStringList>{{"pictured with Anna", "Müller and her class"}} << "Anna Müller\t0\n";
        // A capital after the break keeps the hyphen, as part of a double name; in the next row
        // the small letter of "mann" makes it a mere word break, and the hyphen goes.
        QTest::newRow("a double name broken at its hyphen")
            << std::vector<QStringList>{{"Greta Meyer-", "Lüdenscheidt won"}} << "Greta Meyer-Lüdenscheidt\t0\n";
        QTest::newRow("a last name broken at a hyphen")
            << std::vector<QStringList>{{"Paul Zimmer-", "mann won"}} << "Paul Zimmermann\t0\n";
        QTest::newRow("first name set above the last under a photo")
            << std::vector<QStringList>{{"Anna | Jörg", ">Müller | Schäfer"}} << "Anna Müller\t0\nJörg Schäfer\t0\n";
        // The next line has no letters to join, so the name ends at the break and loses its
        // hyphen.
        QTest::newRow("a hyphen before a line of marks alone")
            << std::vector<QStringList>{{"Paul Zimmer-", "\" \u201e"}} << "Paul Zimmer\t0\n";
        // Both lines start at the same place, yet no "Müller Jörg" may arise across the break.
        QTest::newRow("a name ending its line is not joined to the next")
            << std::vector<QStringList>{{"Anna Müller", "Jörg Schäfer"}} << "Anna Müller\t0\nJörg Schäfer\t0\n";
    }

    void namesOfPages()
    {
        QFETCH(std::vector<QStringList>, pages);
        QFETCH(QString, names);
        const yb::PeopleList list = yb::findPeople(bookOf(pages));
        QCOMPARE(QString::fromStdString(yb::peopleText(list)), names);
        // These books are far too small to reach a bound, so a flag set here would mean that
        // something was dropped without need.
        QVERIFY(!list.peopleCut && !list.pagesCut && !list.readingsCut);
    }

    // Pages not read yet hold no names and count for no caption's share.
    void unreadPages_areLeftOut()
    {
        // The words stay on the five pages changed below, so just their state can keep them out.
        // The 15 pages left still hold all eight people, since pages 5 to 12 go once round the
        // list.
        yb::BookWords book = bookOf(manyPages(20, "Hillcrest Lyceum"));
        for (std::size_t p = 0; p < 4; ++p)
            book.pages[p].state = yb::PageState::NotRead;
        book.pages[4].state = yb::PageState::Unreadable;
        const yb::PeopleList list = yb::findPeople(book);
        QCOMPARE(int(list.people.size()), 8);
        for (const yb::Person &person : list.people) {
            QVERIFY(person.name != "Hillcrest Lyceum");
            for (const yb::NamePlace &place : person.places)
                QVERIFY(place.page >= 5);
        }
    }

    // Someone on more pages than a line may list keeps the first of them, and that is said.
    void personOnTooManyPages_keepsTheFirst()
    {
        // On every fifth page: too few of them for a caption.
        std::vector<QStringList> pages;
        // Gives her two pages more than the bound. Were the bound 3, she would stand on pages 0,
        // 5, 10, 15 and 20, and the last one kept would be 5 * (3 - 1) = 10.
        for (std::size_t p = 0; p < 5 * (yb::MaxPagesPerPerson + 2); ++p)
            pages.push_back({p % 5 == 0 ? QStringLiteral("Anna Müller") : QStringLiteral("the class went out")});
        const yb::PeopleList list = yb::findPeople(bookOf(pages));
        QCOMPARE(int(list.people.size()), 1);
        QVERIFY(list.pagesCut);
        QCOMPARE(list.people[0].places.size(), yb::MaxPagesPerPerson);
        QCOMPARE(list.people[0].places.back().page, std::int32_t(5 * (yb::MaxPagesPerPerson - 1)));
    }

    // Words as a damaged or hostile index may hold them (marks alone, hyphens and stops anywhere, boxes
    // overlapping, out of order, of no height, lines out of order): the list stays within its bounds,
    // each name whole and without tabs or line breaks.
    void hostileWords_keepTheListWithinBounds()
    {
        // A fixed seed gives the same words on every run, so a failure can be repeated.
        QRandomGenerator rng(5);
        const QString pieces[] = {"Anna", "Müller-", "-", "\"", "„Zoé", "von", "O'Brien", "X", "ÄÖÜ", "Lee.",
                                  "(Jörg", "Schäfer)", "de", "\u00ac", "Mc", "Ölz-Ünal", "''", "a-", "B-c", "Ü"};
        yb::BookWords book;
        book.languages = "eng+deu";
        book.pages.resize(60);
        for (yb::PageWords &page : book.pages) {
            page.state = yb::PageState::Read;
            for (int w = 0; w < 400; ++w) {
                yb::OcrWord word;
                // The range must equal the number of pieces, as a larger one would read past the
                // array.
                word.text = pieces[rng.bounded(20)].toStdString();
                word.line = std::uint16_t(rng.bounded(30));
                word.left = std::int32_t(rng.bounded(3000)) - 500;
                word.top = std::int32_t(rng.bounded(3000)) - 500;
                word.width = std::int32_t(rng.bounded(300));
                // About a third of the boxes get no height at all, and a few more draw 0 from the
                // second range.
                word.height = std::int32_t(rng.bounded(3) == 0 ? 0 : rng.bounded(80));
                word.confidence = std::uint8_t(rng.bounded(101));
                page.words.push_back(word);
            }
        }
        const yb::PeopleList list = yb::findPeople(book);
        QVERIFY(list.people.size() <= yb::MaxPeople);
        for (const yb::Person &person : list.people) {
            QVERIFY(!person.name.empty() && person.name.size() <= yb::MaxNameBytes);
            QVERIFY(person.name.find_first_of("\t\n\r") == std::string::npos);
            QVERIFY(!person.places.empty() && person.places.size() <= yb::MaxPagesPerPerson);
            // Strictly rising, so a page is neither out of order nor listed twice for one person.
            for (std::size_t i = 1; i < person.places.size(); ++i)
                QVERIFY(person.places[i - 1].page < person.places[i].page);
        }
    }

    void nameMatches_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("start of the last name") << "mül" << true;
        QTest::newRow("without the accent") << "Muller" << true;
        QTest::newRow("both names, any order") << "müller an" << true;
        // "Mueller" has one letter more than the key's "muller", and that much difference must
        // still match.
        QTest::newRow("read a letter off") << "Mueller" << true;
        QTest::newRow("the middle of a word") << "ller" << false;
        QTest::newRow("another name") << "Schäfer" << false;
        // Every typed word has to be met: "anna" begins "annalena", but nothing in the key answers
        // "schäfer".
        QTest::newRow("one word of two that is not there") << "anna schäfer" << false;
    }

    void nameMatches()
    {
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        yb::Person person;
        person.name = "Anna-Lena Müller";
        // Written by hand in the form of a key: small letters, no accents, the hyphen closed up
        // and a space between first and last name. It has to agree with the name above, since
        // findPeople does not fill it here.
        person.key = "annalena muller";
        QCOMPARE(yb::nameMatches(person, yb::queryWords(typed.toStdString())), matches);
    }
};

// Nothing here needs a GUI, so the test runs on a core application without a display.
QTEST_GUILESS_MAIN(PeopleTest)
#include "people_test.moc"
