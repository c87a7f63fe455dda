/*
 * Runs the reading of a book's pages in a helper process, with a real helper on drawn names and
 * with one that fails on request, and checks how the helper's answers are parsed. The book tests
 * draw and pack pages, open a BookIndexer on the package, wait for it to finish and then compare
 * its problems, page states and search hits. FAULT_OCR and FAULT_OCR_PAGE choose the fault and
 * must be set before the helper starts, because it reads them from its own environment. Tests that
 * start a helper also check that its process is gone. The last tests need no process: they hand
 * bytes straight to the parsers.
 */
#include "NameBook.h"
#include "search/BookIndexer.h"
#include "search/OcrHelper.h"
#include "search/OcrProtocol.h"
#include "search/SearchMessages.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/wait.h>

// Lets IndexNote travel in a QVariant, which a column of a test's data table needs. It stands at
// global scope because the macro specialises a Qt template.
Q_DECLARE_METATYPE(yb::IndexNote)

namespace {

// No helper is left: every child of this test has ended and been reaped.
bool noChildLeft()
{
    // With WNOHANG a child still running gives 0 and an ended one gives its pid; only a process
    // without children gets -1 with ECHILD. An ended child found here is reaped by this very call,
    // so a second call could answer differently.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// The state letter of a process ("S" sleeping, "T" stopped), empty when it is gone.
QByteArray processState(pid_t pid)
{
    // For a process that is gone the file does not open, the line stays empty and the result is
    // empty too.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the search
    // is for the last one. In "42 (a) b) T 1" that is at index 8, and the state letter stands two
    // further on, at 10.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? QByteArray() : QByteArray(1, line[close + 2]);
}

// The processes this test has started and not reaped, from every thread's list of children.
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Linux lists children under the thread that started them. The indexer may start its helper
    // from a worker thread, so the main thread's list alone could miss it.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream f(tasks.filePath(task + QStringLiteral("/children")).toStdString());
        for (pid_t pid = 0; f >> pid;)
            found.push_back(pid);
    }
    return found;
}

yb::OcrWord wordAt(int left, int top, int width, int height)
{
    yb::OcrWord w;
    w.text = "Anna";
    w.left = left;
    w.top = top;
    w.width = width;
    w.height = height;
    w.confidence = 90;
    return w;
}

