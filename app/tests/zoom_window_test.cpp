/*
 * Drives the real zoom window, and in one test the book window that opens it, with pages painted
 * in code, so the expected sizes and colours are known in advance. Most tests show a TFrmFull at a
 * fixed size, give it one or two pages, act through its setters or synthetic input events, then
 * compare the sizes of Pages and the viewport, the scroll positions or the grabbed pixels. Each
 * builds its own window, so no zoom or scroll state passes between tests. A page must be shown
 * before scrolling or zooming is checked, since the scroll ranges come from its size.
 */
#include "ModalDriver.h"
#include "ViewerFixture.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

using namespace fixture;

// The zoom window's fitting, zooming around the pointer and panning, on pages made in code.
class ZoomWindowTest : public QObject
{
    Q_OBJECT

private:
    // A flat colour is enough here: the tests using these pages check sizes and scroll positions,
    // not pixels.
    static QImage page(QSize size, int index)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(pageColour(index));
        return image;
    }

    // Sends the event straight to the viewport, so it has been handled when this returns. Only the
    // angle delta is filled in, as a notched mouse wheel does; the pixel delta stays null.
    static void wheel(TFrmFull &full, QPoint at, int delta, Qt::KeyboardModifiers modifiers)
    {
        QWidget *viewport = full.ScrollBox->viewport();
        QWheelEvent e(at, viewport->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
    }

    // The page pixel under a point of the viewport.
    static QPointF pagePointUnder(TFrmFull &full, QPoint at)
    {
        // Pages lies inside the viewport and moves as it scrolls, so mapFrom takes in the scroll
        // offset. Dividing by the scale then gives unzoomed page pixels: 300 across at scale 1.5
        // is page pixel 200.
        const QPoint onPages = full.Pages->mapFrom(full.ScrollBox->viewport(), at);
        return QPointF(onPages) / full.zoomScale();
    }

private slots:
    void fitModes_data()
    {
        // The mode travels as an int, and fitModes() casts it back to yb::ZoomMode.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("two");
        QTest::addColumn<bool>("wholeInView");
        QTest::addColumn<bool>("widthFilled");
        QTest::newRow("full size stays the default") << int(yb::ZoomMode::FullSize) << false << false << false;
        QTest::newRow("fit to window, one page") << int(yb::ZoomMode::FitWindow) << false << true << false;
        QTest::newRow("fit to window, two pages") << int(yb::ZoomMode::FitWindow) << true << true << false;
        QTest::newRow("fit width, one page") << int(yb::ZoomMode::FitWidth) << false << false << true;
        QTest::newRow("fit width, two pages") << int(yb::ZoomMode::FitWidth) << true << false << true;
    }
    void fitModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, two);
        QFETCH(bool, wholeInView);
        QFETCH(bool, widthFilled);
        TFrmFull full;
        full.resize(800, 600);
        QVERIFY(showAndWait(full));
        // Checked before any page or mode is set, so this tests the window's own default.
        QCOMPARE(full.zoomMode(), yb::ZoomMode::FullSize);
        if (two)
            full.showTwoPages(page(QSize(1240, 1754), 0), page(QSize(1240, 1754), 1));
        else
            full.showOnePage(page(QSize(1240, 1754), 0));
        full.setZoomMode(yb::ZoomMode(mode));
        QTRY_COMPARE(full.zoomMode(), yb::ZoomMode(mode));
        const QSize view = full.ScrollBox->viewport()->size();
        const QSize pages = full.Pages->size();
        if (mode == int(yb::ZoomMode::FullSize))
            QCOMPARE(pages, QSize(two ? 2480 : 1240, 1754));
        if (wholeInView) {
            QVERIFY(pages.width() <= view.width() && pages.height() <= view.height());
            // At least one side must come within 2 pixels of the view; without this, a page shrunk
            // far too small would also pass. In a view of 800 x 600, a page of 1240 x 1754 is
            // limited by its height and comes out about 424 wide.
            QVERIFY(pages.width() >= view.width() - 2 || pages.height() >= view.height() - 2);
            QVERIFY(!full.ScrollBox->verticalScrollBar()->isVisible());
        }
        // Both widths are read again on each retry, so a layout that settles late, for instance
        // after a scroll bar takes some of the width, can still pass.
        if (widthFilled)
            QTRY_VERIFY2(qAbs(full.Pages->width() - full.ScrollBox->viewport()->width()) <= 2,
                         qPrintable(QString("pages %1 wide in a view %2 wide")
                                        .arg(full.Pages->width())
                                        .arg(full.ScrollBox->viewport()->width())));
        // A fitted page follows the window's size.
        if (mode != int(yb::ZoomMode::FullSize)) {
            // The larger window changes the width by far more than 10 pixels in each fitted row;
            // the closest, one page fitted to the window, grows by roughly 70.
            full.resize(1000, 700);
            QTRY_VERIFY(qAbs(full.Pages->width() - pages.width()) > 10);
        }
    }

    // Small print on a full-size page: lines of names with accents and em dashes, strokes a pixel
    // or two wide, as a class list has them.
    static QImage smallPrint()
    {
        QImage image(2480, 3508, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(26);
        p.setFont(font);
        p.setPen(Qt::black);
        for (int y = 60; y < image.height() - 40; y += 34)
            p.drawText(40, y,
                       QString::fromUtf8("Kılıç — Müller — Weiß — Ærø — Dvořák — Łukasz — Ñúñez — Kılıç — Özgür"));
        return image;
    }

    // The mean and the largest difference of two pictures of one size, over their colour channels.
    static std::pair<double, int> difference(const QImage &a, const QImage &b)
    {
        // Both become RGB32 so that a scan line can be read as QRgb values. The loops run over the
        // first picture's size, so the second must be at least as large.
        const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        int most = 0;
        for (int row = 0; row < x.height(); ++row) {
            const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
            const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
            for (int col = 0; col < x.width(); ++col)
                for (int d :
                     {qRed(p[col]) - qRed(q[col]), qGreen(p[col]) - qGreen(q[col]), qBlue(p[col]) - qBlue(q[col])}) {
                    sum += qAbs(d);
                    most = qMax(most, qAbs(d));
                }
        }
        // Three channels a pixel: a single pixel differing by 30 in red alone gives a mean of 10
        // and a largest difference of 30.
        return {sum / (3.0 * x.width() * x.height()), most};
    }

    void fittedSmallPrint_filteredAsTheSpread_data()
    {
        // The scale is read only in the Chosen row; the fitted rows leave it at 0 because the
        // window works out their scale.
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("scale");
        QTest::newRow("fit to window") << int(yb::ZoomMode::FitWindow) << 0.0;
        QTest::newRow("fit width") << int(yb::ZoomMode::FitWidth) << 0.0;
        QTest::newRow("zoomed out by the reader") << int(yb::ZoomMode::Chosen) << 0.41;
    }
    // The fitted page, as drawn on the screen, against the page filtered down to that size (the
    // spread's quality); the unfiltered scale the zoom used to draw differs from it many times more.
    void fittedSmallPrint_filteredAsTheSpread()
    {
        QFETCH(int, mode);
        QFETCH(double, scale);
        TFrmFull full;
        full.resize(800, 1000);
        QVERIFY(showAndWait(full));
        const QImage page = smallPrint();
        full.showOnePage(page);
        // Turns the wanted scale into a wheel delta: log(scale) / log(factor) is the number of
        // zoom steps, and WheelNotch is the delta of one step. For 0.41 the logarithm is about
        // -0.89, hence a zoom out. Rounding to a whole delta makes the scale only nearly 0.41.
        if (mode == int(yb::ZoomMode::Chosen))
            full.zoomAround(int(std::lround(std::log(scale) / std::log(yb::ZoomStepFactor) * yb::WheelNotch)),
                            QPoint(0, 0));
        else
            full.setZoomMode(yb::ZoomMode(mode));
        // Makes sure the page is really reduced, as filtering matters little near full size.
        // Fitting 2480 pixels into 800 gives about 0.32.
        QVERIFY(full.zoomScale() < 0.5);
        // The grabbed picture's size sets the size of both references, so all three match as
        // difference() needs, whatever the screen's pixel ratio.
        const QImage shown = full.Image1->grab().toImage();
        const QImage filtered = page.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage unfiltered = page.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const auto [mean, most] = difference(shown, filtered);
        const auto [oldMean, oldMost] = difference(unfiltered, filtered);
        const QString said = QString("at %1 x %2: mean %3, largest %4; unfiltered: mean %5, largest %6")
                                 .arg(shown.width())
                                 .arg(shown.height())
                                 .arg(mean)
                                 .arg(most)
                                 .arg(oldMean)
                                 .arg(oldMost);
        qInfo().noquote() << said;
        QVERIFY2(mean < 0.5 && most <= 16, qPrintable(said));
        // Shows that the test can tell the two kinds of scaling apart. The check above has already
        // held the mean under 0.5, so the unfiltered mean must exceed 8 x 0.5 = 4.
        QVERIFY2(oldMean > 8 * qMax(mean, 0.5) && oldMost > 100, qPrintable(said));
        // Drawn again (a scroll, an expose) from the filtered copy kept for that size: the same.
        QCOMPARE(full.Image1->grab().toImage(), shown);
    }

    // Ctrl+wheel and Ctrl+plus/minus zoom, keeping the page point under the pointer where it was;
    // the plain wheel still scrolls 13 pixels; Home and End go to the top and the bottom.
    void zoomAroundThePointer()
    {
        TFrmFull full;
        full.resize(800, 600);
        QVERIFY(showAndWait(full));
        full.showOnePage(page(QSize(1240, 1754), 0));
        // Starts away from the edges, so the scroll bars have room to hold the point. The pointer
        // is over page point (100 + 200, 300 + 150) = (300, 450); at scale s the horizontal scroll
        // must be 300s - 200, which stays above 0 down to about 0.67.
        full.ScrollBox->verticalScrollBar()->setValue(300);
        full.ScrollBox->horizontalScrollBar()->setValue(100);
        const QPoint at(200, 150);
        const QPointF before = pagePointUnder(full, at);
        wheel(full, at, 120, Qt::ControlModifier);
        QCOMPARE(full.zoomMode(), yb::ZoomMode::Chosen);
        QVERIFY(qFuzzyCompare(full.zoomScale(), yb::ZoomStepFactor));
        // Scroll positions are whole pixels, so the point may be off by a fraction; hence the
        // tolerance.
        QVERIFY((pagePointUnder(full, at) - before).manhattanLength() < 2);
        // Two steps out after one step in, so the point must also hold while the scale passes
        // below 1.
        wheel(full, at, -240, Qt::ControlModifier);
        QVERIFY((pagePointUnder(full, at) - before).manhattanLength() < 2);

        // Back to scale 1, which the single Ctrl+minus step at the end counts from; the scroll
        // goes to the top so that one notch gives exactly WheelStep.
        full.setZoomMode(yb::ZoomMode::FullSize);
        full.ScrollBox->verticalScrollBar()->setValue(0);
        wheel(full, at, -120, Qt::NoModifier);
        QCOMPARE(full.verticalPosition(), yb::WheelStep);
        QTest::keyClick(&full, Qt::Key_End);
        // The range is the full height of the content, so the lowest position is that less the
        // visible height.
        QCOMPARE(full.verticalPosition(), full.verticalRange() - full.clientHeight());
        QTest::keyClick(&full, Qt::Key_Home);
        QCOMPARE(full.verticalPosition(), 0);
        QTest::keyClick(&full, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(qFuzzyCompare(full.zoomScale(), 1 / yb::ZoomStepFactor));
    }

    void dragPans()
    {
        TFrmFull full;
        full.resize(800, 600);
        QVERIFY(showAndWait(full));
        full.showOnePage(page(QSize(1240, 1754), 0));
        QTest::mousePress(full.Image1, Qt::LeftButton, {}, QPoint(300, 300));
        // A move event has no button of its own; the held left button goes in the buttons
        // argument, which tells a drag from a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(240, 200), full.Image1->mapToGlobal(QPointF(240, 200)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(full.Image1, &move);
        QTest::mouseRelease(full.Image1, Qt::LeftButton, {}, QPoint(240, 200));
        // From position 0, moving the pointer 300 - 240 = 60 left and 300 - 200 = 100 up scrolls
        // right and down by as much. The page is larger than the view by more than that, so
        // neither position is clamped.
        QCOMPARE(full.horizontalPosition(), 60);
        QCOMPARE(full.verticalPosition(), 100);
    }

    // The zoom window names the book and the page, not "Full".
    void titleNamesBookAndPage()
    {
        QTemporaryDir exe, priv;
        std::vector<Page> spread, zoom;
        for (int i = 0; i < 30; ++i) {
            spread.push_back({3, solidJpeg(pageColour(i))});
            zoom.push_back({3, solidJpeg(pageColour(i), QSize(300, 440))});
        }
        // Both packages must be on disk before the book window is built on this folder. Their
        // pages share colours, but those for zooming are made at 300 x 440.
        writeFile(exe.filePath("YearbookA.yb"), packageBytes(spread));
        writeFile(exe.filePath("Yearbook.yb"), packageBytes(zoom));
        // Declared before the window, so it is destroyed after it.
        Recorded said;
        TFrmYearbook w(testEnvironment(exe.path(), priv.path()), said.services());
        QVERIFY(showAndWait(w));
        // The index counts from 0, so 14 is page 15 in the titles below.
        w.CbNo->setCurrentIndex(14);
        w.CbNoCloseUp();
        QVERIFY(settled(w));
        QTRY_VERIFY(!w.busy());
        QStringList titles;
        for (int choice : {0, 2}) {
            // Registered before ImgZoomClick(), which opens the dialog. The inner whenModal()
            // comes after the click on OK, so it is meant for the zoom window that follows;
            // closing that window lets the next choice start.
            whenModal([&](QWidget *m) {
                auto *d = qobject_cast<TFrmSelected *>(m);
                QVERIFY(d);
                (choice == 0 ? d->RbLeft : d->RbBoth)->setChecked(true);
                QTest::mouseClick(d->BtOk, Qt::LeftButton);
                whenModal([&](QWidget *full) {
                    titles << full->windowTitle();
                    full->close();
                });
            });
            w.ImgZoomClick();
        }
        // Comparing the whole list also checks that each choice opened one window, in order.
        QCOMPARE(titles, (QStringList{QStringLiteral("Page 15 – Yearbook"), QStringLiteral("Pages 15–16 – Yearbook")}));
    }
};

// The .moc file is included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ZoomWindowTest)
#include "zoom_window_test.moc"
