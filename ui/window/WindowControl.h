#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class ActionGuard;
class ReadingState;
class SpreadTurns;
class TFrmYearbook;
class QMenu;
struct ViewerServices;

// What the viewer's window does as a window: its place on the screen, full screen and back, the
// pages laid out again for a new size, Escape, the window's menu, a dropped book and the wheel.
class WindowControl : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        TFrmYearbook &window;
        SpreadTurns &turns;
        ActionGuard &guard;
        ReadingState &readingState;
        const ViewerServices &services;
        QSize screenSize; // the primary screen, in pixels
    };
    explicit WindowControl(Parts parts, QObject *parent = nullptr);

    // Centred on the screen the window was last on, when that screen is still there; else on its own.
    void placeOnScreen();
    // The window and page sizes the book was first laid out at: what a larger window scales from.
    void rememberDesign();
    void toggleFullScreen();
    // Escape closes what is on top: the page list or a menu, then full screen, then the viewer.
    void escape();
    // The window's menu: open a book, the recent books, full screen, the keys.
    QMenu *bookMenu();
    // Offers the reader a book to open, from the folder of the one shown (or their documents).
    void openBookDialog();
    void showKeys();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lays the pages out again for the window's size, and shows the spread at the new page size.
    void relayout();
    bool windowEvent(QEvent *event);

    Parts m_parts;
    TFrmYearbook &m_w;
    QSize m_designWindow, m_designPage;
    int m_designTurnStep = 0;
    QRect m_normalGeometry;        // the window before full screen
    bool m_escapeDown = false;     // an Escape key is down
    bool m_escapeForPopup = false; // and a list or menu was open when it went down
};
