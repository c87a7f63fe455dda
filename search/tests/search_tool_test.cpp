/*
 * Runs the yb command-line tool named by YB_TOOL as a child process and checks its exit code,
 * output and messages. makeBook writes a three-page package with a ready-made index into a
 * temporary folder, and runYb or runYbMeasured then starts the tool on it. The tests of search and
 * names expect the same codes: 0 when something is found, 3 when nothing is, 1 when the request
 * fails. Each row builds a book of its own, so no row sees files that another has changed.
 */
#include "IndexFixture.h"
#include "NameBook.h"
#include "search/BookIdentity.h"
#include "search/IndexFile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// A package of blank pages with the index beside it written here, so no OCR runs.
struct Book
{
    QString package;
    bool made = false;
};

// lowerCase: its words all in lower case, so that it names nobody.
Book makeBook(const QTemporaryDir &dir, bool frontMatter, bool lowerCase = false)
{
    // made stays false on each early return, so callers check it before they use the package.
    Book b;
    b.package = dir.filePath("book.yb");
    std::vector<namebook::Page> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(namebook::drawPage(200, 150, {}, quint32(i)));
    QDir().mkpath(dir.filePath("pages"));
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // Two pages of front matter are numbered 0 and -1 before page 1... the first-number rule.
        const QString name = QStringLiteral("%1%2.jpg").arg(frontMatter && i < 2 ? 'A' : 'P').arg(i);
        pages[std::size_t(i)].image.save(dir.filePath("pages/" + name), "JPG");
        names.push_back(name.toStdString());
    }
    if (yb::writePackage(dir.filePath("pages").toStdString(), names, b.package.toStdString(), {}).status !=
        yb::WriteStatus::Written)
        return b;
    yb::BookWords words;
    words.languages = "eng+deu";
    // The index must carry the identity of the package as written, so the package has to exist
    // first. An index with another identity is refused, as
    // otherBooksIndexBeside_costsItsHeaderOnly checks.
    if (!yb::packageIdentity(b.package.toStdString(), words.package))
        return b;
    words.pages.resize(3);
    // Anna is on pages 0 and 2, Müller only on 0 and Weiß only on 2, so a search for two words can
    // tell a match of all words from a match of either.
    const char *lines[3][3] = {{"Anna", "Müller", "Vorwort"}, {"Class", "of", "2019"}, {"Anna", "Weiß", "Tennis"}};
    for (int p = 0; p < 3; ++p) {
        words.pages[std::size_t(p)].state = yb::PageState::Read;
        for (int w = 0; w < 3; ++w) {
            yb::OcrWord word;
            word.text = lowerCase ? QString::fromUtf8(lines[p][w]).toLower().toStdString() : lines[p][w];
            word.line = std::uint16_t(w == 2);
            word.width = word.height = 10;
            word.confidence = 90;
            words.pages[std::size_t(p)].words.push_back(word);
        }
    }
    b.made = yb::replaceAtomically(yb::indexPathBeside(b.package.toStdString()), yb::encodeIndex(words));
    return b;
}

struct Run
{
    int code;
    QString out, err;
};

Run runYb(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("YB_TOOL"), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// yb with its standard error in errFile, and the most memory it held (KiB; -1 when it could not run).
struct Measured
{
    int code = -1;
    long peakKb = -1;
};

Measured runYbMeasured(const QStringList &args, const QString &errFile)
{
    // strings owns the bytes that argv points into. It is filled completely before the first
    // pointer is taken, since a push_back that reallocates would leave earlier pointers dangling.
    std::vector<std::string> strings{qEnvironmentVariable("YB_TOOL").toStdString()};
    for (const QString &a : args)
        strings.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, errFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and, unlike posix_spawnp, does not look it up in PATH;
    // on failure it returns an error number, not -1.
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    Measured m;
    int status = 0;
    rusage usage{};
    // This child's own figures, whatever else this process has started.
    if (spawned == 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        m.code = WEXITSTATUS(status);
        m.peakKb = usage.ru_maxrss;
    }
    return m;
}

} // namespace

// Qt Test calls a slot once for each row that its _data slot adds, and QFETCH reads the row's
// cells by column name. Cells must be streamed in the order of the addColumn calls.
class SearchToolTest : public QObject
{
    Q_OBJECT
private slots:
    void search_exitCodesAndLines_data()
    {
        // A line of output is the printed page number, the page's index from 0 and the text line
        // of the match, parted by tabs: "3\t2\tAnna Weiß" is page 3 at index 2.
        QTest::addColumn<bool>("frontMatter");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::newRow("two pages") << false << QStringList{"anna"} << 0 << "1\t0\tAnna Müller\n3\t2\tAnna Weiß\n";
        QTest::newRow("numbered by the first-number rule")
            << true << QStringList{"anna"} << 0 << "-1\t0\tAnna Müller\n1\t2\tAnna Weiß\n";
        // weiss matches Weiß, and ANN begins Anna. Page 1 has an Anna but no Weiß, so it drops
        // out: both words must be on the page.
        QTest::newRow("two words, accents typed plain")
            << false << QStringList{"weiss", "ANN"} << 0 << "3\t2\tAnna Weiß\n";
        QTest::newRow("other line") << false << QStringList{"2019"} << 0 << "2\t1\t2019\n";
        QTest::newRow("none") << false << QStringList{"zimmermann"} << 3 << "";
        // Dashes alone leave no word to look for, which counts as a failure (1) and not as an
        // empty result (3).
        QTest::newRow("nothing to search for") << false << QStringList{"--", "-"} << 1 << "";
    }
    void search_exitCodesAndLines()
    {
        QFETCH(bool, frontMatter);
        QFETCH(QStringList, words);
        QFETCH(int, code);
        QFETCH(QString, out);
        QTemporaryDir dir;
        const Book book = makeBook(dir, frontMatter);
        QVERIFY(book.made);
        const Run r = runYb(QStringList{"search", book.package} + words);
        QCOMPARE(r.code, code);
        QCOMPARE(r.out, out);
        if (code == 1)
            QVERIFY(!r.err.isEmpty());
        // No page found is said, not left to the exit status alone.
        if (code == 3)
            QVERIFY2(r.err.contains("yb: No page holds these words: " + words.join(' ')), qPrintable(r.err));
    }

