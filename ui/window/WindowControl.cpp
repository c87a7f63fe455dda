#include "ui/window/WindowControl.h"

#include "book/PageArithmetic.h"
#include "book/ReadingState.h"
#include "ui/widgets/ControlBar.h"
#include "ui/window/ActionGuard.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PageWipe.h"
#include "ui/window/SpreadTurns.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

namespace {

QString keysText()
{
    return QCoreApplication::translate("TFrmYearbook",
                                       "Keys:\n"
                                       "Right, Page Down, Space: next spread\n"
                                       "Left, Page Up, Backspace: previous spread\n"
                                       "Home, End: first and last spread\n"
                                       "G: the page overview (arrows, Enter or a click: go to a page; Escape: back)\n"
                                       "Mouse wheel over the pages: turn\n"
                                       "Ctrl+F: find a name on the pages\n"
                                       "P: the people the pages name (type to filter; Enter or a click: go to the "
                                       "name's first page; Escape: back)\n"
                                       "Z: zoom; in the zoom F fits the pages to the window, W to its width, 0 "
                                       "goes back to full size, Ctrl+wheel or Ctrl+plus/minus zooms\n"
                                       "Ctrl+P: print\n"
                                       "Shift with Print, Ctrl+Shift+P: print after choosing the printer, copies and paper\n"
                                       "Ctrl+E: e-mail the two pages\n"
                                       "Ctrl+O: open another book (or drop a .yb file on the window)\n"
                                       "F11 or a double click on the bar: full screen\n"
                                       "F1: these keys\n"
                                       "Escape: close the page list, leave full screen, or close the viewer");
}

} // namespace

WindowControl::WindowControl(Parts parts, QObject *parent) : QObject(parent), m_parts(std::move(parts)), m_w(m_parts.window)
{
    // The window's own events, the bar's, and Escape wherever the focus is.
    qApp->installEventFilter(this);
}

void WindowControl::placeOnScreen()
{
    QRect area(m_w.screen() ? m_w.screen()->geometry().topLeft() : QPoint(), m_parts.screenSize);
    const QString last = m_parts.readingState.lastScreen();
    for (const QScreen *s : QGuiApplication::screens())
        if (!last.isEmpty() && s->name() == last && s != m_w.screen())
            area = s->geometry();
    m_w.move(area.x() + qMax(0, (area.width() - m_w.width()) / 2),
             area.y() + qMax(0, (area.height() - m_w.height()) / 2));
}

void WindowControl::rememberDesign()
{
    m_designWindow = m_w.size();
    m_designPage = QSize(m_w.PageWidth, m_w.PageHeight);
    m_designTurnStep = m_w.TurnStep;
}

void WindowControl::relayout()
{
    // The window the book was laid out for keeps the two halves stretched to their slots; a
    // larger one shows the pages at the largest size that fits, their aspect kept, on the window's
    // colour, decoded at that size.
    const QSize area(m_w.width(), m_w.height() - m_w.Panel1->height());
    yb::SpreadSlots place;
    if (m_w.size() == m_designWindow)
        place = {QRect(QPoint(0, 0), m_designPage), QRect(QPoint(m_designPage.width(), 0), m_designPage)};
    else
        place = yb::fitSpread(area, m_designPage);
    if (place.left.isEmpty() || (place.left == m_w.Image1->geometry() && place.right == m_w.Image2->geometry()))
        return;
    m_w.wipe()->finish();
    m_w.Image1->setGeometry(place.left);
    m_w.Image2->setGeometry(place.right);
    m_w.PageWidth = place.left.width();
    m_w.PageHeight = place.left.height();
    // The wipe takes as many frames at any size.
    m_w.TurnStep = qMax(1, qRound(double(m_designTurnStep) * m_w.PageWidth / m_designPage.width()));
    for (PageImage *hidden : {m_w.Image11, m_w.Image22, m_w.Image3})
        hidden->resize(m_w.PageWidth, m_w.PageHeight);
    static_cast<ControlBarLayout *>(m_w.Panel1->layout())
        ->centreIn(0, m_w.width(), m_w.Image2->x(), m_w.Image2->width());
    if (m_w.PageCount == 0 || !m_parts.turns.firstShown())
        return;
    // The spread shown (or the one on its way) comes again at the new size.
    const int left = m_parts.turns.loadingLeft().value_or(m_w.LeftPage);
    m_parts.turns.forget();
    m_w.PageCursor = left;
    m_parts.turns.showAtOnce();
}

