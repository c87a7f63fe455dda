/*
 * Lays a scrollable grid of numbered page thumbnails over the window and reports which page the
 * reader picks. The scroll bar's value and the grid together fix where each cell lies, and
 * painting, hit-testing and the choice of thumbnails to load are all worked out from these two. So
 * the grid must be laid out anew whenever the page count or the viewport changes, before anything
 * reads a position from it. Thumbnails are asked for after each scroll or layout and drawn when
 * the loader reports them ready. Keys and clicks move the current page or close the overview, and
 * a choice is signalled after it has closed.
 */
#include "ui/window/PageOverview.h"

#include "online/ThumbnailLoader.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <optional>

namespace {

// Gives nothing for a key that moves nowhere. Both the shortcut claim and the key handler ask
// here, so the two agree on what counts as a move.
std::optional<yb::OverviewMove> moveFor(int key)
{
    switch (key) {
    case Qt::Key_Left: return yb::OverviewMove::Left;
    case Qt::Key_Right: return yb::OverviewMove::Right;
    case Qt::Key_Up: return yb::OverviewMove::Up;
    case Qt::Key_Down: return yb::OverviewMove::Down;
    case Qt::Key_PageUp: return yb::OverviewMove::PageUp;
    case Qt::Key_PageDown: return yb::OverviewMove::PageDown;
    case Qt::Key_Home: return yb::OverviewMove::Home;
    case Qt::Key_End: return yb::OverviewMove::End;
    default: return std::nullopt;
    }
}

// Keys the overview takes for itself while it has the focus, before the window's shortcuts.
bool ownKey(int key)
{
    // Space and Backspace are claimed although they do nothing here: otherwise the window's
    // shortcuts could act on them while the overview lies on top.
    return moveFor(key) || key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
           key == Qt::Key_Space || key == Qt::Key_Backspace || key == Qt::Key_G;
}

} // namespace