    // yb names: a person a line with the pages, by last name; none, and what is not a book.
    void names_exitCodesAndLines_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("said");
        // The last column is the page's index from 0, not its printed number: Anna Weiß is on page
        // 3 and shows 2.
        QTest::newRow("two people") << "book" << 0 << "Anna Müller\t0\nAnna Weiß\t2\n" << "";
        QTest::newRow("nobody") << "lower case" << 3 << "" << "No names of people are on the pages of";
        QTest::newRow("no package") << "missing" << 1 << "" << "Can't open yearbook package file";
        QTest::newRow("two packages") << "two" << 1 << "" << "names";
    }
    void names_exitCodesAndLines()
    {
        QFETCH(QString, what);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const Book book = makeBook(dir, false, what == "lower case");
        QVERIFY(book.made);
        QStringList args{"names", book.package, "--quiet"};
        if (what == "missing")
            args[1] = dir.filePath("none.yb");
        if (what == "two")
            args << book.package;
        const Run r = runYb(args);
        QCOMPARE(r.code, code);
        QCOMPARE(r.out, out);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // This works both ways: a run that succeeds must leave standard error empty, and one that
        // fails must say something there.
        QCOMPARE(r.err.isEmpty(), code == 0);
    }

    // Another book's index of 256 MB beside the package is refused by its header: yb search holds
    // about what it holds with no index there (it reads the pages by OCR either way), and says why.
    void otherBooksIndexBeside_costsItsHeaderOnly()
    {
        QTemporaryDir dir;
        const Book book = makeBook(dir, false);
        QVERIFY(book.made);
        const QString index = QString::fromStdString(yb::indexPathBeside(book.package.toStdString()));
        QVERIFY(QFile::remove(index));
        const Measured without = runYbMeasured({"search", book.package, "anna", "--quiet"}, dir.filePath("err1"));
        // What OCR makes of the blank pages does not matter here, so found and not found both
        // pass. Any other code would mean that the memory figure is not that of a full search.
        QVERIFY(without.code == 0 || without.code == 3);
        QVERIFY(fixture::writeOtherBookIndex(index.toStdString(), 256 << 20));
        // 256 << 20 is 268,435,456 bytes. A file that came out small would let the memory check
        // below pass without proving anything.
        QVERIFY(QFileInfo(index).size() > (250 << 20));
        const Measured with = runYbMeasured({"search", book.package, "anna", "--quiet"}, dir.filePath("err2"));
        QVERIFY(with.code == 0 || with.code == 3);
        QFile err(dir.filePath("err2"));
        QVERIFY(err.open(QIODevice::ReadOnly));
        const QString said = QString::fromUtf8(err.readAll());
        QVERIFY2(said.contains(index) && said.contains("belongs to another version of the book"), qPrintable(said));
        qInfo("peak RSS of yb search: %ld KiB without an index beside, %ld KiB with another book's", without.peakKb,
              with.peakKb);
        QVERIFY(without.peakKb > 0);
        // The margin is 48 MiB: with a baseline of 100,000 KiB the second run must stay below
        // 149,152, which holding all 256 MB on top would overshoot.
        QVERIFY2(with.peakKb < without.peakKb + 48 * 1024, qPrintable(QString::number(with.peakKb)));
    }

    // A query beyond its bounds is searched as far as they go, and yb says what was cut.
    void search_cutQuery_isSaid_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("said");
        QStringList seventeen;
        for (int i = 0; i < 17; ++i)
            seventeen << "anna";
        // Each row goes past one bound only: 17 words of 4 letters with 16 spaces are 84
        // characters, under 256, and the second row has just two words, under 16.
        QTest::newRow("17 words") << seventeen << "Only the first 16 words are looked for";
        QTest::newRow("300 bytes") << QStringList{"anna", QString(300, 'w')}
                                   << "The search is cut to its first 256 characters";
    }
    void search_cutQuery_isSaid()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const Book book = makeBook(dir, false);
        QVERIFY(book.made);
        const Run r = runYb(QStringList{"search", book.package} + words);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
    }

    void search_failures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("said");
        QTest::newRow("no package") << "missing"
                                    << "Can't open yearbook package file";
        QTest::newRow("not a package") << "text"
                                       << "not a yearbook package";
        QTest::newRow("no OCR language data") << "languages"
                                              << "not installed";
    }
    void search_failures()
    {
        QFETCH(QString, what);
        QFETCH(QString, said);
        QTemporaryDir dir;
        Book book = makeBook(dir, false);
        QVERIFY(book.made);
        QStringList args{"search", book.package, "anna"};
        if (what == "missing") {
            args[1] = dir.filePath("none.yb");
        } else if (what == "text") {
            // f closes at the end of this block, which puts the text on disk before yb opens the
            // file.
            args[1] = dir.filePath("text.yb");
            QFile f(args[1]);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("hello, not a book") > 0);
        } else {
            args << "--languages"
                 << "xyzzy"; // the index was read with others: made again, and that fails
        }
        const Run r = runYb(args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }
};

QTEST_MAIN(SearchToolTest)
#include "search_tool_test.moc"
