#include "BookIdentity.h"
#include "IndexFile.h"
#include "NameBook.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A package of blank pages with the index beside it written here, so no OCR runs.
struct Book
{
    QString package;
    bool made = false;
};

Book makeBook(const QTemporaryDir &dir, bool frontMatter)
{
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
    if (!yb::packageIdentity(b.package.toStdString(), words.package))
        return b;
    words.pages.resize(3);
    const char *lines[3][3] = {{"Anna", "Müller", "Vorwort"}, {"Class", "of", "2019"}, {"Anna", "Weiß", "Tennis"}};
    for (int p = 0; p < 3; ++p) {
        words.pages[std::size_t(p)].state = yb::PageState::Read;
        for (int w = 0; w < 3; ++w) {
            yb::OcrWord word;
            word.text = lines[p][w];
            word.line = std::uint16_t(w == 2);
            word.width = word.height = 10;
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

} // namespace

class SearchToolTest : public QObject
{
    Q_OBJECT
private slots:
    void search_exitCodesAndLines_data()
    {
        QTest::addColumn<bool>("frontMatter");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::newRow("two pages") << false << QStringList{"anna"} << 0 << "1\t0\tAnna Müller\n3\t2\tAnna Weiß\n";
        QTest::newRow("numbered by the first-number rule")
            << true << QStringList{"anna"} << 0 << "-1\t0\tAnna Müller\n1\t2\tAnna Weiß\n";
        QTest::newRow("two words, accents typed plain")
            << false << QStringList{"weiss", "ANN"} << 0 << "3\t2\tAnna Weiß\n";
        QTest::newRow("other line") << false << QStringList{"2019"} << 0 << "2\t1\t2019\n";
        QTest::newRow("none") << false << QStringList{"zimmermann"} << 3 << "";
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