void WindowControl::toggleFullScreen()
{
    if (m_w.isFullScreen()) {
        m_w.showNormal();
        if (m_normalGeometry.isValid())
            m_w.setGeometry(m_normalGeometry);
    } else {
        m_normalGeometry = m_w.geometry();
        m_w.showFullScreen();
    }
}

void WindowControl::escape()
{
    if (m_escapeDown && m_escapeForPopup)
        return; // this Escape closed the list
    // Escape closes what is on top first: the open page list, then the viewer.
    if (m_w.CbNo->view()->isVisible()) {
        m_w.CbNo->hidePopup();
        return;
    }
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    // Full screen is left before the viewer is closed, as in every other viewer.
    if (m_w.isFullScreen()) {
        toggleFullScreen();
        return;
    }
    m_w.BtnCancelClick();
}

QMenu *WindowControl::bookMenu()
{
    auto *menu = new QMenu(&m_w);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(TFrmYearbook::tr("Open a yearbook..."), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                    &WindowControl::openBookDialog);
    const QString current = QFileInfo(m_w.PackagePath).canonicalFilePath();
    bool first = true;
    for (const QString &book : m_parts.readingState.recentBooks()) {
        if (book == current)
            continue;
        if (std::exchange(first, false))
            menu->addSection(TFrmYearbook::tr("Recent yearbooks"));
        QAction *open = menu->addAction(QFileInfo(book).fileName(), &m_w, [this, book] { m_w.openBook(book); });
        open->setToolTip(book);
    }
    menu->addSeparator();
    menu->addAction(TFrmYearbook::tr("People"), QKeySequence(Qt::Key_P), &m_w, &TFrmYearbook::peopleKey);
    menu->addAction(m_w.isFullScreen() ? TFrmYearbook::tr("Leave full screen") : TFrmYearbook::tr("Full screen"),
                    QKeySequence(Qt::Key_F11), this, &WindowControl::toggleFullScreen);
    menu->addAction(TFrmYearbook::tr("Keys"), QKeySequence(Qt::Key_F1), this, &WindowControl::showKeys);
    return menu;
}

void WindowControl::openBookDialog()
{
    // Without a book, the documents folder is the likelier place to start than the program's own.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir())
        documents = QDir::homePath(); // a fresh home has no documents folder yet
    const QString start = m_w.PageCount > 0 ? QFileInfo(m_w.PackagePath).absolutePath() : documents;
    const QString path = m_parts.services.chooseBook(start);
    if (!path.isEmpty())
        m_w.openBook(path);
}

void WindowControl::showKeys()
{
    m_parts.services.showMessage(keysText());
}

bool WindowControl::windowEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // A window beyond any desktop shows nothing more, but its own bitmap alone would take gigabytes.
        if (const QSize bounded = yb::boundedDecodeSize(m_w.size(), QSize(), yb::MaxWindowPixels);
            bounded != m_w.size()) {
            m_w.resize(bounded);
            return true;
        }
        if (!m_designWindow.isEmpty()) // laid out once shown
            relayout();
        return false;
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        if (urls.size() == 1 && urls.first().isLocalFile())
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.size() != 1 || !urls.first().isLocalFile())
            return true;
        drop->acceptProposedAction();
        // Opened once the drop is over, so the message of a file that is no book does not hold it up.
        QTimer::singleShot(0, &m_w, [w = &m_w, path = urls.first().toLocalFile()] { w->openBook(path); });
        return true;
    }
    case QEvent::ContextMenu:
        if (m_parts.guard.idle())
            bookMenu()->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    case QEvent::Wheel:
        return m_parts.turns.wheel(static_cast<QWheelEvent *>(event));
    default:
        return false;
    }
}

bool WindowControl::eventFilter(QObject *watched, QEvent *event)
{
    // The window is on screen at the size the window manager gave it: the first spread at that size.
    if (event->type() == QEvent::Expose && watched == static_cast<QObject *>(m_w.windowHandle()) &&
        m_w.windowHandle()->isExposed())
        m_parts.turns.windowExposed();
    // A double click on the bar itself (its background, not one of its commands) toggles full screen.
    if (watched == m_w.Image4 && event->type() == QEvent::MouseButtonDblClick) {
        toggleFullScreen();
        return true;
    }
    // Under a window manager the Escape that closes the page list reaches the window's shortcut
    // too, after the list has gone: remember, from the key's first event, whether a list or
    // menu was open when it was pressed.
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (type == QEvent::KeyRelease) {
            m_escapeDown = false;
        } else if (!m_escapeDown) {
            m_escapeDown = true;
            m_escapeForPopup = m_w.CbNo->view()->isVisible() || QApplication::activePopupWidget();
        }
    }
    return watched == &m_w && windowEvent(event);
}
