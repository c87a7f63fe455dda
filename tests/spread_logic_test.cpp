/*
 * Checks the page-turn and decoding logic on plain values: frame lists, cursors and images held in
 * memory, with no window opened. The turn tests compare the computed drawing operations and cursor
 * positions with numbers worked out by hand. The decoder tests build JPEG bytes in memory, decode
 * them, and look at size, colour or error text, first for one picture and then for the pages of a
 * spread. No state is shared between the tests, so they can run alone or in any order.
 */
#include "JpegDecoder.h"
#include "PageArithmetic.h"
#include "PictureFixture.h"
#include "SpreadDecoder.h"
#include "WipeFrames.h"

#include <QBuffer>
#include <QtTest>

using yb::DrawOp;
using yb::PageCanvas;

// Qt Test calls each private slot as a test, except that a slot ending in _data fills the rows for
// the slot of the same name, which then runs once per row.
class SpreadLogicTest : public QObject
{
    Q_OBJECT

private slots:
    void nextTurn_frameGeometry()
    {
        // A width of 513 in steps of 30 takes 18 frames, 17 with a moving edge and one with the
        // whole page. The turn has two such phases, hence 36 frames.
        const auto frames = yb::nextSpreadFrames(513, 744, 30);
        QCOMPARE(frames.size(), size_t(36));
        QList<int> edges;
        for (size_t i = 0; i < 18; ++i) {
            const auto &f = frames[i];
            QCOMPARE(f.target, PageCanvas::Image2);
            // While the edge c is above 0, Image3 is squeezed into the strip left of it and
            // Image22 is copied unscaled to its right. At 0 the strip would be empty, so the last
            // frame of the phase has a single operation.
            if (f.ops.size() == 2) {
                const int c = f.ops[0].rect.right;
                edges << c;
                QVERIFY(f.ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image3, {0, 0, c, 744}}));
                QVERIFY(f.ops[1] == (DrawOp{DrawOp::Copy, PageCanvas::Image22, {c, 0, 513, 744}}));
            } else {
                edges << 0;
                QVERIFY(f.ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image22, {0, 0, 513, 744}}));
            }
        }
        QList<int> expected;
        for (int c = 483; c > 0; c -= 30)
            expected << c;
        expected << 0;
        QCOMPARE(edges, expected); // 483, 453, ..., 33, 3, 0
        // The second phase moves on to Image1, where Image11 grows leftwards from the right edge.
        // Its left side d runs from 483 at frame 18 to 3 at frame 34, and frame 35 covers the
        // rest.
        for (size_t i = 18; i < 35; ++i) {
            const int d = 483 - 30 * int(i - 18);
            QCOMPARE(frames[i].target, PageCanvas::Image1);
            QVERIFY(frames[i].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image11, {d, 0, 513, 744}}));
        }
        QVERIFY(frames[35].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image11, {0, 0, 513, 744}}));
    }

    void previousTurn_frameGeometry()
    {
        // The mirror image of the forward turn: Image1 comes first and the edge moves right, from
        // 30 at frame 0 to 510 at frame 16. Frame 17 then closes the remaining 3 pixels with the
        // whole page.
        const auto frames = yb::previousSpreadFrames(513, 744, 30);
        QCOMPARE(frames.size(), size_t(36));
        for (size_t i = 0; i < 17; ++i) {
            const int d = 30 * int(i + 1);
            QCOMPARE(frames[i].target, PageCanvas::Image1);
            QVERIFY(frames[i].ops[0] == (DrawOp{DrawOp::Copy, PageCanvas::Image11, {0, 0, d, 744}}));
            QVERIFY(frames[i].ops[1] == (DrawOp{DrawOp::Stretch, PageCanvas::Image3, {d, 0, 513, 744}}));
        }
        QVERIFY(frames[17].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image11, {0, 0, 513, 744}}));
        // The same edges, 30 to 510, are used again on Image2, so i - 17 restarts the count at 1.
        for (size_t i = 18; i < 35; ++i) {
            QCOMPARE(frames[i].target, PageCanvas::Image2);
            QCOMPARE(frames[i].ops[0].rect.right, 30 * int(i - 17));
        }
        QVERIFY(frames[35].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image22, {0, 0, 513, 744}}));
    }

    void frameCounts_data()
    {
        // perPhase is the width divided by the step, rounded up: 400 / 20 gives exactly 20, and
        // 513 / 30 gives 18. A step of the full width or more leaves just the final frame. A step
        // of 0 has to advance by 1, which gives 5 frames for a width of 5.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("perPhase");
        QTest::newRow("wide window") << 513 << 30 << 18;
        QTest::newRow("small screen") << 400 << 20 << 20;
        QTest::newRow("step equals width") << 400 << 400 << 1;
        QTest::newRow("step above width") << 400 << 900 << 1;
        QTest::newRow("zero step still ends") << 5 << 0 << 5;
    }
    void frameCounts()
    {
        QFETCH(int, width);
        QFETCH(int, step);
        QFETCH(int, perPhase);
        QCOMPARE(int(yb::nextSpreadFrames(width, 10, step).size()), 2 * perPhase);
        QCOMPARE(int(yb::previousSpreadFrames(width, 10, step).size()), 2 * perPhase);
        // Each phase ends with the whole new page.
        QCOMPARE(yb::nextSpreadFrames(width, 10, step).back().ops[0].rect, (yb::PixelRect{0, 0, width, 10}));
    }

    // A 7-page book: spreads 0/1, 2/3, 4/5 and 6 alone.
    void selectorJumps_data()
    {
        // item is the zero-based selector row, with -1 for no selection, so "picks 6" is item 5 on
        // spread 4/5. preset is the cursor from which one ordinary turn lands on the wanted
        // spread. Forward to 4/5 it is 3, one before the left page; back to 0/1 it is also 3,
        // which turnBounds shows turning back to 0. An item already on the open spread gives no
        // jump.
        QTest::addColumn<int>("leftPage");
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("jumps");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("preset");
        QTest::newRow("0/1 picks 6") << 0 << 5 << true << true << 3;
        QTest::newRow("4/5 picks 2") << 4 << 1 << true << false << 3;
        QTest::newRow("0/1 picks 7") << 0 << 6 << true << true << 5;
        QTest::newRow("0/1 picks 1") << 0 << 0 << false << false << 0;
        QTest::newRow("0/1 picks 2") << 0 << 1 << false << false << 0;
        QTest::newRow("nothing selected on 4/5") << 4 << -1 << true << false << 1;
        QTest::newRow("nothing selected on 0/1") << 0 << -1 << true << false << 1;
    }
    void selectorJumps()
    {
        QFETCH(int, leftPage);
        QFETCH(int, item);
        QFETCH(bool, jumps);
        QFETCH(bool, forward);
        QFETCH(int, preset);
        const auto jump = yb::planJump(item, leftPage);
        QCOMPARE(jump.has_value(), jumps);
        if (jumps) {
            QCOMPARE(jump->forward, forward);
            QCOMPARE(jump->presetCursor, preset);
        }
        // With nothing selected the target is -2, which lies below any left page. That is why the
        // two "nothing selected" rows plan a backward jump even from the first spread.
        QCOMPARE(yb::selectorTarget(-1), -2);
    }

    void turnBounds()
    {
        // Page indexes of a 7-page book end at 6, so a cursor of 6 or 7 has no next spread, and
        // neither has an empty book.
        QCOMPARE(yb::nextTurnCursor(1, 7), std::optional<int>(2));
        QCOMPARE(yb::nextTurnCursor(7, 7), std::nullopt);
        QCOMPARE(yb::nextTurnCursor(6, 7), std::nullopt);
        QCOMPARE(yb::nextTurnCursor(0, 0), std::nullopt);
        QCOMPARE(yb::previousTurnCursor(7, 6), std::optional<int>(4));
        QCOMPARE(yb::previousTurnCursor(3, 2), std::optional<int>(0));
        // A cursor of 1 can't go back a full three places as 7 to 4 and 3 to 0 do, so the result
        // stops at 0. With 0 as the second argument there is nothing before it and no turn.
        QCOMPARE(yb::previousTurnCursor(1, 2), std::optional<int>(0));
        QCOMPARE(yb::previousTurnCursor(1, 0), std::nullopt);
    }

    void decoder_scalesWhileDecoding()
    {
        // The result is the numerator of a scale in eighths, the smallest that still covers the
        // wanted size in both directions. For 1654 x 2339, 2/8 would give a width of about 414,
        // less than 513, so 3 is chosen. A source no larger than the target stays at 8, full size.
        QCOMPARE(yb::dctScaleFor(QSize(1654, 2339), QSize(513, 744)), 3); // 621 x 878
        QCOMPARE(yb::dctScaleFor(QSize(2480, 3508), QSize(513, 744)), 2); // 620 x 877
        QCOMPARE(yb::dctScaleFor(QSize(513, 744), QSize(513, 744)), 8);
        QCOMPARE(yb::dctScaleFor(QSize(300, 300), QSize(513, 744)), 8);

        QImage source(1654, 2339, QImage::Format_RGB32);
        source.fill(QColor(200, 40, 90));
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(source.save(&buf, "JPG", 95));
        const auto page = yb::decodeJpegData(jpeg, QSize(513, 744));
        QCOMPARE(page.image.size(), QSize(513, 744));
        const QColor c = page.image.pixelColor(256, 372);
        // JPEG is lossy, so each channel may differ a little from the colour that was filled in.
        QVERIFY(qAbs(c.red() - 200) < 6 && qAbs(c.green() - 40) < 6 && qAbs(c.blue() - 90) < 6);
        // Without a target size the picture keeps its own dimensions.
        QCOMPARE(yb::decodeJpegData(jpeg).image.size(), QSize(1654, 2339));
    }

    void decoder_reportsBadData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("this is not a picture");
        QTest::newRow("jpeg marker only") << QByteArray("\xff\xd8\xff", 3);
    }
    void decoder_reportsBadData()
    {
        QFETCH(QByteArray, data);
        const auto page = yb::decodeJpegData(data, QSize(10, 10));
        QVERIFY(page.image.isNull());
        // A null image must come with a text, because callers have nothing else to show for the
        // failure.
        QVERIFY(!page.error.isEmpty());
    }

    // A picture marked as stored on its side (EXIF orientation, as phones write it) comes out upright,
    // at the size asked for; a marker that lies about its lengths is ignored, never read past.
    void decoder_appliesExifOrientation_data()
    {
        // Orientations 6 and 8 are quarter turns, so the natural size swaps to 20 x 40. The stored
        // left edge becomes the top for 6, which puts red in the corner, while 8 brings the right
        // edge up and so blue. The value -1 asks the test to build a broken marker.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<QString>("topLeft"); // the colour in the top left once upright
        QTest::newRow("1: as stored") << 1 << QSize(40, 20) << "red";
        QTest::newRow("3: upside down") << 3 << QSize(40, 20) << "blue";
        QTest::newRow("6: turned right") << 6 << QSize(20, 40) << "red";
        QTest::newRow("8: turned left") << 8 << QSize(20, 40) << "blue";
        QTest::newRow("a broken marker") << -1 << QSize(40, 20) << "red";
    }
    void decoder_appliesExifOrientation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, natural);
        QFETCH(QString, topLeft);
        // Stored 40 x 20: the left half red, the right half blue.
        QImage stored(40, 20, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                stored.setPixelColor(x, y, Qt::red);
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        stored.save(&buf, "JPG", 100);
        // APP1 "Exif", little-endian TIFF, one IFD entry: Orientation (0x0112), SHORT, 1, value.
        QByteArray tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
        // The broken marker still carries orientation 6, so a decoder that honoured it would
        // return 20 x 40 and fail the size check.
        tiff += char(orientation < 0 ? 6 : orientation);
        // These zeros complete the four-byte value field and add a four-byte next-IFD offset of 0,
        // which ends the list. The TIFF block is then 26 bytes long.
        tiff += QByteArray("\0\0\0\0\0\0\0", 7);
        if (orientation < 0)
            tiff[4] = char(0xF0); // the IFD offset points past the marker
        const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
        // A JPEG segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34,
        // stored high byte first.
        const int length = app1.size() + 2;
        // Offset 2 is just after the start-of-image marker, where the first segment belongs.
        jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + app1);

        const auto page = yb::decodeJpegData(jpeg);
        QCOMPARE(page.image.size(), natural);
        const QColor c = page.image.pixelColor(2, 2);
        QVERIFY2(topLeft == "red" ? c.red() > 200 && c.blue() < 60 : c.blue() > 200 && c.red() < 60,
                 qPrintable(c.name()));
        // The requested size refers to the upright picture, so a turned one is asked for as 10 x
        // 20, not 20 x 10.
        QCOMPARE(yb::decodeJpegData(jpeg, natural / 2).image.size(), natural / 2);
    }

    // The pages of a spread come back in the order they were added, each at its device size and
    // ratio; one bad page fails the spread with the first failure's number.
    void spreadDecoder_pagesInOrderOrTheFirstFailure()
    {
        // The source is exactly twice the wanted 60 x 88 in each direction, so the decoder has to
        // scale it down.
        auto jpeg = [](QColor c) { return fixture::solidJpeg(c, QSize(120, 176)); };
        yb::SpreadDecoder decoder;
        decoder.add(3, jpeg(Qt::red), QSize(60, 88), 2.0, yb::DefaultMaxPixels);
        decoder.add(4, jpeg(Qt::blue), QSize(60, 88), 2.0, yb::DefaultMaxPixels);
        auto result = decoder.finish();
        QVERIFY(result.problem.isEmpty());
        QCOMPARE(result.pages.size(), size_t(2));
        // The size given to add is in device pixels: a ratio of 2.0 is attached to the image and
        // does not enlarge it.
        QCOMPARE(result.pages[0].size(), QSize(60, 88));
        QCOMPARE(result.pages[0].devicePixelRatio(), 2.0);
        QVERIFY(result.pages[0].pixelColor(30, 44).red() > 200 && result.pages[1].pixelColor(30, 44).blue() > 200);
        // finish hands over the pages and empties the decoder, so the same object can take the
        // next spread.
        QVERIFY(decoder.empty());

        // Page 5 decodes well, yet it must not be returned once page 6 has failed.
        decoder.add(5, jpeg(Qt::red), QSize(60, 88), 1.0, yb::DefaultMaxPixels);
        decoder.add(6, "not a picture", QSize(60, 88), 1.0, yb::DefaultMaxPixels);
        result = decoder.finish();
        QVERIFY(result.pages.empty());
        QVERIFY2(result.problem.startsWith("Can't show page 6: "), qPrintable(result.problem));
    }
};

QTEST_GUILESS_MAIN(SpreadLogicTest)
#include "spread_logic_test.moc"