PageOverview::PageOverview(ThumbnailLoader *thumbnails, QWidget *window, QWidget *bar)
    : QAbstractScrollArea(window), m_thumbnails(thumbnails), m_bar(bar)
{
    setAccessibleName(tr("Page overview"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll area's viewport fills with the Base role (white in most styles), not Window: the
    // numbers are drawn light on this dark ground.
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Background);
    viewport()->setPalette(p);
    // The overview sets its own geometry, so it watches the window for resizes to keep covering
    // it.
    window->installEventFilter(this);
    connect(m_thumbnails, &ThumbnailLoader::ready, this, [this](int page) {
        const QRect r = cellInView(page);
        if (r.intersects(viewport()->rect()))
            viewport()->update(r);
    });
    hide();
}

void PageOverview::open(int pageCount, long long firstNumber, int shownLeft, int shownRight)
{
    m_firstNumber = firstNumber;
    m_shownLeft = shownLeft;
    m_shownRight = shownRight;
    m_grid.count = std::max(0, pageCount);
    // A shownLeft below 0 or past the end falls back to the nearest page; in an empty book the
    // current page is 0.
    m_current = std::clamp(shownLeft, 0, std::max(0, m_grid.count - 1));
    cover();
    show();
    raise();
    setFocus();
    // Showing may bring no resize when the size is unchanged, yet the page count may differ. The
    // layout must also come first because it sets the scroll range, which would otherwise cut off
    // the value set below.
    relayout();
    // The spread shown stands in the middle of the view.
    const QRect cell = m_grid.cellRect(m_current);
    verticalScrollBar()->setValue(cell.center().y() - viewport()->height() / 2);
    askForThumbnails();
    viewport()->update();
}

// Does nothing when already hidden, so closed() comes once per opening. Hiding comes before the
// empty wish list, since a hidden overview asks for no thumbnails.
void PageOverview::close()
{
    if (isHidden())
        return;
    hide();
    m_thumbnails->want({});
    emit closed();
}

void PageOverview::setCurrentPage(int pageIndex)
{
    if (m_grid.count == 0)
        return;
    const int old = m_current;
    m_current = std::clamp(pageIndex, 0, m_grid.count - 1);
    // Both cells are redrawn, the old one to lose its focus frame and the new one to gain it.
    viewport()->update(cellInView(old));
    viewport()->update(cellInView(m_current));
    ensureVisible(m_current);
}

QRect PageOverview::cellInView(int pageIndex) const
{
    return m_grid.cellRect(pageIndex).translated(xOffset(), -verticalScrollBar()->value());
}

int PageOverview::xOffset() const
{
    // Centres the grid: content 952 wide in a viewport of 1000 starts at 24. Content wider than
    // the viewport starts at 0.
    return std::max(0, (viewport()->width() - m_grid.contentSize().width()) / 2);
}

// The inverse of cellInView: undoes the centring and the scrolling before asking the grid. The
// mouse handlers take a negative result as no page.
int PageOverview::pageAt(QPoint viewportPoint) const
{
    return m_grid.indexAt(viewportPoint + QPoint(-xOffset(), verticalScrollBar()->value()));
}

// Scrolls by the least that shows the whole cell. QRect's bottom is its last row of pixels, hence
// the + 1: a cell from 816 to 1019 in a viewport 800 high needs the value 220.
void PageOverview::ensureVisible(int pageIndex)
{
    const QRect cell = m_grid.cellRect(pageIndex);
    QScrollBar *bar = verticalScrollBar();
    if (cell.top() < bar->value())
        bar->setValue(cell.top());
    else if (cell.bottom() >= bar->value() + viewport()->height())
        bar->setValue(cell.bottom() + 1 - viewport()->height());
}

void PageOverview::cover()
{
    QWidget *window = parentWidget();
    // The bar's y is measured in its parent's coordinates, so it counts only when that parent is
    // the window; otherwise the whole height is covered.
    const int bottom = m_bar && m_bar->parentWidget() == window ? m_bar->y() : window->height();
    setGeometry(0, 0, window->width(), std::max(0, bottom));
}

void PageOverview::relayout()
{
    // With the present constants a cell is 136 by 204, which makes a single scroll step 51.
    const QSize cell(ThumbnailBox.width() + 2 * CellMargin, ThumbnailBox.height() + NumberHeight + 2 * CellMargin);
    const int count = m_grid.count;
    m_grid = yb::OverviewGrid::fit(count, viewport()->width(), cell);
    QScrollBar *bar = verticalScrollBar();
    // The scroll bar counts pixels: the page limit keeps the grid well within them (100,000 pages
    // in one column are about 20 million).
    bar->setRange(0, std::max(0, m_grid.contentSize().height() - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(cell.height() / 4);
    // The box is in device pixels, so thumbnails stay sharp on a scaled screen: at a ratio of 1.5
    // it is 180 by 255.
    m_thumbnails->setBox(ThumbnailBox * devicePixelRatioF());
}

void PageOverview::askForThumbnails()
{
    if (isHidden())
        return;
    const int top = verticalScrollBar()->value(), height = viewport()->height();
    const auto [first, last] = m_grid.pagesIn(top, height);
    std::vector<int> wanted;
    for (int i = first; i <= last; ++i)
        wanted.push_back(i);
    // A screen ahead, then a screen back.
    const auto [nextFirst, nextLast] = m_grid.pagesIn(top + height, height);
    for (int i = nextFirst; i <= nextLast; ++i)
        wanted.push_back(i);
    // The band above is cut at the top of the content: at 300 in a view 800 high it covers 0 to
    // 300. It is walked backwards so that the pages nearest the view come first; at the very top
    // it is skipped.
    const auto [backFirst, backLast] = m_grid.pagesIn(std::max(0, top - height), std::min(top, height));
    for (int i = backLast; i >= backFirst && top > 0; --i)
        wanted.push_back(i);
    m_thumbnails->want(wanted);
}

bool PageOverview::event(QEvent *event)
{
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press instead of firing
    // a shortcut. Combinations such as Ctrl+G are not claimed here.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && ownKey(key->key())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool PageOverview::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden overview is left alone, because open() covers the window anew. The event is passed
    // on, so the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden())
        cover();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void PageOverview::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const int top = verticalScrollBar()->value();
    // Visits just the rows touching the area to be redrawn, so one arriving thumbnail doesn't
    // repaint the whole view.
    const auto [first, last] = m_grid.pagesIn(top + event->rect().top(), event->rect().height());
    const QColor focus(120, 180, 255);
    for (int i = first; i <= last; ++i) {
        const QRect cell = cellInView(i);
        const QRect box(cell.left() + CellMargin, cell.top() + CellMargin, ThumbnailBox.width(), ThumbnailBox.height());
        if (i == m_shownLeft || i == m_shownRight)
            painter.fillRect(cell.adjusted(2, 2, -2, -2), MarkedBackground);
        const QImage thumbnail = m_thumbnails->thumbnail(i);
        QRect page = box;
        if (!thumbnail.isNull()) {
            // Turns device pixels into logical ones, then fits the box: 180 by 300 at ratio 2 is
            // 90 by 150, drawn as 102 by 170.
            const QSize size = (QSizeF(thumbnail.size()) / thumbnail.devicePixelRatio())
                                   .scaled(box.size(), Qt::KeepAspectRatio)
                                   .toSize();
            page = QRect(QPoint(0, 0), size);
            page.moveCenter(box.center());
            painter.drawImage(page, thumbnail);
        } else {
            // Without a picture, a grey sheet 119 by 170 stands in for the page.
            page.setWidth(box.height() * 7 / 10);
            page.moveCenter(box.center());
            painter.fillRect(page, QColor(90, 94, 102));
            if (m_thumbnails->state(i) == ThumbnailLoader::State::Missing) {
                // A page that could not be had: its number and a cross, never a hole.
                painter.setPen(QPen(QColor(220, 80, 80), 3));
                const QRect mark = QRect(0, 0, 28, 28).translated(page.center() - QPoint(14, 14));
                painter.drawLine(mark.topLeft(), mark.bottomRight());
                painter.drawLine(mark.topRight(), mark.bottomLeft());
            }
        }
        if (i == m_current) {
            painter.setPen(QPen(focus, 3));
            // drawRect strokes one pixel beyond a QRect's right and bottom, so 2 there matches the
            // 3 at left and top.
            painter.drawRect(page.adjusted(-3, -3, 2, 2));
        }
        painter.setPen(i == m_shownLeft || i == m_shownRight ? MarkedNumber : Number);
        painter.drawText(QRect(cell.left(), box.bottom() + 2, cell.width(), NumberHeight), Qt::AlignCenter,
                         QString::number(m_firstNumber + i));
    }
}

void PageOverview::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (const auto move = moveFor(key)) {
        setCurrentPage(yb::overviewMove(m_current, *move, m_grid, m_grid.rowsIn(viewport()->height())));
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Kept before closing, since a receiver of closed() might change the current page.
        const int page = m_current;
        close();
        emit pageChosen(page);
    } else if (key == Qt::Key_Escape || key == Qt::Key_G) {
        close();
    } else if (key != Qt::Key_Space && key != Qt::Key_Backspace) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PageOverview::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? pageAt(event->position().toPoint()) : -1;
    if (m_pressed >= 0)
        setCurrentPage(m_pressed);
}

void PageOverview::mouseReleaseEvent(QMouseEvent *event)
{
    const int page = pageAt(event->position().toPoint());
    // Press and release must hit the same page, so dragging off a cell cancels the choice. The
    // check for page >= 0 keeps two misses, both negative, from matching.
    if (event->button() == Qt::LeftButton && page >= 0 && page == m_pressed) {
        close();
        emit pageChosen(page);
    }
    m_pressed = -1;
}

void PageOverview::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The new grid must be in place before the pages in view are worked out.
    relayout();
    askForThumbnails();
}

// Runs when the scroll value changes. Cells are placed from that value at paint time, so the
// distances passed in aren't needed.
void PageOverview::scrollContentsBy(int, int)
{
    viewport()->update();
    askForThumbnails();
}

void PageOverview::wheelEvent(QWheelEvent *event)
{
    // The wheel scrolls the overview, never the book beneath it.
    QAbstractScrollArea::wheelEvent(event);
    // The base class can leave the event ignored when the bar is at its end, and Qt would then
    // offer it to the parent window.
    event->accept();
}
