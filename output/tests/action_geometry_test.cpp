// The page actions' geometry without a window: the zoom window's wheel rule, the pages a choice
// acts on, and the print rectangle.
#include "output/ActionGeometry.h"

#include <QtTest>

class ActionGeometryTest : public QObject
{
    Q_OBJECT

private slots:
    void wheelRule_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected");
        // A range no larger than the client leaves nothing to scroll, so the position stays 0 for
        // both wheel directions.
        QTest::newRow("page fits: nothing") << 700 << 600 << 0 << -120 << 0;
        QTest::newRow("page exactly fits") << 600 << 600 << 0 << 120 << 0;
        QTest::newRow("down by 13") << 700 << 2339 << 0 << -120 << 13;
        // The size of the delta does not matter: -960 moves by the same 13 as -120, here from 13
        // to 26.
        QTest::newRow("down, big delta, still 13") << 700 << 2339 << 13 << -960 << 26;
        // Zero counts as down, so the upward branch needs a delta above 0.
        QTest::newRow("delta 0 scrolls down") << 700 << 2339 << 0 << 0 << 13;
        // The last position is range minus client, 2339 - 700 = 1639, so 1630 + 13 = 1643 is cut
        // back to it.
        QTest::newRow("down stops at the end") << 700 << 2339 << 1630 << -120 << 1639;
        QTest::newRow("down at the end stays") << 700 << 2339 << 1639 << -120 << 1639;
        QTest::newRow("up by 13") << 700 << 2339 << 100 << 120 << 87;
        QTest::newRow("up stops at 0") << 700 << 2339 << 13 << 120 << 0;
        QTest::newRow("up near the top") << 700 << 2339 << 5 << 120 << 0;
    }
    void wheelRule()
    {
        QFETCH(int, client);
        QFETCH(int, range);
        QFETCH(int, position);
        QFETCH(int, delta);
        QFETCH(int, expected);
        QCOMPARE(yb::wheelScrollPosition(client, range, position, delta), expected);
    }

    void pagesForChoice()
    {
        QCOMPARE(yb::pagesForChoice(0, 4, 5), std::vector<int>({4}));
        QCOMPARE(yb::pagesForChoice(1, 4, 5), std::vector<int>({5}));
        QCOMPARE(yb::pagesForChoice(2, 4, 5), std::vector<int>({4, 5}));
        QCOMPARE(yb::pagesForChoice(-1, 4, 5), std::vector<int>());
        // A second page of -1 is absent: choosing it alone gives an empty list, choosing both
        // gives just page 6.
        QCOMPARE(yb::pagesForChoice(1, 6, -1), std::vector<int>());
        QCOMPARE(yb::pagesForChoice(2, 6, -1), std::vector<int>({6}));
        // The margins are 100 at the sides and 50 at top and bottom: 4960 - 100 = 4860 and 7016 -
        // 50 = 6966.
        const auto r = yb::printRectFor(4960, 7016);
        QCOMPARE((QList<int>{r.left, r.top, r.right, r.bottom}), (QList<int>{100, 50, 4860, 6966}));
    }
};

QTEST_GUILESS_MAIN(ActionGeometryTest)
#include "action_geometry_test.moc"
