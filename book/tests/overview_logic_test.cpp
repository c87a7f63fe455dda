/*
 * Checks the arithmetic behind the page overview, the zoom and the wheel as plain function calls,
 * with no window. Most tests are tables: a _data slot adds named rows, and the slot of the same
 * name fetches one row, calls the function and compares the result. The grid and thumbnail tests
 * hold their numbers inline instead. Only the wheel test carries state from one call to the next.
 */
#include "PictureFixture.h"
#include "book/OverviewGrid.h"
#include "book/WheelTurns.h"
#include "output/ZoomFit.h"

#include <QtTest>

using yb::OverviewMove;

class OverviewLogicTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds this table by its name, the test's plus _data, and runs move() once per row.
    // Column names and types must match the QFETCH lines there.
    void move_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("move");
        QTest::addColumn<int>("to");
        // 10 pages in rows of 4: 0-3, 4-7, 8-9; a screen of two rows.
        QTest::newRow("right") << 10 << 4 << 3 << int(OverviewMove::Right) << 4;
        QTest::newRow("right at the end") << 10 << 4 << 9 << int(OverviewMove::Right) << 9;
        QTest::newRow("left at the start") << 10 << 4 << 0 << int(OverviewMove::Left) << 0;
        QTest::newRow("down") << 10 << 4 << 1 << int(OverviewMove::Down) << 5;
        // Page 7 is in column 3, and the cell below would be 11, past the last page, so the move
        // ends on 9. From 8, already in the last row, Down must not slide along to 9.
        QTest::newRow("down into a short last row") << 10 << 4 << 7 << int(OverviewMove::Down) << 9;
        QTest::newRow("down from the last row stays") << 10 << 4 << 8 << int(OverviewMove::Down) << 8;
        QTest::newRow("up from the first row stays") << 10 << 4 << 2 << int(OverviewMove::Up) << 2;
        // Two rows of 4 make a step of 8: 1 to 9, and back again for page up.
        QTest::newRow("page down keeps the column") << 10 << 4 << 1 << int(OverviewMove::PageDown) << 9;
        QTest::newRow("page up keeps the column") << 10 << 4 << 9 << int(OverviewMove::PageUp) << 1;
        QTest::newRow("home") << 10 << 4 << 7 << int(OverviewMove::Home) << 0;
        QTest::newRow("end") << 10 << 4 << 2 << int(OverviewMove::End) << 9;
        QTest::newRow("one page") << 1 << 4 << 0 << int(OverviewMove::Down) << 0;
        // Page 99990 is in column 2 of the last row but one. A full step of 14 would overshoot, so
        // the move goes down the one row left and keeps the column: 99997.
        QTest::newRow("far in a long book") << 100000 << 7 << 99990 << int(OverviewMove::PageDown) << 99997;
    }
    void move()
    {
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(int, from);
        QFETCH(int, move);
        QFETCH(int, to);
        // Nine spare pixels are one too few for another column 10 wide, so fit() has to round
        // down: a width of 49 still gives 4 columns.
        yb::OverviewGrid grid = yb::OverviewGrid::fit(count, columns * 10 + 9, QSize(10, 20));
        QCOMPARE(grid.columns, columns);
        QCOMPARE(yb::overviewMove(from, OverviewMove(move), grid, 2), to);
    }

    void gridFindsPagesByPoint()
    {
        const auto grid = yb::OverviewGrid::fit(100000, 1000, QSize(136, 212));
        QCOMPARE(grid.columns, 7);
        // 100000 pages in rows of 7 fill 14285 rows and leave 5 pages over, which need a row of
        // their own.
        QCOMPARE(grid.rows(), 14286);
        QCOMPARE(grid.indexAt(grid.cellRect(99999).center()), 99999);
        // x = 955 is within the width of 1000 but past the seven columns, which end at 952.
        QCOMPARE(grid.indexAt(QPoint(7 * 136 + 3, 5)), -1);                         // right of the columns
        QCOMPARE(grid.indexAt(grid.cellRect(99999).center() + QPoint(136, 0)), -1); // after the last page
        // The view spans y 2125 to 2549. Rows are 212 high, so it cuts into rows 10, 11 and 12,
        // which hold pages 70 to 90.
        const auto [first, last] = grid.pagesIn(212 * 10 + 5, 212 * 2);
        QCOMPARE(first, 70);
        QCOMPARE(last, 90); // three rows touched
    }

    void thumbnailOfAScanDecodesAtOneEighth()
    {
        // The DCT scale the decoder picks for a thumbnail of a 2480 x 3508 page: 1 of 8.
        const QSize size = yb::thumbnailSize(QSize(2480, 3508), QSize(120, 170) * 2);
        QVERIFY(size.width() <= 240 && size.height() <= 340);
        // At one eighth the page is still 310 x 438, larger than the thumbnail even for the
        // doubled box, so the decoder need not produce more pixels.
        QCOMPARE(yb::dctScaleFor(QSize(2480, 3508), size), 1);
        const QImage thumb =
            yb::decodeThumbnail(fixture::solidJpeg(QColor(10, 200, 30), QSize(2480, 3508)), QSize(120, 170));
        QCOMPARE(thumb.size(), yb::thumbnailSize(QSize(2480, 3508), QSize(120, 170)));
        // JPEG is lossy, so the colour is compared with a tolerance.
        QVERIFY(qAbs(thumb.pixelColor(60, 84).green() - 200) < 8);
        QVERIFY(yb::decodeThumbnail(QByteArray("not a picture"), QSize(120, 170)).isNull());
    }

    void zoomScale_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("content");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<double>("scale");
        QTest::newRow("full size") << int(yb::ZoomMode::FullSize) << QSize(2480, 3508) << QSize(1000, 700) << 1.0;
        // The tighter direction decides: 1000 / 2000 is 0.5 but 800 / 4000 is 0.2, so 0.2 wins.
        QTest::newRow("fit window, tall")
            << int(yb::ZoomMode::FitWindow) << QSize(2000, 4000) << QSize(1000, 800) << 0.2;
        QTest::newRow("fit window, wide")
            << int(yb::ZoomMode::FitWindow) << QSize(4000, 1000) << QSize(1000, 800) << 0.25;
        QTest::newRow("fit window, small page grows")
            << int(yb::ZoomMode::FitWindow) << QSize(100, 100) << QSize(400, 800) << 4.0;
        // Fitted to the full 1016 the page would be far taller than the view and need a scroll
        // bar; taking off its 16 pixels leaves 1000, a scale of 1. The next row fits in height and
        // uses the whole width.
        QTest::newRow("fit width, taller: room for the bar")
            << int(yb::ZoomMode::FitWidth) << QSize(1000, 4000) << QSize(1016, 800) << 1.0;
        QTest::newRow("fit width, fits") << int(yb::ZoomMode::FitWidth) << QSize(2000, 500) << QSize(1000, 800) << 0.5;
        QTest::newRow("chosen, bounded") << int(yb::ZoomMode::Chosen) << QSize(100, 100) << QSize(100, 100)
                                         << yb::MaxZoomScale;
        // An empty page has no ratio to compute, so the scale falls back to 1.
        QTest::newRow("nothing shown") << int(yb::ZoomMode::FitWindow) << QSize(0, 0) << QSize(100, 100) << 1.0;
    }
    void zoomScale()
    {
        QFETCH(int, mode);
        QFETCH(QSize, content);
        QFETCH(QSize, view);
        QFETCH(double, scale);
        QCOMPARE(
            yb::zoomScale(yb::ZoomMode(mode), content.width(), content.height(), view.width(), view.height(), 16, 100),
            scale);
    }

    void ctrlWheel_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("after");
        QTest::newRow("a notch in") << 1.0 << 120 << 1.25;
        // A notch out divides by the 1.25 that a notch in multiplies by, so one undoes the other;
        // two notches multiply twice, 1.25 x 1.25 = 1.5625.
        QTest::newRow("a notch out") << 1.0 << -120 << 0.8;
        QTest::newRow("two notches in one event") << 1.0 << 240 << 1.5625;
        QTest::newRow("no further in") << yb::MaxZoomScale << 120 << yb::MaxZoomScale;
        QTest::newRow("no further out") << yb::MinZoomScale << -120 << yb::MinZoomScale;
    }
    void ctrlWheel()
    {
        QFETCH(double, scale);
        QFETCH(int, delta);
        QFETCH(double, after);
        QVERIFY(qFuzzyCompare(yb::zoomedScale(scale, delta), after));
    }

    void zoomKeepsThePointUnderThePointer_data()
    {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("pointer");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("after");
        // Content point (scroll + pointer) / scale stays under the pointer.
        QTest::newRow("in at the origin") << 0 << 0 << 1.0 << 2.0 << 0;
        // The content point is (100 + 50) / 1 = 150; at scale 2 it lies at 300, and taking off the
        // pointer's 50 gives a scroll of 250.
        QTest::newRow("in, pointer inside") << 100 << 50 << 1.0 << 2.0 << 250;
        QTest::newRow("out, pointer inside") << 250 << 50 << 2.0 << 1.0 << 100;
        QTest::newRow("out past the start") << 0 << 300 << 1.0 << 0.5 << -150; // clamped by the scroll bar
    }
    void zoomKeepsThePointUnderThePointer()
    {
        QFETCH(int, scroll);
        QFETCH(int, pointer);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, after);
        QCOMPARE(yb::scrollAroundPointer(scroll, pointer, from, to), after);
    }

    void wheelTurns_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QList<int>>("turns");
        QTest::newRow("a notch down: next") << QList<int>{-120} << QList<int>{1};
        QTest::newRow("a notch up: back") << QList<int>{120} << QList<int>{-1};
        QTest::newRow("two notches at once") << QList<int>{-240} << QList<int>{2};
        // The third step completes 120 and turns once, leaving nothing over, so the fourth starts
        // a new sum.
        QTest::newRow("touchpad steps add up") << QList<int>{-40, -40, -40, -40} << QList<int>{0, 0, 1, 0};
        // Without the fresh start the sums would be -100, -40 and 20, and the two steps up would
        // never turn back.
        QTest::newRow("a change of direction starts afresh") << QList<int>{-100, 60, 60} << QList<int>{0, 0, -1};
    }
    void wheelTurns()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(QList<int>, turns);
        // One object serves the whole row, since the part of a notch left over must carry from one
        // delta to the next.
        yb::WheelTurns wheel;
        for (int i = 0; i < deltas.size(); ++i)
            QCOMPARE(wheel.add(deltas[i]), turns[i]);
    }
};

// QImage works without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(OverviewLogicTest)
#include "overview_logic_test.moc"
