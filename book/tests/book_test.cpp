// The book object and the package page source, without a window: spreads by colour, answers of
// earlier requests and of a book gone dropped, a package replaced while it is read.
#include "PackageFixture.h"
#include "PictureFixture.h"
#include "book/Book.h"
#include "book/LocalPackageSource.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

using namespace fixture;

namespace {

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
}

QColor centreOf(const QImage &p)
{
    return p.isNull() ? QColor() : p.pixelColor(p.width() / 2, p.height() / 2);
}

} // namespace

class BookTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    void writeBook(const QString &name, int pages, int firstColour = 0)
    {
        std::vector<Page> all;
        for (int i = 0; i < pages; ++i)
            all.push_back({3, solidJpeg(pageColour(firstColour + i))});
        QVERIFY(writeFile(path(name), packageBytes(all)));
    }

    std::unique_ptr<yb::Book> openBook(const QString &name, int generation = 1)
    {
        auto source =
            std::make_unique<yb::LocalPackageSource>(path(name), path(name), path("page.jpg"), QString(), 1000);
        auto book = std::make_unique<yb::Book>(std::move(source), generation, 64 << 20);
        book->open();
        return book;
    }

    // The answers the book gives to the requests made in ask, once it has gone quiet.
    static QList<yb::SpreadAnswer> answers(yb::Book &book, const std::function<void()> &ask, int expected = 1)
    {
        QList<yb::SpreadAnswer> got;
        const auto record =
            QObject::connect(&book, &yb::Book::spreadLoaded, &book, [&got](const yb::SpreadAnswer &a) { got << a; });
        ask();
        (void)QTest::qWaitFor([&] { return got.size() >= expected; }, 10000);
        QTest::qWait(50); // nothing more comes
        QObject::disconnect(record);
        return got;
    }

private slots:
    void spreads_showTheirPagesByColour_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("first spread") << 6 << 0 << 1;
        QTest::newRow("middle spread") << 6 << 2 << 3;
        QTest::newRow("last page alone") << 5 << 4 << -1;
    }
    void spreads_showTheirPagesByColour()
    {
        QFETCH(int, pages);
        QFETCH(int, left);
        QFETCH(int, right);
        writeBook("book.yb", pages);
        auto book = openBook("book.yb");
        QVERIFY(book->isOpen());
        QCOMPARE(book->facts().pageCount, pages);
        const auto got = answers(*book, [&] { book->loadSpread(left, QSize(60, 88)); });
        QCOMPARE(got.size(), 1);
        QVERIFY(got[0].ok);
        QCOMPARE(got[0].left, left);
        QCOMPARE(got[0].right, right);
        QVERIFY(near(centreOf(got[0].leftPicture), pageColour(left)));
        QCOMPARE(got[0].rightPicture.isNull(), right < 0);
        if (right >= 0)
            QVERIFY(near(centreOf(got[0].rightPicture), pageColour(right)));
        QVERIFY(!QFile::exists(path("page.jpg"))); // the page file never outlives a fetch
    }

    // The reader turned again before the spread came: only the last spread asked for is answered.
    void laterRequest_answersOnlyTheLast()
    {
        writeBook("book.yb", 8);
        auto book = openBook("book.yb");
        int last = 0;
        const auto got = answers(*book, [&] {
            book->loadSpread(0, QSize(60, 88));
            book->loadSpread(2, QSize(60, 88));
            last = book->loadSpread(4, QSize(60, 88));
        });
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].request, last);
        QCOMPARE(got[0].left, 4);
        QVERIFY(near(centreOf(got[0].leftPicture), pageColour(4)));
    }

    // Another book opened while a spread of the first was on its way: the first book's work ends
    // and its answer never comes, while the new book's spread carries the new generation.
    void bookReplacedWhileLoading_earlierGenerationAnswersNothing()
    {
        writeBook("first.yb", 4);
        writeBook("second.yb", 4, 10);
        auto first = openBook("first.yb", 1);
        QList<yb::SpreadAnswer> got;
        const auto record = [&got](const yb::SpreadAnswer &a) { got << a; };
        connect(first.get(), &yb::Book::spreadLoaded, this, record);
        first->loadSpread(0, QSize(60, 88));
        auto second = openBook("second.yb", 2);
        connect(second.get(), &yb::Book::spreadLoaded, this, record);
        first.reset();
        second->loadSpread(0, QSize(60, 88));
        QTRY_COMPARE(got.size(), 1);
        QTest::qWait(100);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].generation, 2);
        QVERIFY(near(centreOf(got[0].leftPicture), pageColour(10)));
        QVERIFY(near(centreOf(got[0].rightPicture), pageColour(11)));
    }

    // A newer package put in the book's place (a download by another viewer) changes nothing of
    // the book being read: it is read through the file it opened.
    void packageReplacedWhileRead_readsItsOwnPages()
    {
        writeBook("book.yb", 6);
        auto book = openBook("book.yb");
        writeBook("newer.yb", 2, 20);
        QCOMPARE(std::rename(qPrintable(path("newer.yb")), qPrintable(path("book.yb"))), 0);
        book->forgetDecodedPages();
        for (const int left : {2, 4}) {
            const auto got = answers(*book, [&] { book->loadSpread(left, QSize(60, 88)); });
            QCOMPARE(got.size(), 1);
            QVERIFY2(got[0].ok, qPrintable(got[0].problem.reason));
            QVERIFY(near(centreOf(got[0].leftPicture), pageColour(left)));
            QVERIFY(near(centreOf(got[0].rightPicture), pageColour(left + 1)));
        }
    }

    // A page that can't be shown fails the spread with the page and the reason, as a code.
    void damagedPage_failsTheSpreadNamingIt()
    {
        std::vector<Page> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back({3, i == 3 ? QByteArray("not a picture") : solidJpeg(pageColour(i))});
        QVERIFY(writeFile(path("book.yb"), packageBytes(pages)));
        auto book = openBook("book.yb");
        const auto got = answers(*book, [&] { book->loadSpread(2, QSize(60, 88)); });
        QCOMPARE(got.size(), 1);
        QVERIFY(!got[0].ok);
        QCOMPARE(got[0].failedPage, 3);
        QCOMPARE(got[0].problem.problem, yb::PageAnswer::Problem::Message);
        QVERIFY(got[0].problem.reason.contains("page 4"));
    }
};

QTEST_MAIN(BookTest)
#include "book_test.moc"
