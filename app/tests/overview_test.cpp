#include "ViewerFixture.h"
#include "online/ThumbnailLoader.h"
#include "ui/window/PageOverview.h"

#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

using namespace fixture;

// The page overview, and the wheel over the spread, in a real window on books made in code; pages
// are told apart by their colour.
class OverviewTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_exe;
    QTemporaryDir m_private;
    Recorded m_said;

    std::unique_ptr<TFrmYearbook> shownBook(int pages)
    {
        std::vector<Page> list;
        for (int i = 0; i < pages; ++i)
            list.push_back({3, solidJpeg(pageColour(i))});
        writeFile(m_exe.filePath("YearbookA.yb"), packageBytes(list));
        m_said.clear();
        auto w = std::make_unique<TFrmYearbook>(testEnvironment(m_exe.path(), m_private.path()), m_said.services());
        if (!showAndWait(*w))
            return nullptr;
        w->activateWindow();
        return w;
    }

    static void verifyShows(TFrmYearbook &w, int left)
    {
        QTRY_VERIFY(!w.busy());
        QCOMPARE(w.LeftPage, left);
        QVERIFY(near(centreOf(w.Image1), pageColour(left)));
        if (left + 1 < w.PageCount)
            QVERIFY(near(centreOf(w.Image2), pageColour(left + 1)));
    }

    // WCAG's contrast ratio of two colours (1 to 21).
    static double contrast(const QColor &a, const QColor &b)
    {
        auto luminance = [](const QColor &c) {
            auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // A wheel event over a widget, as the window receives it (events sent in code do not travel up
    // to the parent as the system's do).
    static void wheel(TFrmYearbook &w, QWidget *over, int delta)
    {
        const QPointF at = over->mapTo(&w, QPointF(over->width() / 2, over->height() / 2));
        QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
    }

private slots:
    void keys_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("startLeft");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("left");
        QTest::newRow("end, enter") << 24 << 0 << QList<int>{Qt::Key_End, Qt::Key_Return} << 22;
        QTest::newRow("three right: page 3's spread")
            << 24 << 0 << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Enter} << 2;
        QTest::newRow("home from the middle") << 24 << 10 << QList<int>{Qt::Key_Home, Qt::Key_Return} << 0;
        QTest::newRow("back from the middle") << 24 << 10 << QList<int>{Qt::Key_Left, Qt::Key_Return} << 8;
        QTest::newRow("escape keeps the spread") << 24 << 10 << QList<int>{Qt::Key_End, Qt::Key_Escape} << 10;
        QTest::newRow("odd book, last page alone") << 7 << 0 << QList<int>{Qt::Key_End, Qt::Key_Return} << 6;
    }
    // G opens the overview on the spread shown; its keys move between pages, Enter turns to the
    // chosen page's spread (as the page list does), Escape goes back without a turn.
    void keys()
    {
        QFETCH(int, pages);
        QFETCH(int, startLeft);
        QFETCH(QList<int>, keys);
        QFETCH(int, left);
        auto w = shownBook(pages);
        QVERIFY(w);
        if (startLeft > 0) {
            w->CbNo->setCurrentIndex(startLeft);
            w->CbNoCloseUp();
            QVERIFY(settled(*w));
            verifyShows(*w, startLeft);
        }
        QTest::keyClick(w.get(), Qt::Key_G);
        QVERIFY(settled(*w));
        auto *overview = w->findChild<PageOverview *>();
        QVERIFY(overview && overview->isVisible());
        QCOMPARE(overview->currentPage(), startLeft);
        for (const int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(!overview->isVisible());
        verifyShows(*w, left);
        // The book has the keys again.
        QTest::keyClick(w.get(), Qt::Key_Right);
        QVERIFY(settled(*w));
        verifyShows(*w, std::min(left + 2, (pages - 1) / 2 * 2));
        QVERIFY(m_said.errors.isEmpty());
    }

    // Down moves by a row of the grid, whatever the window's width; a click on a thumbnail turns
    // to its spread; each thumbnail shows its own page.
    void rowsClicksAndThumbnails()
    {
        auto w = shownBook(40);
        QVERIFY(w);
        QTest::keyClick(w.get(), Qt::Key_G);
        QVERIFY(settled(*w));
        auto *overview = w->findChild<PageOverview *>();
        auto *thumbnails = w->findChild<ThumbnailLoader *>();
        QVERIFY(overview && thumbnails);
        const int columns = overview->grid().columns;
        QVERIFY(columns > 1);
        QTest::keyClick(overview, Qt::Key_Down);
        QCOMPARE(overview->currentPage(), columns);
        QTRY_VERIFY(thumbnails->state(columns) == ThumbnailLoader::State::Ready);
        for (const int page : {0, 1, columns}) {
            const QImage thumb = thumbnails->thumbnail(page);
            QVERIFY(near(thumb.pixelColor(thumb.width() / 2, thumb.height() / 2), pageColour(page)));
        }
        QTest::mouseClick(overview->viewport(), Qt::LeftButton, {}, overview->cellInView(5).center());
        QVERIFY(!overview->isVisible());
        verifyShows(*w, 4);
        // Reopened on the same book, what was decoded is still there.
        QTest::keyClick(w.get(), Qt::Key_G);
        QVERIFY(settled(*w));
        QCOMPARE(thumbnails->state(columns), ThumbnailLoader::State::Ready);
        QCOMPARE(overview->currentPage(), 4);
    }

    // The bar's command opens the overview too, and says what it is to a pointer and a screen reader.
    void barCommand()
    {
        auto w = shownBook(24);
        QVERIFY(w);
        QVERIFY(w->LbPages->isVisible());
        QCOMPARE(w->LbPages->accessibleName(), QString("Page overview"));
        QVERIFY(w->LbPages->toolTip().contains("(G)"));
        QTest::mouseClick(w->LbPages, Qt::LeftButton);
        QVERIFY(settled(*w));
        auto *overview = w->findChild<PageOverview *>();
        QVERIFY(overview && overview->isVisible());
        // It lies over the pages, never over the bar.
        QVERIFY(overview->geometry().bottom() < w->Panel1->y());
        QTest::keyClick(overview, Qt::Key_Escape);
        QVERIFY(!overview->isVisible());
        QCOMPARE(w->LeftPage, 0);
    }

    // Each page's number is readable on the ground it is drawn on: at least the 4.5:1 contrast that
    // text needs (WCAG AA), measured on the drawn overview between the ground and the number's ink.
    void numbersReadable_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("a page") << 5;
        QTest::newRow("a page of the spread shown") << 1;
    }
    void numbersReadable()
    {
        QFETCH(int, page);
        auto w = shownBook(24);
        QVERIFY(w);
        QTest::keyClick(w.get(), Qt::Key_G);
        auto *overview = w->findChild<PageOverview *>();
        QVERIFY(overview && overview->isVisible());
        const QImage shown = overview->viewport()->grab().toImage();
        const qreal scale = shown.devicePixelRatio();
        // The number's row below the thumbnail, clear of the marks drawn around a page.
        const QRect cell = overview->cellInView(page);
        const QRect number(cell.left() + 4,
                           cell.top() + PageOverview::CellMargin + PageOverview::ThumbnailBox.height() + 4,
                           cell.width() - 8, PageOverview::NumberHeight - 4);
        const QRect inImage(number.topLeft() * scale, number.size() * scale);
        const QColor ground = shown.pixelColor(inImage.topLeft());
        double best = 1;
        for (int y = inImage.top(); y <= inImage.bottom(); ++y)
            for (int x = inImage.left(); x <= inImage.right(); ++x)
                best = std::max(best, contrast(ground, shown.pixelColor(x, y)));
        qInfo("page %d: number at %.1f:1 on %s", page, best, qPrintable(ground.name()));
        QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
    }

    // The wheel over the spread turns it, down forward; notches during a wipe add up to one turn.
    void wheelTurnsPages()
    {
        auto w = shownBook(30);
        QVERIFY(w);
        wheel(*w, w->Image2, -120);
        QVERIFY(settled(*w));
        verifyShows(*w, 2);
        wheel(*w, w->Image1, 120);
        QVERIFY(settled(*w));
        verifyShows(*w, 0);
        w->wipe()->setPaceMs(16);
        wheel(*w, w->Image1, -120);
        QTRY_VERIFY(w->wipe()->running());
        for (int i = 0; i < 3; ++i)
            wheel(*w, w->Image2, -120);
        QTRY_VERIFY_WITH_TIMEOUT(w->LeftPage == 8 && !w->busy(), 5000);
        verifyShows(*w, 8);
        // Over the bar the wheel is the bar's.
        wheel(*w, w->Panel1, -120);
        QCOMPARE(w->LeftPage, 8);
    }
};

QTEST_MAIN(OverviewTest)
#include "overview_test.moc"
