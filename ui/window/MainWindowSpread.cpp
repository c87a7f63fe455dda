// The main window's spread: the handlers that hand turns, jumps and the first spread to its turns,
// and the page overview.
#include "online/ThumbnailLoader.h"
#include "ui/window/ActionGuard.h"
#include "ui/window/BookShelf.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PageOverview.h"
#include "ui/window/SpreadTurns.h"

#include <QPointer>

void TFrmYearbook::ShowSpread()
{
    if (PageCursor < PageCount)
        m_turns->load(PageCursor, SpreadTurns::Turn::AtOnce);
}

void TFrmYearbook::DrawPage(PageImage *image)
{
    // One page of the spread again, as the spread's load draws it.
    TargetImage = image;
    ShowSpread();
}

void TFrmYearbook::Image2Click()
{
    m_turns->next();
}

void TFrmYearbook::Image1Click()
{
    m_turns->previous();
}

void TFrmYearbook::CbNoKeyUp(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        CbNoCloseUp();
}

void TFrmYearbook::CbNoCloseUp()
{
    // As the list's own selection: the item whose text is shown, or -1 when the text matches none;
    // taken now, as a jump asked for during a turn plays after it.
    m_turns->jump(CbNo->findText(CbNo->currentText(), Qt::MatchExactly));
}

void TFrmYearbook::overviewKey()
{
    if (PageCount <= 0 || !m_guard->idle())
        return;
    if (!m_overview) {
        m_overview = new PageOverview(m_thumbnails, this, Panel1);
        connect(m_overview, &PageOverview::pageChosen, this, [this](int page) {
            m_guard->returnFocus();
            m_turns->jump(page);
        });
        connect(m_overview, &PageOverview::closed, this, [this] { m_guard->returnFocus(); });
    }
    if (m_overview->isVisible()) {
        m_overview->close();
        return;
    }
    yb::Book *book = m_shelf->book();
    if (auto read = book->source()->reader()) {
        m_thumbnails->setPackageBook(book->facts().cacheKey, PageCount, read);
    } else {
        // Web pages come by their addresses; a page without one shows as missing.
        m_thumbnails->setWebBook(book->facts().cacheKey, PageCount,
                                 [book = QPointer<yb::Book>(book)](int page) -> std::optional<QUrl> {
                                     return book ? book->source()->pageAddress(page) : std::nullopt;
                                 });
    }
    m_overview->open(PageCount, FirstPageNumber, LeftPage, RightPage < PageCount && RightPage > LeftPage ? RightPage : -1);
}
