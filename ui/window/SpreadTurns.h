#pragma once

#include "book/WheelTurns.h"
#include "online/Progress.h"

#include <QObject>
#include <QString>
#include <optional>

class ActionGuard;
class BookShelf;
class PageWipe;
class ReadingState;
class SearchBox;
class TFrmYearbook;
class QWheelEvent;
struct ViewerServices;

namespace yb {
struct SpreadAnswer;
}

// The window's spread: asking the book for the spread at the cursor, showing it when it has come
// (with the wipe of a turn), the turns and jumps, and the first spread, which waits for the window
// to be on screen at its final size.
class SpreadTurns : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        TFrmYearbook &window;
        BookShelf &shelf;
        PageWipe &wipe;
        ActionGuard &guard;
        SearchBox &search;
        ReadingState &readingState;
        const ViewerServices &services;
        QString searchFolder; // where the words read off the pages are kept
    };
    explicit SpreadTurns(Parts parts, QObject *parent = nullptr);

    enum class Turn { AtOnce, Next, Previous };
    // The turns of the bar, the keys and the wheel; during a wipe they add up.
    void next();
    void previous();
    // To the spread of the page at itemIndex of the page list (-1: none), with a turn's wipe.
    void jump(int itemIndex);
    // The spread from the cursor, without a wipe (the first spread, another book, a new page size).
    void showAtOnce();
    // Asks the book for the spread at left; it shows when it has come.
    void load(int left, Turn turn);
    // The wheel over the pages: false when it is not over them.
    bool wheel(QWheelEvent *event);
    // The spread the reader last saw in the book just opened (a local package), or the first.
    void resumeReading();

    // A spread asked for and not shown yet; its left page.
    bool loading() const { return m_loading.has_value(); }
    std::optional<int> loadingLeft() const;
    // Forgets the spread asked for (another book, closing).
    void forget() { m_loading.reset(); }
    // Whether the bar follows the spread's page transfers now.
    bool pageBar() const { return m_pageBar; }

    // The first spread: asked for once the window has shown (awaitFirst), loaded when the window
    // is on screen at the size the window manager gave it.
    void awaitFirst(bool bookOpen) { m_first = bookOpen ? First::AwaitsPaint : First::Shown; }
    void windowExposed();
    bool firstShown() const { return m_first == First::Shown; }

private:
    void loaded(const yb::SpreadAnswer &answer);
    bool turnTo(std::optional<int> cursor, Turn turn);
    void afterWipe(int spreads);
    void describePages();

    Parts m_parts;
    TFrmYearbook &m_w;
    struct Loading
    {
        int request;
        int left;
        Turn turn;
        yb::BarState barBefore; // put back when the spread does not come
    };
    std::optional<Loading> m_loading;
    bool m_pageBar = false;
    yb::WheelTurns m_wheelTurns;
    enum class First { Shown, AwaitsPaint, Posted } m_first = First::Shown;
};
