#include "PictureFixture.h"
#include "book/JpegDecoder.h"
#include "book/PageArithmetic.h"
#include "book/PageCache.h"
#include "book/WipeFrames.h"
#include "book/WipePlayer.h"

#include <QBuffer>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using yb::DrawOp;
using yb::PageCanvas;

class SpreadLogicTest : public QObject
{
    Q_OBJECT

private slots:
    void nextTurn_frameGeometry()
    {
        const auto frames = yb::nextSpreadFrames(513, 744, 30);
        QCOMPARE(frames.size(), size_t(36));
        QList<int> edges;
        for (size_t i = 0; i < 18; ++i) {
            const auto &f = frames[i];
            QCOMPARE(f.target, PageCanvas::Image2);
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
        for (size_t i = 18; i < 35; ++i) {
            const int d = 483 - 30 * int(i - 18);
            QCOMPARE(frames[i].target, PageCanvas::Image1);
            QVERIFY(frames[i].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image11, {d, 0, 513, 744}}));
        }
        QVERIFY(frames[35].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image11, {0, 0, 513, 744}}));
    }

    void previousTurn_frameGeometry()
    {
        const auto frames = yb::previousSpreadFrames(513, 744, 30);
        QCOMPARE(frames.size(), size_t(36));
        for (size_t i = 0; i < 17; ++i) {
            const int d = 30 * int(i + 1);
            QCOMPARE(frames[i].target, PageCanvas::Image1);
            QVERIFY(frames[i].ops[0] == (DrawOp{DrawOp::Copy, PageCanvas::Image11, {0, 0, d, 744}}));
            QVERIFY(frames[i].ops[1] == (DrawOp{DrawOp::Stretch, PageCanvas::Image3, {d, 0, 513, 744}}));
        }
        QVERIFY(frames[17].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image11, {0, 0, 513, 744}}));
        for (size_t i = 18; i < 35; ++i) {
            QCOMPARE(frames[i].target, PageCanvas::Image2);
            QCOMPARE(frames[i].ops[0].rect.right, 30 * int(i - 17));
        }
        QVERIFY(frames[35].ops[0] == (DrawOp{DrawOp::Stretch, PageCanvas::Image22, {0, 0, 513, 744}}));
    }

    void frameCounts_data()
    {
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
        QCOMPARE(yb::selectorTarget(-1), -2);
    }

    void turnBounds()
    {
        QCOMPARE(yb::nextTurnCursor(1, 7), std::optional<int>(2));
        QCOMPARE(yb::nextTurnCursor(7, 7), std::nullopt);
        QCOMPARE(yb::nextTurnCursor(6, 7), std::nullopt);
        QCOMPARE(yb::nextTurnCursor(0, 0), std::nullopt);
        QCOMPARE(yb::previousTurnCursor(7, 6), std::optional<int>(4));
        QCOMPARE(yb::previousTurnCursor(3, 2), std::optional<int>(0));
        QCOMPARE(yb::previousTurnCursor(1, 2), std::optional<int>(0));
        QCOMPARE(yb::previousTurnCursor(1, 0), std::nullopt);
    }

    void decoder_scalesWhileDecoding()
    {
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
        QVERIFY(qAbs(c.red() - 200) < 6 && qAbs(c.green() - 40) < 6 && qAbs(c.blue() - 90) < 6);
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
        QVERIFY(page.problem);
    }

    // A picture marked as stored on its side (EXIF orientation, as phones write it) comes out upright,
    // at the size asked for; a marker that lies about its lengths is ignored, never read past.
    void decoder_appliesExifOrientation_data()
    {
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
        tiff += char(orientation < 0 ? 6 : orientation);
        tiff += QByteArray("\0\0\0\0\0\0\0", 7);
        if (orientation < 0)
            tiff[4] = char(0xF0); // the IFD offset points past the marker
        const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
        const int length = app1.size() + 2;
        jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + app1);

        const auto page = yb::decodeJpegData(jpeg);
        QCOMPARE(page.image.size(), natural);
        const QColor c = page.image.pixelColor(2, 2);
        QVERIFY2(topLeft == "red" ? c.red() > 200 && c.blue() < 60 : c.blue() > 200 && c.red() < 60,
                 qPrintable(c.name()));
        QCOMPARE(yb::decodeJpegData(jpeg, natural / 2).image.size(), natural / 2);
    }

    // A page is decoded no larger than its picture in either direction, nor beyond the decoded-pixel
    // limit, whatever the window asks; the box's shape is kept, since the page is stretched to it.
    void decodeSize_bounded_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<qint64>("maxPixels");
        QTest::addColumn<QSize>("decoded");
        const qint64 limit = yb::MaxDecodedPagePixels;
        QTest::newRow("a large picture in a window of 1026")
            << QSize(513, 744) << QSize(1654, 2339) << limit << QSize(513, 744);
        QTest::newRow("the picture's own size") << QSize(513, 744) << QSize(513, 744) << limit << QSize(513, 744);
        QTest::newRow("a small picture in a 20000 window")
            << QSize(10000, 14503) << QSize(60, 88) << limit << QSize(60, 87);
        QTest::newRow("short in one direction only")
            << QSize(1000, 1000) << QSize(2000, 500) << limit << QSize(500, 500);
        QTest::newRow("a 20000 window over a huge picture")
            << QSize(10000, 14503) << QSize(30000, 40000) << limit << QSize(3401, 4932);
        QTest::newRow("a limit of one pixel") << QSize(513, 744) << QSize(1654, 2339) << qint64(1) << QSize(1, 1);
        QTest::newRow("a picture of unknown size") << QSize(20000, 20000) << QSize() << limit << QSize(4096, 4096);
    }
    void decodeSize_bounded()
    {
        QFETCH(QSize, box);
        QFETCH(QSize, natural);
        QFETCH(qint64, maxPixels);
        QFETCH(QSize, decoded);
        const QSize size = yb::boundedDecodeSize(box, natural, maxPixels);
        QCOMPARE(size, decoded);
        QVERIFY(qint64(size.width()) * size.height() <= std::max<qint64>(1, maxPixels));
    }

    // The decoder itself keeps to the bound: a small page in a huge window costs its own pixels.
    void decoder_neverEnlarges()
    {
        const QByteArray small = fixture::solidJpeg(Qt::red, QSize(60, 88));
        QCOMPARE(yb::decodeJpegData(small, QSize(10000, 14503)).image.size(), QSize(60, 87));
        QCOMPARE(yb::decodeJpegData(small, QSize(30, 44)).image.size(), QSize(30, 44));
    }

    // The decoded pages are bounded in bytes: work ahead that would not fit is not done, the reader's
    // pages make room by dropping the oldest, a page counts as what it holds once decoded, and a page
    // being made as the most it can take (the decoded-pixel limit, not the window's size).
    // Requests: u (the reader's) or a (ahead), the box's side, the decoded side.
    void pageCache_boundedInBytes_data()
    {
        QTest::addColumn<qint64>("maxMiB");
        QTest::addColumn<QString>("requests");
        QTest::addColumn<QString>("held");
        QTest::newRow("ahead beyond the bound is skipped") << qint64(10) << "u1000/1000 a1000/1000 a1000/1000"
                                                           << "01";
        QTest::newRow("the reader's pages drop the oldest") << qint64(10) << "u1000/1000 u1000/1000 u1000/1000"
                                                            << "12";
        QTest::newRow("a page counts as what it holds") << qint64(10) << "u20000/100 a1000/1000 a1000/1000"
                                                        << "012";
        QTest::newRow("a huge box costs at most the pixel limit") << qint64(100) << "a20000/100 a20000/100"
                                                                  << "01";
        QTest::newRow("no room at all: only the reader's page") << qint64(0) << "a500/500 u500/500 a500/500"
                                                                << "1";
    }
    void pageCache_boundedInBytes()
    {
        QFETCH(qint64, maxMiB);
        QFETCH(QString, requests);
        QFETCH(QString, held);
        yb::PageCache cache;
        cache.setMaxBytes(maxMiB << 20);
        const QStringList list = requests.split(' ');
        std::vector<yb::PageKey> keys;
        for (int i = 0; i < list.size(); ++i) {
            const QStringList sides = list[i].mid(1).split('/');
            const int box = sides[0].toInt(), decoded = sides[1].toInt();
            keys.push_back(yb::PageKey{"book.yb", 1, i, QSize(box, box)});
            cache
                .request(
                    keys.back(),
                    [decoded] {
                        return yb::DecodedPage{QImage(decoded, decoded, QImage::Format_RGB32), {}, false, QSize()};
                    },
                    list[i].startsWith('u'))
                .wait();
        }
        QString kept;
        for (int i = 0; i < list.size(); ++i)
            if (cache.holds(keys[size_t(i)]))
                kept += QString::number(i);
        QCOMPARE(kept, held);
        QVERIFY(cache.bytes() <= std::max<qint64>(maxMiB << 20, 500 * 500 * 4));
    }

    // A wipe shows its first frame at once and one more per pace; frames whose time has passed are
    // skipped to the last due; at a pace of 0 all are due at once.
    void wipePace_framesDue()
    {
        struct Case
        {
            qint64 elapsed;
            int pace;
            size_t due;
            qint64 untilNext;
        };
        for (const Case c : {Case{0, 16, 1, 16}, Case{15, 16, 1, 1}, Case{16, 16, 2, 16}, Case{100, 16, 7, 12},
                             Case{5000, 16, 36, 0}, Case{0, 0, 36, 0}}) {
            const size_t due = yb::framesDue(c.elapsed, c.pace, 36);
            QCOMPARE(due, c.due);
            if (due < 36)
                QCOMPARE(yb::msUntilFrame(c.elapsed, c.pace, due), c.untilNext);
        }
        // A copy takes the same rectangle of its source in device pixels; a stretch the whole source.
        QImage hidpi(1026, 1488, QImage::Format_RGB32);
        hidpi.setDevicePixelRatio(2);
        const auto copy = yb::layerOf(DrawOp{DrawOp::Copy, PageCanvas::Image22, {33, 0, 513, 744}}, hidpi);
        QCOMPARE(copy.target, QRect(33, 0, 480, 744));
        QCOMPARE(copy.source, QRectF(66, 0, 960, 1488));
        const auto stretch = yb::layerOf(DrawOp{DrawOp::Stretch, PageCanvas::Image3, {0, 0, 33, 744}}, hidpi);
        QCOMPARE(stretch.source, QRectF(0, 0, 1026, 1488));
    }

    // A walk of 500 turns forward, back and by jumps, asking for each spread and its neighbours as
    // the window does: the cache never holds more than its bound, and every spread asked for comes
    // back as its own pages even though work ahead is cancelled midway all the time.
    void pageCache_boundedAcrossLongWalk()
    {
        yb::PageCache cache;
        constexpr int pages = 60;
        auto key = [](int i) { return yb::PageKey{"book.yb", 1, i, QSize(8, 8)}; };
        auto loader = [&](int i) {
            return [&, i] {
                std::this_thread::sleep_for(std::chrono::microseconds(200 + (i * 37) % 400));
                QImage img(8, 8, QImage::Format_RGB32);
                img.fill(fixture::pageColour(i));
                return yb::DecodedPage{img, {}, false, QSize(8, 8)};
            };
        };
        std::mt19937 random(7);
        int left = 0;
        for (int turn = 0; turn < 500; ++turn) {
            const int r = int(random() % 10);
            left = r < 6 ? std::min(left + 2, pages - 2) : r < 9 ? std::max(left - 2, 0) : int(random() % 30) * 2;
            std::vector<yb::PageKey> wanted;
            for (int i = std::max(0, left - 2); i < std::min(pages, left + 4); ++i)
                wanted.push_back(key(i));
            cache.keepOnly(wanted);
            auto leftPage = cache.request(key(left), loader(left), true);
            auto rightPage = cache.request(key(left + 1), loader(left + 1), true);
            for (const int i : {left + 2, left + 3, left - 2, left - 1})
                if (i >= 0 && i < pages)
                    cache.request(key(i), loader(i), false);
            QVERIFY(cache.size() <= cache.capacity());
            if (turn % 3 == 0) { // the reader does not always wait for the spread
                QCOMPARE(leftPage.get().image.pixel(4, 4), fixture::pageColour(left).rgb());
                QCOMPARE(rightPage.get().image.pixel(4, 4), fixture::pageColour(left + 1).rgb());
            }
        }
        QCOMPARE(cache.capacity(), 6);
    }

    // Work ahead never holds up the reader: a page waiting behind other work ahead is taken over by
    // the reader's workers when the reader asks for it. A page that failed is not kept, so the next
    // request tries again.
    void pageCache_readerNeverWaitsBehindWorkAhead_failuresNotKept()
    {
        yb::PageCache cache(6, 1, 1);
        std::mutex gate;
        std::unique_lock closed(gate);
        auto key = [](int i) { return yb::PageKey{"book.yb", 1, i, QSize(4, 4)}; };
        auto page = [](bool ok) {
            return [ok] {
                return ok ? yb::DecodedPage{QImage(4, 4, QImage::Format_RGB32), {}, false, QSize()}
                          : yb::DecodedPage{QImage(), {yb::Problem::PageNotRead, {}}, false, QSize()};
            };
        };
        auto busyAhead = cache.request(
            key(9),
            [&] {
                std::lock_guard wait(gate);
                return yb::DecodedPage{};
            },
            false);
        cache.request(key(2), page(true), false); // queued behind the blocked work ahead
        auto reader = cache.request(key(2), {}, true);
        QCOMPARE(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QVERIFY(!reader.get().image.isNull());

        QVERIFY(cache.request(key(1), page(false), true).get().image.isNull());
        QVERIFY(!cache.holds(key(1)));
        QVERIFY(!cache.request(key(1), page(true), true).get().image.isNull());
        closed.unlock();
        busyAhead.wait();
    }
};

QTEST_GUILESS_MAIN(SpreadLogicTest)
#include "spread_logic_test.moc"