// The body of a PageRead message (its frame's header off).
std::string pageReadBody(std::uint32_t width, std::uint32_t height, const yb::PageWords &words)
{
    // ocrPageRead builds a whole frame, while parsePageRead takes only what follows the header.
    return yb::ocrPageRead(width, height, words).substr(std::size_t(yb::OcrFrameHeaderBytes));
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and its
// namesake then runs once for each row.
class OcrHelperTest : public QObject
{
    Q_OBJECT
    QString m_helper = qEnvironmentVariable("YB_OCR_HELPER");
    QString m_faultHelper = qEnvironmentVariable("FAULT_OCR_HELPER");

    // A book of five generated pages, indexed through the helper that fails as told.
    std::string fivePageBook(const QTemporaryDir &dir)
    {
        // The pages carry no names and can be small, since the fault reader never looks at the
        // picture. A failed write gives an empty string for the caller to check: QVERIFY can't be
        // used here, as it returns without a value.
        std::vector<namebook::Page> pages;
        for (int i = 0; i < 5; ++i)
            pages.push_back(namebook::drawPage(200, 150, {}, quint32(40 + i)));
        const QString package = dir.filePath("book.yb");
        return namebook::writeBook(dir.filePath("pages"), pages, package) ? package.toStdString() : std::string();
    }

    yb::IndexerSettings faultSettings(const QTemporaryDir &dir)
    {
        // The limits are low so that the faults end soon: "swell" meets the smallest memory limit
        // and "hang" a deadline of 1.5 s. The cache lies in the test's own folder, so two indexers
        // given the same dir share what was read.
        yb::IndexerSettings s;
        s.cacheFolder = dir.filePath("cache").toStdString();
        s.startDelayMs = 0;
        s.ocrHelper = QFile::encodeName(m_faultHelper).toStdString();
        s.ocrMemoryMiB = yb::MinOcrMemoryMiB;
        s.ocrPageDeadlineMs = 1500;
        return s;
    }

private slots:
    void initTestCase()
    {
        // When initTestCase fails, Qt Test runs none of the tests, so a path not set stops here
        // rather than as a puzzling failure later.
        QVERIFY2(QFile::exists(m_helper) && QFile::exists(m_faultHelper), "YB_OCR_HELPER and FAULT_OCR_HELPER");
        qRegisterMetaType<yb::IndexNote>();
    }

    void cleanup()
    {
        // This runs after every test and every data row, also when a check returned early. Without
        // it a fault would carry over to the helpers of the next test.
        qunsetenv("FAULT_OCR");
        qunsetenv("FAULT_OCR_PAGE");
    }

    // The real helper reads the names off the pages; once the book is read it is gone.
    void helper_readsTheBook_andEndsWithIt()
    {
        QTemporaryDir dir;
        // "Anna" is on both pages and "Brandt" on the first alone, so the searches below show that
        // words were kept with their own page.
        const std::vector<namebook::Page> pages = {
            namebook::drawPage(1240, 600, {"Anna Müller", "Jörg Brandt"}, 1, true),
            namebook::drawPage(1240, 600, {"Lukas Weiß", "Anna Schäfer"}, 3, true)};
        const QString package = dir.filePath("book.yb");
        QVERIFY(namebook::writeBook(dir.filePath("pages"), pages, package));
        yb::IndexerSettings settings;
        settings.cacheFolder = dir.filePath("cache").toStdString();
        settings.startDelayMs = 0;
        settings.ocrHelper = QFile::encodeName(m_helper).toStdString();
        yb::BookIndexer indexer(package.toStdString(), settings);
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(indexer.problems().empty());
        const auto anna = indexer.search("anna").hits;
        QCOMPARE(anna.size(), std::size_t(2));
        QCOMPARE(anna[0].pageIndex, 0);
        QCOMPARE(anna[1].pageIndex, 1);
        QCOMPARE(indexer.search("brandt").hits.size(), std::size_t(1));
        QVERIFY(!indexer.search("brandt").hits[0].boxes.empty());
        QVERIFY(noChildLeft());
    }

    // A helper that ends on a page, one way or another: that page is left unread and said once,
    // the helper is started anew and the later pages are read.
    void helperFailing_leavesThePageUnread_andTheBookGoesOn_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<yb::IndexNote>("note");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<qint64>("amount");
        // What the amount means depends on the note: here the signal's number, below the memory
        // limit in MiB. The 1 of the hanging row goes with the 1500 ms deadline in faultSettings,
        // so a change there may need one here.
        QTest::newRow("killed") << QByteArray("kill") << yb::IndexNote::HelperCrashed << "SIGKILL" << qint64(SIGKILL);
        QTest::newRow("over its memory limit")
            << QByteArray("swell") << yb::IndexNote::HelperOverLimit << QString() << qint64(yb::MinOcrMemoryMiB);
        QTest::newRow("hanging past the deadline")
            << QByteArray("hang") << yb::IndexNote::HelperTooSlow << QString() << qint64(1);
        QTest::newRow("answering nonsense")
            << QByteArray("garble") << yb::IndexNote::HelperGarbled << "its answer is not framed as one" << qint64(0);
    }

    void helperFailing_leavesThePageUnread_andTheBookGoesOn()
    {
        QFETCH(QByteArray, fault);
        QFETCH(yb::IndexNote, note);
        QFETCH(QString, detail);
        QFETCH(qint64, amount);
        QTemporaryDir dir;
        const std::string package = fivePageBook(dir);
        QVERIFY(!package.empty());
        qputenv("FAULT_OCR", fault);
        // A page in the middle fails, so pages 0 and 1 show what is kept from before the fault and
        // pages 3 and 4 that a new helper took over.
        qputenv("FAULT_OCR_PAGE", "2");
        yb::BookIndexer indexer(package, faultSettings(dir));
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QSignalSpy problem(&indexer, &yb::BookIndexer::problem);
        QVERIFY(indexer.open());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toBool(), true); // every page done, the one unread included
        QCOMPARE(problem.size(), 1);
        const auto problems = indexer.problems();
        QCOMPARE(int(problems.size()), 1);
        QCOMPARE(problems[0].note, note);
        QCOMPARE(problems[0].page, 2);
        QCOMPARE(problems[0].path, package);
        // A null QString marks a row whose wording is not compared; an empty but non-null one
        // would be.
        if (!detail.isNull())
            QCOMPARE(QString::fromStdString(problems[0].detail), detail);
        QCOMPARE(problems[0].amount, amount);
        const yb::BookWords words = indexer.words();
        for (int page = 0; page < 5; ++page) {
            QCOMPARE(words.pages[std::size_t(page)].state, page == 2 ? yb::PageState::Unreadable : yb::PageState::Read);
            // The last argument turns similar words off. The pages' words differ in one character,
            // so a looser search for "page2" could find a neighbour's word although page 2 was not
            // read.
            QCOMPARE(indexer.search("page" + std::to_string(page), yb::MaxHits, false).hits.size(),
                     std::size_t(page == 2 ? 0 : 1));
        }
        // Its words say which page and why, in the one table.
        const std::string said = yb::describe(problems[0]);
        QVERIFY2(said.find("page index 2") != std::string::npos, said.c_str());
        QVERIFY(noChildLeft());
        // Kept: the page is not read again when the book opens again.
        yb::BookIndexer again(package, faultSettings(dir));
        // The fault is still set and the cache folder is the same. All five pages count as done
        // straight from what was stored, the unreadable one too, so nothing is left to run.
        QVERIFY(again.open());
        QCOMPARE(again.pagesDone(), 5);
        QVERIFY(!again.running());
    }

    // A helper that ends on every page is started anew only so often: then the book's indexing
    // stops with one message more, the pages not reached left to read another time.
    void helperFailingEveryPage_stopsTheBookAfterItsRestarts()
    {
        QTemporaryDir dir;
        const std::string package = fivePageBook(dir);
        QVERIFY(!package.empty());
        qputenv("FAULT_OCR", "kill");
        qputenv("FAULT_OCR_PAGE", "-1");
        yb::BookIndexer indexer(package, faultSettings(dir));
        QSignalSpy finished(&indexer, &yb::BookIndexer::finished);
        QVERIFY(indexer.open());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toBool(), false);
        const auto problems = indexer.problems();
        // The first helper and each restart end on one page apiece, so problem i belongs to page
        // i, and the message about giving up comes last. With 2 restarts there would be 3 endings,
        // 4 problems, pages 0 to 2 unreadable and pages 3 and 4 not read. The book needs more
        // pages than endings, or the NotRead case goes untested.
        const int endings = yb::MaxOcrHelperRestarts + 1;
        QCOMPARE(int(problems.size()), endings + 1);
        for (int i = 0; i < endings; ++i) {
            QCOMPARE(problems[std::size_t(i)].note, yb::IndexNote::HelperCrashed);
            QCOMPARE(problems[std::size_t(i)].page, i);
        }
        QCOMPARE(problems.back().note, yb::IndexNote::HelperGaveUp);
        QCOMPARE(problems.back().amount, qint64(endings));
        const yb::BookWords words = indexer.words();
        for (int page = 0; page < 5; ++page)
            QCOMPARE(words.pages[std::size_t(page)].state,
                     page < endings ? yb::PageState::Unreadable : yb::PageState::NotRead);
        QVERIFY(noChildLeft());
    }

    // While reading waits (a turn decoding) the helper is stopped and its deadline waits with it.
    void pausedReading_stopsTheHelper_andHoldsItsDeadline()
    {
        qputenv("FAULT_OCR", "hang");
        qputenv("FAULT_OCR_PAGE", "0");
        // The reader is used without an indexer, so that the test itself answers whether reading
        // is paused.
        yb::HelperReader reader({QFile::encodeName(m_faultHelper).toStdString(), yb::MinOcrMemoryMiB, 500, false});
        yb::OcrWatch watch;
        std::string why;
        QVERIFY2(reader.start("eng", watch, &why), why.c_str());
        // Kept now, because the process is looked up once more after the reader has ended it.
        const pid_t pid = reader.pid();
        // Paused for the first 30 looks (about 1.5 s, three deadlines' worth), then not.
        int looks = 0;
        // The state is taken at the tenth look, which leaves the stop time to take effect, and is
        // compared only after the read: a QCOMPARE inside the lambda would return without the bool
        // it owes.
        QByteArray statePaused;
        watch.paused = [&] {
            ++looks;
            if (looks == 10)
                statePaused = processState(pid);
            return looks <= 30;
        };
        // The path need not exist, as the fault helper hangs before it would use it.
        const yb::OcrPage read = reader.read("/nonexistent.yb", 0, watch);
        QCOMPARE(statePaused, QByteArray("T"));
        QCOMPARE(read.status, yb::OcrStatus::HelperEnded);
        QCOMPARE(read.ended, yb::HelperEnd::TooSlow);
        // At about 50 ms a look, a 500 ms deadline that kept running would have ended the read
        // near look 10. Getting past 30 shows that the pause did not count.
        QVERIFY2(looks > 30, "the deadline ran while the helper was stopped");
        QVERIFY(!reader.started());
        // Empty means reaped as well as ended: a process not yet waited for would still show a
        // state.
        QVERIFY(processState(pid).isEmpty());
    }

    // A turn starting to decode stops the helper from the caller's thread, without waiting for the
    // idle worker to get a core; the turn shown lets it go on; the book closed ends it.
    void pause_stopsTheHelperAtOnce_andCancelEndsIt()
    {
        QTemporaryDir dir;
        const std::string package = fivePageBook(dir);
        QVERIFY(!package.empty());
        qputenv("FAULT_OCR", "hang");
        qputenv("FAULT_OCR_PAGE", "0");
        yb::IndexerSettings settings = faultSettings(dir);
        // With the longest deadline allowed, the hanging helper is not ended for slowness during
        // the test, so the changes of state come from pause, resume and cancel.
        settings.ocrPageDeadlineMs = yb::MaxOcrPageDeadlineMs;
        yb::BookIndexer indexer(package, settings);
        QVERIFY(indexer.open());
        // The helper starts some time after open returns, so this polls until it appears.
        QTRY_COMPARE(childProcesses().size(), std::size_t(1));
        const pid_t helper = childProcesses().front();
        indexer.pause();
        QTRY_COMPARE(processState(helper), QByteArray("T"));
        indexer.resume();
        QTRY_VERIFY(processState(helper) != "T");
        // cancel only asks for the end, and wait returns once the work is over; that is why the
        // state is then checked once, without polling.
        indexer.cancel();
        indexer.wait();
        QVERIFY(processState(helper).isEmpty());
        QVERIFY(noChildLeft());
    }

    void helperThatCantStart_saysWhy_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<QString>("said");
        QTest::newRow("no helper") << "/nonexistent/yearbook-ocr"
                                   << "eng"
                                   << "can't be started: No such file or directory";
        QTest::newRow("no language data") << "real"
                                          << "xyzzy"
                                          << "the OCR language data for xyzzy is not installed";
    }

    void helperThatCantStart_saysWhy()
    {
        QFETCH(QString, program);
        QFETCH(QString, languages);
        QFETCH(QString, said);
        // The word "real" in a row stands for the real helper's path, known only at run time. The
        // settings after the program keep their defaults.
        yb::HelperReader reader({QFile::encodeName(program == "real" ? m_helper : program).toStdString()});
        std::string why;
        QVERIFY(!reader.start(languages.toStdString(), {}, &why));
        QVERIFY2(QString::fromStdString(why).contains(said), why.c_str());
        // This holds for both rows: the real helper does start and then fails on the language, and
        // its process must be gone too.
        QVERIFY(!reader.started());
        QVERIFY(noChildLeft());
    }

    // A helper's answer is hostile input: anything that does not fit refuses it whole.
    void pageRead_answersThatDoNotFit_areRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("why");
        yb::PageWords words;
        words.state = yb::PageState::Read;
        words.words = {wordAt(10, 10, 100, 30)};
        auto body = [](const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); };
        // The word's box reaches to 10 + 100 = 110 across and 10 + 30 = 40 down, so a page 100
        // wide or 30 high is just too small for it.
        QTest::newRow("box past the right edge") << body(pageReadBody(100, 1000, words)) << "outside the page";
        QTest::newRow("box past the bottom") << body(pageReadBody(1000, 30, words)) << "outside the page";
        QTest::newRow("no picture") << body(pageReadBody(0, 1000, words)) << "a picture of 0 x 1000";
        QTest::newRow("picture too large") << body(pageReadBody(yb::MaxOcrPictureSide + 1, 10, words)) << "pixels";
        // The first 8 bytes, the picture's width and height, are kept so that the refusal comes
        // from the words behind them.
        QTest::newRow("not an index") << body(pageReadBody(1000, 1000, words)).left(8) + "garbage"
                                      << "do not parse";
        QTest::newRow("cut short") << body(pageReadBody(1000, 1000, words)).chopped(3) << "do not parse";
        // Its state is left at the default, so the answer is well formed but does not claim that
        // the page was read.
        yb::PageWords unread;
        QTest::newRow("page not read") << body(pageReadBody(1000, 1000, unread)) << "without reading";
        QTest::newRow("too short") << QByteArray("\x01\x02") << "not a page's words";
    }

    void pageRead_answersThatDoNotFit_areRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, why);
        std::string said;
        QVERIFY(!yb::parsePageRead(std::string_view(body.constData(), std::size_t(body.size())), &said));
        QVERIFY2(QString::fromStdString(said).contains(why), said.c_str());
    }

    void pageRead_roundTrips()
    {
        yb::PageWords words;
        words.state = yb::PageState::Read;
        // The second box ends exactly at 900 + 100 = 1000 and 970 + 30 = 1000, so a box that
        // touches the page's right and bottom edges must still be accepted.
        words.words = {wordAt(0, 0, 100, 30), wordAt(900, 970, 100, 30)};
        std::string why;
        const auto answer = yb::parsePageRead(pageReadBody(1000, 1000, words), &why);
        QVERIFY2(answer, why.c_str());
        QCOMPARE(answer->width, 1000u);
        QCOMPARE(answer->words.words.size(), std::size_t(2));
        QCOMPARE(answer->words.words[1].left, 900);
    }

    // Frames whose length no message of their kind may have are refused before they are waited for.
    void frames_beyondTheirBounds_areRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        auto frame = [](std::uint32_t length, std::uint8_t kind) {
            QByteArray b(5, '\0');
            for (int i = 0; i < 4; ++i)
                b[i] = char((length >> (8 * i)) & 0xFF);
            b[4] = char(kind);
            return b;
        };
        using R = yb::OcrFrameReader::Result;
        // A frame is a length of four bytes, lowest first, then a byte for the kind. The length
        // counts the kind byte, so 1 means no body and 0 can't be right.
        QTest::newRow("ready") << frame(1, 1) << int(R::Message);
        QTest::newRow("ready with a body") << frame(2, 1) + "x" << int(R::Bad);
        QTest::newRow("no kind") << frame(0, 1) << int(R::Bad);
        QTest::newRow("unknown kind") << frame(1, 9) << int(R::Bad);
        // One of the 2 is the kind byte and the other goes past the limit. No body follows, so the
        // header alone must be enough to refuse the frame.
        QTest::newRow("a reason too long") << frame(std::uint32_t(yb::MaxOcrWhyBytes) + 2, 5) << int(R::Bad);
        QTest::newRow("words too long") << frame(std::uint32_t(yb::MaxOcrPageReadBytes) + 2, 4) << int(R::Bad);
        QTest::newRow("4 GiB") << frame(0xFFFFFFFFu, 4) << int(R::Bad);
        // Length 10 promises nine bytes after the kind and three are there. The length is allowed,
        // so the reader has to wait rather than refuse.
        QTest::newRow("a reason not all there") << frame(10, 5) + "abc" << int(R::NeedMore);
        // The size is given because the bytes include a zero, at which a plain literal would be
        // cut.
        QTest::newRow("header not all there") << QByteArray("\x05\x00", 2) << int(R::NeedMore);
    }

    void frames_beyondTheirBounds_areRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        yb::OcrFrameReader frames;
        frames.add(bytes.constData(), std::size_t(bytes.size()));
        yb::OcrMessage kind{};
        std::string body;
        QCOMPARE(int(frames.next(kind, body)), result);
    }
};

// Drawing the names needs fonts and so a QGuiApplication, which this macro sets up and the guiless
// one would not. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(OcrHelperTest)
#include "ocr_helper_test.moc"
