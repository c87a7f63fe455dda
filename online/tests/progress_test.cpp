// The progress bar's arithmetic for page transfers, without a window.
#include "online/Progress.h"

#include <QtTest>

class ProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void progressArithmetic_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("position");
        // A quarter of the first transfer is 12.5 on the bar, and the fraction is dropped.
        QTest::newRow("first half") << qint64(1000) << qint64(4000) << 0 << 12;
        // The second transfer starts from 50, so the same quarter gives 50 + 12.
        QTest::newRow("second half") << qint64(1000) << qint64(4000) << 1 << 62;
        QTest::newRow("all of the first") << qint64(4000) << qint64(4000) << 0 << 50;
        // Even doubled, this count no longer fits a 32-bit int, so scaling it needs wider
        // arithmetic.
        QTest::newRow("2^31-1 bytes, no overflow") << qint64(2147483647) << qint64(2147483647) << 1 << 100;
        QTest::newRow("nearly 2^31-1") << qint64(2147483646) << qint64(2147483647) << 0 << 49;
        // A total of 0 must give 0 here, not a division by zero.
        QTest::newRow("nothing yet") << qint64(0) << qint64(0) << 0 << 0;
    }
    void progressArithmetic()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, phase);
        QFETCH(int, position);
        QCOMPARE(yb::transferPosition(received, total, phase), position);
    }

    void progress_unknownSizeStaysInItsHalf()
    {
        int last = 50;
        // Tripling takes r from 1 to 3^25, just under 2^40, in 26 steps; the total of 0 passed
        // below means the size is unknown.
        for (qint64 r = 1; r < (qint64(1) << 40); r *= 3) {
            const int p = yb::transferPosition(r, 0, 1);
            QVERIFY(p >= last && p < 100);
            last = p;
        }
        // A bar stuck at 50 would pass every check in the loop, so this one demands real movement.
        QVERIFY(last > 90);
    }

    // Two transfers make a spread: the first ends at 50, the second at 100, then the bar goes.
    void halves_firstThenSecondThenHidden()
    {
        QCOMPARE(yb::transferEndPosition(0), 50);
        QCOMPARE(yb::transferEndPosition(1), 100);
        const yb::PhaseStep first = yb::afterTransfer(0);
        QCOMPARE(first.phase, 1);
        QVERIFY(!first.hideBar);
        const yb::PhaseStep second = yb::afterTransfer(1);
        // Back to phase 0, so the next spread starts in the first half again.
        QCOMPARE(second.phase, 0);
        QVERIFY(second.hideBar);
    }
};

QTEST_GUILESS_MAIN(ProgressTest)
#include "progress_test.moc"
