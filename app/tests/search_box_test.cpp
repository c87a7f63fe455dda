#include "IndexFixture.h"
#include "ModalDriver.h"
#include "ViewerFixture.h"
#include "search/BookIdentity.h"
#include "ui/window/PeoplePanel.h"
#include "ui/window/SearchBox.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

// The search box of a real window over a small book whose pages carry printed names, read by OCR.
class SearchBoxTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe, m_private, m_cache;
    Recorded m_said;

    // A page with a name printed large in black on its colour; the name's box, in page pixels.
    static QByteArray namedPage(int index, const QString &name, QRect *where = nullptr)
    {
        QImage image(900, 1270, QImage::Format_RGB32);
        image.fill(pageColour(index).lighter(180));
        QPainter p(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(64);
        p.setFont(font);
        p.setPen(Qt::black);
        const QRect box = p.boundingRect(QRect(100, 500, 700, 200), Qt::AlignLeft | Qt::AlignTop, name);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, name);
        p.end();
        if (where)
            *where = box;
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "JPG", 92);
        return bytes;
    }

private slots:
    // Ctrl+F opens the box; the book's words are read in the background with the progress shown;
    // typing part of a name lists its page, choosing it turns there and marks the name until the
    // next turn.
    void findTurnsAndMarks()
    {
        const QStringList names = {"Anderson", "Baumgartner", "Castellano", "Dubois", "Zimmermann", "Fischer"};
        std::vector<Page> pages;
        QRect nameBox;
        for (int i = 0; i < names.size(); ++i)
            pages.push_back({3, namedPage(i, names[i], i == 4 ? &nameBox : nullptr)});
        writeFile(m_exe.filePath("YearbookA.yb"), packageBytes(pages));
        writeFile(m_exe.filePath("Yearbook.yb"), packageBytes(pages)); // the full-size pages, read for words
        StartupEnvironment e = testEnvironment(m_exe.path(), m_private.path());
        e.cacheFolder = m_cache.path();
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        w.activateWindow();

        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), box->edit());
        QTRY_VERIFY_WITH_TIMEOUT(box->indexer() && box->indexer()->pagesDone() == names.size(), 120000);
        QTRY_COMPARE(box->status()->text(), QString("Indexed 6 of 6 pages"));

        QTest::keyClicks(box->edit(), "zimmer");
        QTRY_VERIFY(box->results()->isVisible() && box->results()->count() == 1);
        QVERIFY2(box->results()->item(0)->text().startsWith("Page 5: Zimmermann"),
                 qPrintable(box->results()->item(0)->text()));
        QTest::keyClick(box->edit(), Qt::Key_Return);
        QTRY_VERIFY(!w.busy() && w.LeftPage == 4);
        QVERIFY(near(centreOf(w.Image1), pageColour(4).lighter(180)));

        // The mark lies on the name, as the page is shown.
        auto *marks = w.Image1->findChild<WordMarks *>();
        QVERIFY(marks && marks->isVisible());
        const double sx = double(w.Image1->width()) / 900, sy = double(w.Image1->height()) / 1270;
        const QRect onScreen(qRound(nameBox.left() * sx), qRound(nameBox.top() * sy), qRound(nameBox.width() * sx),
                             qRound(nameBox.height() * sy));
        const auto [markedPixels, markedOutside] = drawnPixels(marks, onScreen.adjusted(-8, -8, 8, 8));
        QVERIFY(markedPixels > 0);
        QCOMPARE(markedOutside, 0);

        // And in the zoom window.
        bool zoomMarked = false;
        whenModal([&](QWidget *m) {
            auto *d = qobject_cast<TFrmSelected *>(m);
            QVERIFY(d);
            d->RbLeft->setChecked(true);
            QTest::mouseClick(d->BtOk, Qt::LeftButton);
            whenModal([&](QWidget *full) {
                auto *zoomMarks = FrmFull->Image1->findChild<WordMarks *>();
                zoomMarked = zoomMarks && zoomMarks->isVisible();
                full->close();
            });
        });
        w.ImgZoomClick();
        QVERIFY(zoomMarked);

        // The next turn clears the marks.
        w.Image1Click();
        QVERIFY(settled(w));
        QTRY_VERIFY(!w.busy() && w.LeftPage == 2);
        QVERIFY(!marks->isVisible());
        QVERIFY(m_said.errors.isEmpty());
    }

    // A name typed before its page is read: the list says no page holds it, and it lists the
    // page once the page has been read, without the name typed again.
    void standingQuery_resultsGrowAsPagesAreRead()
    {
        QTemporaryDir exe, priv, cache;
        const QStringList names = {"Anderson", "Baumgartner", "Castellano", "Dubois"};
        std::vector<Page> pages;
        for (int i = 0; i < names.size(); ++i)
            pages.push_back({3, namedPage(i, names[i])});
        writeFile(exe.filePath("YearbookA.yb"), packageBytes(pages));
        StartupEnvironment e = testEnvironment(exe.path(), priv.path());
        e.cacheFolder = cache.path();
        e.settings.indexing.startDelayMs = 4000; // the name is typed and answered before
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        w.activateWindow();
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(box->indexer(), 30000);

        QTest::keyClicks(box->edit(), "dubois");
        QTRY_VERIFY(box->results()->isVisible() && box->results()->count() > 0);
        QVERIFY2(box->indexer()->pagesDone() < names.size(), "the pages were read before the name was typed");
        QCOMPARE(box->results()->item(0)->text(), QString("No page holds these words (of the pages read so far)"));

        QTRY_VERIFY_WITH_TIMEOUT(box->results()->count() > 0 &&
                                     box->results()->item(0)->text().startsWith("Page 4: Dubois"),
                                 120000);
        QCOMPARE(box->edit()->text(), QString("dubois"));
        QVERIFY(box->results()->isVisible());
        QVERIFY(m_said.errors.isEmpty());
    }

    // Another book's index of 256 MB beside the package: the first spread shows, the index is
    // refused by its header (the window reads a few bytes of it, not the file) and the box says why.
    void otherBooksIndexBeside_isRefusedByItsHeader()
    {
        QTemporaryDir exe, priv, cache;
        std::vector<Page> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back({3, solidJpeg(pageColour(i), QSize(200, 290))});
        const QString package = exe.filePath("YearbookA.yb");
        writeFile(package, packageBytes(pages));
        const std::string index = yb::indexPathBeside(package.toStdString());
        QVERIFY(fixture::writeOtherBookIndex(index, 256 << 20));
        StartupEnvironment e = testEnvironment(exe.path(), priv.path());
        e.cacheFolder = cache.path();
        e.settings.indexing.startDelayMs = yb::IndexerSettings::MaxStartDelayMs; // no OCR meanwhile
        const std::int64_t before = fixture::bytesRead();
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        QVERIFY(near(centreOf(w.Image1), pageColour(0)));
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(box->indexer(), 30000);
        const std::int64_t read = fixture::bytesRead() - before;
        QVERIFY2(before >= 0 && read < (16 << 20), qPrintable(QString::number(read)));
        QVERIFY2(box->status()->text().contains("belongs to another version of the book") &&
                     box->status()->text().contains(QString::fromStdString(index)),
                 qPrintable(box->status()->text()));
    }

    // A reading helper that is killed or outgrows its memory mid-book costs only its page: the box
    // says which page is left unread, the later pages are read, and the window turns on.
    void helperEndingMidBook_leavesItsPageUnread_andTheViewerGoesOn_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("killed") << QByteArray("kill") << "the reading helper ended (SIGKILL)";
        QTest::newRow("over its memory limit") << QByteArray("swell") << "took more than the reading helper's 256 MiB";
    }

    void helperEndingMidBook_leavesItsPageUnread_andTheViewerGoesOn()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, said);
        QTemporaryDir exe, priv, cache;
        std::vector<Page> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back({3, solidJpeg(pageColour(i), QSize(200, 290))});
        writeFile(exe.filePath("YearbookA.yb"), packageBytes(pages));
        StartupEnvironment e = testEnvironment(exe.path(), priv.path());
        e.cacheFolder = cache.path();
        e.settings.indexing.startDelayMs = 0;
        e.settings.indexing.ocrHelper = qgetenv("FAULT_OCR_HELPER").toStdString();
        e.settings.indexing.ocrMemoryMiB = yb::MinOcrMemoryMiB;
        qputenv("FAULT_OCR", fault);
        qputenv("FAULT_OCR_PAGE", "1");
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(box->indexer() && box->indexer()->pagesDone() == 4, 60000);
        qunsetenv("FAULT_OCR");
        qunsetenv("FAULT_OCR_PAGE");
        QTRY_VERIFY2(box->status()->text().contains("page index 1, are left unread") &&
                         box->status()->text().contains(said),
                     qPrintable(box->status()->text()));
        const yb::BookWords words = box->indexer()->words();
        QCOMPARE(words.pages[1].state, yb::PageState::Unreadable);
        QCOMPARE(words.pages[3].state, yb::PageState::Read);
        QCOMPARE(box->indexer()->search("page3", yb::MaxHits, false).hits.size(), std::size_t(1));
        w.Image2Click();
        QTRY_VERIFY(!w.busy() && w.LeftPage == 2);
        QVERIFY(near(centreOf(w.Image1), pageColour(2)));
        QVERIFY(m_said.errors.isEmpty());
    }

    // Sixteen words over a book whose every page holds the most words a page may, each found by
    // all of them: the answer comes from a worker (not within the key press), the window's thread
    // keeps running meanwhile, and Return turns to the first page found once it has come.
    void sixteenWordsOverTheLargestIndex_answerFromAWorker()
    {
        QTemporaryDir exe, priv, cache;
        const int count = 60;
        std::vector<Page> pages;
        for (int i = 0; i < count; ++i)
            pages.push_back({3, solidJpeg(pageColour(i), QSize(200, 290))});
        const QString package = exe.filePath("YearbookA.yb");
        writeFile(package, packageBytes(pages));
        yb::PackageIdentity identity;
        QVERIFY(yb::packageIdentity(package.toStdString(), identity));
        QVERIFY(yb::replaceAtomically(yb::indexPathBeside(package.toStdString()),
                                      yb::encodeIndex(fixture::denseIndex(identity))));
        StartupEnvironment e = testEnvironment(exe.path(), priv.path());
        e.cacheFolder = cache.path();
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        w.activateWindow();
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        auto *box = w.findChild<SearchBox *>();
        QVERIFY(box && box->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(box->indexer() && box->indexer()->pagesDone() == count, 60000);
        // Turned away first, so that choosing the first page found turns back.
        w.Image2Click();
        QTRY_VERIFY(!w.busy() && w.LeftPage == 2);

        QString query;
        for (const std::string &word : fixture::denseWords())
            query += QString::fromStdString(word) + ' ';
        box->edit()->setText(query);
        int ticks = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, [&] { ++ticks; });
        beat.start(1);
        QTest::keyClick(box->edit(), Qt::Key_Return);
        QCOMPARE(box->results()->count(), 0); // nothing answered within the key press
        QTRY_VERIFY_WITH_TIMEOUT(box->results()->count() > 0, 60000);
        QVERIFY(ticks > 0);
        QCOMPARE(box->results()->count(), count);
        QVERIFY2(box->results()->item(0)->text().startsWith("Page 1: Anna Müller"),
                 qPrintable(box->results()->item(0)->text()));
        QTRY_VERIFY(!w.busy() && w.LeftPage == 0);
        QVERIFY(m_said.errors.isEmpty());
    }

    // P opens the index of names over the window: the people of the pages with their page numbers,
    // captions left out; typing filters (tolerantly), Enter turns to the name's first page and marks
    // the name there; Escape closes, as P does again.
    void people_filterTurnsAndMarks()
    {
        QTemporaryDir exe, priv, cache;
        const int count = 8;
        std::vector<Page> pages;
        for (int i = 0; i < count; ++i)
            pages.push_back({3, solidJpeg(pageColour(i), QSize(400, 580))});
        const QString package = exe.filePath("YearbookA.yb");
        writeFile(package, packageBytes(pages));
        yb::BookWords words;
        words.languages = "eng+deu";
        QVERIFY(yb::packageIdentity(package.toStdString(), words.package));
        words.pages.assign(count, yb::PageWords{yb::PageState::Read, {}});
        const auto print = [&](int page, int line, const char *first, const char *last) {
            const std::int32_t top = 100 + 60 * line;
            words.pages[std::size_t(page)].words.push_back({60, top, 90, 40, std::uint16_t(line), 90, first});
            words.pages[std::size_t(page)].words.push_back({165, top, 150, 40, std::uint16_t(line), 90, last});
        };
        for (int p = 0; p < count; ++p)
            print(p, 0, "Hillcrest", "Lyceum"); // on every page: a caption
        print(1, 1, "Anna", "Müller");
        print(4, 1, "Anna", "Müller");
        print(5, 1, "Jörg", "Schäfer");
        QVERIFY(yb::replaceAtomically(yb::indexPathBeside(package.toStdString()), yb::encodeIndex(words)));
        StartupEnvironment e = testEnvironment(exe.path(), priv.path());
        e.cacheFolder = cache.path();
        e.settings.indexing.startDelayMs = yb::IndexerSettings::MaxStartDelayMs; // no OCR meanwhile
        TFrmYearbook w(e, m_said.services());
        QVERIFY(showAndWait(w));
        w.activateWindow();
        QTest::keyClick(&w, Qt::Key_P);
        auto *panel = w.findChild<PeoplePanel *>();
        QVERIFY(panel && panel->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), panel->filter());
        QTRY_COMPARE_WITH_TIMEOUT(panel->list()->count(), 2, 30000);
        const long long first = w.FirstPageNumber;
        QCOMPARE(panel->list()->item(0)->text(), QString("Anna Müller — %1, %2").arg(first + 1).arg(first + 4));
        QCOMPARE(panel->list()->item(1)->text(), QString("Jörg Schäfer — %1").arg(first + 5));

        QTest::keyClicks(panel->filter(), "schafer");
        QTRY_COMPARE(panel->list()->count(), 1);
        QTest::keyClick(panel->filter(), Qt::Key_Return);
        QVERIFY(panel->isHidden());
        QTRY_VERIFY(!w.busy() && (w.LeftPage == 5 || w.RightPage == 5));
        PageImage *shown = w.LeftPage == 5 ? w.Image1 : w.Image2;
        auto *marks = shown->findChild<WordMarks *>();
        QTRY_VERIFY(marks && marks->isVisible());
        // On the name, not on the caption above it.
        const double sx = double(shown->width()) / 400, sy = double(shown->height()) / 580;
        const QRect name(qRound(60 * sx), qRound(160 * sy), qRound(255 * sx), qRound(40 * sy));
        const auto [markedPixels, markedOutside] = drawnPixels(marks, name.adjusted(-8, -8, 8, 8));
        QVERIFY(markedPixels > 0);
        QCOMPARE(markedOutside, 0);

        // Open again: what was typed stays; Escape closes, and P toggles.
        QTest::keyClick(&w, Qt::Key_P);
        QTRY_VERIFY(panel->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), panel->filter());
        QTest::keyClick(panel->filter(), Qt::Key_Escape);
        QVERIFY(panel->isHidden());
        QVERIFY(w.isVisible()); // Escape closed the panel, not the viewer
        QVERIFY(m_said.errors.isEmpty());
    }
};

QTEST_MAIN(SearchBoxTest)
#include "search_box_test.moc"
