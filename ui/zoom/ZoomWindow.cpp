/*
 * Shows one or two page images inside a scroll area and lays them out at a scale that follows from
 * the zoom mode. The show methods store the natural page sizes and then call setZoomMode, which
 * derives a scale from those sizes and the room in the view. applyScale places the pages and is
 * the one place where m_scale changes. Zooming by wheel or key goes through zoomAround, which
 * switches to the Chosen mode and moves the scroll bars itself. The event filter, the key handler
 * and the context menu all end in these methods or in the scroll bars.
 */
#include "ui/zoom/ZoomWindow.h"

#include "output/ActionGeometry.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>

TFrmFull *FrmFull = nullptr;

namespace {

// Full size on the screen: one picture pixel per device pixel.
QSize logicalSize(const QImage &image)
{
    // The ratio is the image's own, so it must be set before the image gets here: 3000 pixels at a
    // ratio of 1.5 give a logical width of 2000.
    const qreal dpr = image.devicePixelRatio();
    return QSize(qRound(image.width() / dpr), qRound(image.height() / dpr));
}

} // namespace

TFrmFull::TFrmFull(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    connect(ScrollBox, &WheelScrollArea::wheelTurned, this, &TFrmFull::FormMouseWheel);
    // Fitted or zoomed pages are filtered as the spread's are, so small print survives the scale.
    Image1->setSmoothScaling(true);
    Image2->setSmoothScaling(true);
    // Ctrl+wheel and dragging reach the window before the scroll area's own handling.
    for (QWidget *w : {ScrollBox->viewport(), static_cast<QWidget *>(Pages), static_cast<QWidget *>(Image1),
                       static_cast<QWidget *>(Image2)})
        w->installEventFilter(this);
}

// The pointer is cleared only while it still names this window, so destroying an old window does
// not lose a newer one.
TFrmFull::~TFrmFull()
{
    if (::FrmFull == this)
        ::FrmFull = nullptr;
}

void TFrmFull::setRanges(int horizontal, int vertical)
{
    // The scrollable area: the ranges, never less than what the window shows.
    Pages->resize(horizontal, vertical);
}

void TFrmFull::showOnePage(const QImage &page)
{
    m_left = logicalSize(page);
    // An empty right size is what tells applyScale that there is a single page.
    m_right = QSize();
    Image1->setPicture(page);
    Image2->hide();
    // Applying the current mode again keeps the reader's choice from page to page while the scale
    // is worked out for the new sizes.
    setZoomMode(m_mode);
}

void TFrmFull::showTwoPages(const QImage &left, const QImage &right)
{
    m_left = logicalSize(left);
    m_right = logicalSize(right);
    Image1->setPicture(left);
    Image2->setPicture(right);
    Image2->show();
    setZoomMode(m_mode);
}

// With pages of 1000×1400 and 900×1500 at 0.5, the left one becomes 500×700, the right one 450×750
// starting at x = 500, and the scrollable area 950×750.
void TFrmFull::applyScale(double scale)
{
    m_scale = scale;
    auto scaled = [scale](QSize s) { return QSize(qRound(s.width() * scale), qRound(s.height() * scale)); };
    const QSize l = scaled(m_left), r = scaled(m_right);
    Image1->setGeometry(0, 0, l.width(), l.height());
    if (m_right.isEmpty()) {
        setRanges(l.width(), l.height());
        return;
    }
    Image2->setGeometry(l.width(), 0, r.width(), r.height());
    // Wide enough for both pages: a left page wider than the right one is never cut off.
    setRanges(l.width() + r.width(), qMax(r.height(), l.height()));
}

void TFrmFull::setZoomMode(yb::ZoomMode mode)
{
    m_mode = mode;
    const int width = m_left.width() + m_right.width(), height = qMax(m_left.height(), m_right.height());
    // This is the viewport's size as if no scroll bars were shown. A bar that appears or vanishes
    // after fitting therefore does not change the result and set off another fit; its thickness is
    // passed separately.
    const QSize view = ScrollBox->maximumViewportSize();
    const int bar =
        ScrollBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox->verticalScrollBar());
    applyScale(yb::zoomScale(mode, width, height, view.width(), view.height(), bar, m_scale));
}

void TFrmFull::zoomAround(int angleDelta, QPoint viewportPoint)
{
    const double before = m_scale;
    const double after = yb::zoomedScale(before, angleDelta);
    QScrollBar *h = ScrollBox->horizontalScrollBar(), *v = ScrollBox->verticalScrollBar();
    // Pages smaller than the view are centred: the point is measured from the pages' corner.
    const QPoint corner = Pages->pos();
    const int x = h->value() - qMin(0, -corner.x()), y = v->value() - qMin(0, -corner.y());
    const QPoint onPages = viewportPoint - QPoint(qMax(0, corner.x()), qMax(0, corner.y()));
    // The mode changes before the layout: new bars can resize the viewport, and in a fitted mode
    // the event filter would then replace the chosen scale.
    m_mode = yb::ZoomMode::Chosen;
    applyScale(after);
    // The scroll bars move only after applyScale, because setValue clamps to the range and the old
    // range could cut the new position short.
    h->setValue(yb::scrollAroundPointer(x, onPages.x(), before, after));
    v->setValue(yb::scrollAroundPointer(y, onPages.y(), before, after));
}

