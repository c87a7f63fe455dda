// Search in a book whose pages come one by one from the web (nginx, started by
// tests/http/with_nginx.sh): its words are the index beside its package on the server.
#include "CatalogueFixture.h"
#include "PackageFixture.h"
#include "ViewerFixture.h"
#include "package/PackageFormat.h"
#include "search/BookIdentity.h"
#include "ui/window/SearchBox.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

class SearchOnlineTest : public QObject
{
    Q_OBJECT

private slots:
    // The index is fetched when the book opens; one of the book's page count is searched and its
    // hit turned to and marked, one of another page count or a damaged one is refused with a message.
    void indexBesideTheBook_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("indexPages"); // 0: the server has none
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<QString>("said"); // empty: the index is used
        QTest::newRow("matching") << "words" << 6 << false << QString();
        QTest::newRow("other page count") << "otherwords" << 5 << false << "belongs to another version of the book";
        QTest::newRow("damaged") << "damagedwords" << 6 << true << "is damaged";
        QTest::newRow("none") << "nowords" << 0 << false << "came without its words";
    }
    void indexBesideTheBook()
    {
        QFETCH(QString, folder);
        QFETCH(int, indexPages);
        QFETCH(bool, cutShort);
        QFETCH(QString, said);
        const int pages = 6, named = 4;
        const QRect nameBox(40, 100, 120, 30); // in the page's 200 x 290 pixels
        const QString dir = qEnvironmentVariable("YB_HTTP_ROOT") + "/yearbooks/" + folder;
        QDir().mkpath(dir);
        QStringList pics;
        for (int i = 0; i < pages; ++i) {
            QVERIFY(writeFile(dir + QString("/p%1S.jpg").arg(i + 1), solidJpeg(pageColour(i), QSize(200, 290))));
            pics << QString("p%1").arg(i + 1);
        }
        yb::BookWords words;
        words.package.size = 1;
        words.package.pageCount = std::uint32_t(indexPages);
        words.languages = "eng";
        words.pages.assign(std::size_t(indexPages), yb::PageWords{yb::PageState::Read, {}});
        if (indexPages > named)
            words.pages[named].words.push_back(
                {nameBox.left(), nameBox.top(), nameBox.width(), nameBox.height(), 0, 90, "Zimmermann"});
        std::string bytes = yb::encodeIndex(words);
        if (cutShort)
            bytes.resize(bytes.size() - 3);
        if (indexPages > 0)
            QVERIFY(writeFile(dir + "/" + yb::SpreadPackageWide + yb::IndexSuffix, QByteArray::fromStdString(bytes)));

        QTemporaryDir exe, privateFolder, downloads;
        QVERIFY(writeCatalogue(exe.filePath("catalogue.sqlite"), 19, folder, pages, pics));
        Recorded recorded;
        TFrmYearbook w(webBookEnvironment(exe.path(), privateFolder.path(), downloads.path()), recorded.services());
        QVERIFY(showOnlineAndWait(w));
        QCOMPARE(w.PageCount, pages);
        w.activateWindow();

        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->isVisible());
        if (!said.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(box->status()->text().contains(said), 30000);
            QVERIFY2(indexPages == 0 || box->status()->text().contains(yb::IndexSuffix),
                     qPrintable(box->status()->text()));
            QVERIFY(!box->indexer());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(box->status()->text(), QString("Indexed 6 of 6 pages"), 30000);
        QTest::keyClicks(box->edit(), "zimmer");
        QTRY_VERIFY(box->results()->isVisible() && box->results()->count() == 1);
        QVERIFY2(box->results()->item(0)->text().endsWith(": Zimmermann"), qPrintable(box->results()->item(0)->text()));
        QTest::keyClick(box->edit(), Qt::Key_Return);
        QTRY_VERIFY(!w.busy() && w.LeftPage == named);
        QTRY_VERIFY(near(centreOf(w.Image1), pageColour(named)));

        // The mark lies on the name, scaled from the web page's own pixels.
        auto *marks = w.Image1->findChild<WordMarks *>();
        QTRY_VERIFY(marks && marks->isVisible());
        const double sx = double(w.Image1->width()) / 200, sy = double(w.Image1->height()) / 290;
        const QRect onScreen(qRound(nameBox.left() * sx), qRound(nameBox.top() * sy), qRound(nameBox.width() * sx),
                             qRound(nameBox.height() * sy));
        const auto [markedPixels, markedOutside] = drawnPixels(marks, onScreen.adjusted(-8, -8, 8, 8));
        QVERIFY(markedPixels > 0);
        QCOMPARE(markedOutside, 0);
    }

    // A downloaded book whose own index is missing takes up the one beside its package on the
    // server when it is of that package: a name no OCR could find on its plain pages is found at
    // once. One of another package of the same page count is refused and said; reading goes on.
    void downloadedBookTakesTheServersIndex_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("ofThisPackage");
        QTest::newRow("of this package") << "dlwords" << true;
        QTest::newRow("of another package") << "dlotherwords" << false;
    }
    void downloadedBookTakesTheServersIndex()
    {
        QFETCH(QString, folder);
        QFETCH(bool, ofThisPackage);
        const int pages = 6, named = 4;
        const QString dir = qEnvironmentVariable("YB_HTTP_ROOT") + "/yearbooks/" + folder;
        QDir().mkpath(dir);
        std::vector<Page> content, other;
        for (int i = 0; i < pages; ++i) {
            content.push_back({3, solidJpeg(pageColour(i), QSize(200, 290))});
            other.push_back({3, solidJpeg(pageColour(pages - 1 - i), QSize(200, 290))});
        }
        const QString package = dir + "/" + yb::SpreadPackageWide;
        QVERIFY(writeFile(package, packageBytes(ofThisPackage ? content : other)));
        yb::BookWords words;
        QVERIFY(yb::packageIdentity(package.toStdString(), words.package));
        QVERIFY(writeFile(package, packageBytes(content)));
        words.languages = "eng";
        words.pages.assign(std::size_t(pages), yb::PageWords{yb::PageState::Read, {}});
        words.pages[named].words.push_back({40, 100, 120, 30, 0, 90, "Zimmermann"});
        QVERIFY(writeFile(package + yb::IndexSuffix, QByteArray::fromStdString(yb::encodeIndex(words))));

        QTemporaryDir exe, privateFolder, downloads;
        QVERIFY(writeCatalogue(exe.filePath("catalogue.sqlite"), 19, folder, pages, {}));
        StartupEnvironment e = testEnvironment(exe.path(), privateFolder.path());
        e.temp = downloads.path();
        e.settings.pageSource = 2;
        e.settings.serverHost = "127.0.0.1:" + qEnvironmentVariable("YB_HTTP_PORT");
        e.settings.catalogue.file = exe.filePath("catalogue.sqlite");
        // No page is read by OCR while the test runs: what is found came with the index.
        e.settings.indexing.startDelayMs = yb::IndexerSettings::MaxStartDelayMs;
        Recorded recorded;
        TFrmYearbook w(e, recorded.services());
        w.show();
        QElapsedTimer timer;
        timer.start();
        while (w.shelf()->opening() && timer.elapsed() < 30000)
            QTest::qWait(5);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(settled(w));
        QVERIFY(!w.PackagePath.isEmpty());
        w.activateWindow();

        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->indexer());
        QCOMPARE(box->indexer()->pagesDone(), 0);
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(box->isVisible());
        if (!ofThisPackage) {
            QTRY_VERIFY_WITH_TIMEOUT(box->status()->text().contains("belongs to another version of the book"), 30000);
            QVERIFY2(box->status()->text().contains(yb::IndexSuffix), qPrintable(box->status()->text()));
            QCOMPARE(box->indexer()->pagesDone(), 0);
            QVERIFY(!box->indexer()->waitsForRequest()); // its own reading still comes
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(box->status()->text(), QString("Indexed 6 of 6 pages"), 30000);
        QTest::keyClicks(box->edit(), "zimmer");
        QTRY_VERIFY(box->results()->isVisible() && box->results()->count() == 1);
        QVERIFY2(box->results()->item(0)->text().endsWith(": Zimmermann"), qPrintable(box->results()->item(0)->text()));
    }
};

QTEST_MAIN(SearchOnlineTest)
#include "search_online_test.moc"
