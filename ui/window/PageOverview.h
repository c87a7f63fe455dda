#pragma once

#include "book/OverviewGrid.h"

#include <QAbstractScrollArea>
#include <QColor>

class ThumbnailLoader;

// The page overview: every page of the book as a thumbnail with its number, laid over the window
// above the bar. The pages of the spread shown are marked; the arrows, Page Up/Down, Home and End
// move between pages, Enter or a click chooses one, Escape closes. Only the cells in view (and a
// screen ahead) ask for their thumbnails.
class PageOverview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Thumbnails fit this box; a cell adds the number below and a margin.
    static constexpr QSize ThumbnailBox{120, 170};
    static constexpr int NumberHeight = 18;
    static constexpr int CellMargin = 8;
    // The numbers stand out from their ground by well over the 4.5:1 contrast that text needs (WCAG
    // AA): light grey on the dark ground (about 10:1), amber on the shown spread's brown (about 6:1).
    static constexpr QColor Background{48, 52, 60}, Number{235, 235, 235};
    static constexpr QColor MarkedBackground{85, 65, 21}, MarkedNumber{255, 196, 64};

    // Lies over `window` above `bar`.
    PageOverview(ThumbnailLoader *thumbnails, QWidget *window, QWidget *bar);

    // Shows the pages of a book whose first page has firstNumber, the spread of shownLeft and
    // shownRight marked (shownRight < 0: none) and current.
    void open(int pageCount, long long firstNumber, int shownLeft, int shownRight);
    void close();
    int currentPage() const { return m_current; }
    void setCurrentPage(int pageIndex);
    const yb::OverviewGrid &grid() const { return m_grid; }
    // Where a page's cell is in the viewport.
    QRect cellInView(int pageIndex) const;

signals:
    void pageChosen(int pageIndex);
    void closed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void cover();
    void relayout();
    void askForThumbnails();
    int xOffset() const;
    int pageAt(QPoint viewportPoint) const;
    void ensureVisible(int pageIndex);

    ThumbnailLoader *m_thumbnails;
    QWidget *m_bar;
    yb::OverviewGrid m_grid;
    long long m_firstNumber = 0;
    int m_shownLeft = -1, m_shownRight = -1;
    int m_current = 0;
    int m_pressed = -1;
};