QString TFrmFull::titleFor(const QString &book, long long firstNumber, long long lastNumber)
{
    // The book's name goes in last, so a "%1" or "%2" inside it is not taken for a place to put a
    // number.
    return firstNumber == lastNumber ? tr("Page %1 – %2").arg(firstNumber).arg(book)
                                     : tr("Pages %1–%2 – %3").arg(firstNumber).arg(lastNumber).arg(book);
}

// Returning true keeps an event from the watched widget; a break leaves it to the normal handling,
// so a plain wheel turn still scrolls.
bool TFrmFull::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // A fitted page follows the window's size.
        if (watched == ScrollBox->viewport() && (m_mode == yb::ZoomMode::FitWindow || m_mode == yb::ZoomMode::FitWidth))
            setZoomMode(m_mode);
        break;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            break;
        // The event may come from any of the four watched widgets, each with its own coordinates,
        // so the point is taken through global ones.
        const QPoint at = ScrollBox->viewport()->mapFromGlobal(wheel->globalPosition().toPoint());
        zoomAround(wheel->angleDelta().y(), at);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_dragging = true;
        m_dragFrom = mouse->globalPosition().toPoint();
        ScrollBox->viewport()->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        // Global positions are needed because the pages move under the pointer during the drag,
        // which would distort local ones.
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        const QPoint moved = at - m_dragFrom;
        // Each move is measured from the previous one, and its sign is reversed below: 10 pixels
        // to the right lower the horizontal value by 10, so the page follows the hand.
        m_dragFrom = at;
        ScrollBox->horizontalScrollBar()->setValue(ScrollBox->horizontalScrollBar()->value() - moved.x());
        ScrollBox->verticalScrollBar()->setValue(ScrollBox->verticalScrollBar()->value() - moved.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            break;
        m_dragging = false;
        ScrollBox->viewport()->unsetCursor();
        return true;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmFull::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *v = ScrollBox->verticalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const QPoint pointer = ScrollBox->viewport()->mapFromGlobal(QCursor::pos());
    // Around the pointer when it is over the pages, else around the middle of the view.
    const QPoint around =
        ScrollBox->viewport()->rect().contains(pointer) ? pointer : ScrollBox->viewport()->rect().center();
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (!ctrl)
            break;
        zoomAround(yb::WheelNotch, around);
        return;
    case Qt::Key_Minus:
        if (!ctrl)
            break;
        zoomAround(-yb::WheelNotch, around);
        return;
    case Qt::Key_0: setZoomMode(yb::ZoomMode::FullSize); return;
    case Qt::Key_F: setZoomMode(yb::ZoomMode::FitWindow); return;
    case Qt::Key_W: setZoomMode(yb::ZoomMode::FitWidth); return;
    case Qt::Key_Home: v->setValue(v->minimum()); return;
    case Qt::Key_End: v->setValue(v->maximum()); return;
    default: break;
    }
    // Other keys, and plus or minus without Ctrl, go to the dialog, which closes on Escape.
    QDialog::keyPressEvent(event);
}

void TFrmFull::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const struct
    {
        QString text;
        QKeySequence key;
        yb::ZoomMode mode;
    } modes[] = {{tr("Full size"), QKeySequence(Qt::Key_0), yb::ZoomMode::FullSize},
                 {tr("Fit to window"), QKeySequence(Qt::Key_F), yb::ZoomMode::FitWindow},
                 {tr("Fit width"), QKeySequence(Qt::Key_W), yb::ZoomMode::FitWidth}};
    for (const auto &m : modes) {
        QAction *a = menu.addAction(m.text, m.key, this, [this, mode = m.mode] { setZoomMode(mode); });
        a->setCheckable(true);
        // After a free zoom the mode is Chosen, so no entry is ticked.
        a->setChecked(m_mode == m.mode);
    }
    menu.exec(event->globalPos());
}

int TFrmFull::clientHeight() const
{
    return ScrollBox->viewport()->height();
}
// This is the full height of the scaled pages, not the scroll bar's maximum: 1000 in a view of 600
// gives 1000, while the bar ends at 400.
int TFrmFull::verticalRange() const
{
    return Pages->height();
}
int TFrmFull::horizontalRange() const
{
    return Pages->width();
}
int TFrmFull::verticalPosition() const
{
    return ScrollBox->verticalScrollBar()->value();
}
int TFrmFull::horizontalPosition() const
{
    return ScrollBox->horizontalScrollBar()->value();
}

void TFrmFull::FormMouseWheel(int wheelDelta)
{
    QScrollBar *bar = ScrollBox->verticalScrollBar();
    bar->setValue(yb::wheelScrollPosition(clientHeight(), verticalRange(), bar->value(), wheelDelta));
}
