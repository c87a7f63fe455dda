// The main window's spread: loading the two pages, the turns with their wipe, and the page list.
#include "JpegDecoder.h"
#include "PackageReader.h"
#include "PageActions.h"
#include "PageArithmetic.h"
#include "Unit1.h"
#include "WipeFrames.h"
#include "PageOverview.h"
#include "PageWipe.h"
#include "SearchBox.h"
#include "ThumbnailLoader.h"
#include "WipePlayer.h"

#include <QFile>
#include <QPointer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

void TFrmYearbook::ShowSpread()
{
    if (PageCursor < PageCount)
        loadSpread(PageCursor, Turn::AtOnce);
}

void TFrmYearbook::showSpreadAtOnce()
{
    // Books on disk can be searched (a downloaded one too), and web books by the index beside them.
    if (m_book)
        m_search->setBook(m_book->source()->reader() ? PackagePath : QString(), ZoomPackagePath, PageCount,
                          FirstPageNumber, m_online.cacheFolder.isEmpty() ? m_sessionFolder : m_online.cacheFolder,
                          {m_book->facts().bookUrl, m_online.pageNetwork, m_online.limits, m_book->source()});
    ShowSpread();
}

void TFrmYearbook::loadSpread(int left, Turn turn)
{
    if (!m_book || PageCount <= 0)
        return;
    // Turns and actions asked for while the spread comes wait for it, as during its wipe.
    m_wipe->hold();
    const Loading before{0, left, turn, bar()};
    // Reading the pages' words waits while a spread decodes.
    m_search->spreadLoading();
    m_pageBar = true;
    const qreal dpr = devicePixelRatioF();
    if (turn != Turn::AtOnce) { // a turn's transfers start the bar afresh
        yb::BarState afresh = before.barBefore;
        afresh.phase = afresh.value = 0;
        showBar(afresh);
    }
    m_loading = before;
    m_loading->request = m_book->loadSpread(left, QSize(qRound(PageWidth * dpr), qRound(PageHeight * dpr)));
}

void TFrmYearbook::spreadLoaded(const yb::SpreadAnswer &answer)
{
    if (!m_book || answer.generation != m_book->generation() || !m_loading || answer.request != m_loading->request)
        return; // an earlier book's or an earlier request's: no news
    const Loading loading = *std::exchange(m_loading, std::nullopt);
    const Turn turn = loading.turn;
    m_pageBar = false;
    for (const QString &m : answer.said)
        m_services.showMessage(m);
    if (!answer.ok) {
        // The reader stays on the spread they were on, still paired; what was asked meanwhile goes.
        m_wipe->release();
        showBar(loading.barBefore);
        m_search->spreadShown(LeftPage, RightPage);
        if (const QString problem =
                pageProblemText(pageNumber(answer.failedPage), answer.problem, m_online.limits.maxPageBytes);
            !problem.isEmpty() && !m_closing)
            m_services.showError(problem);
        returnFocusToBook();
        return;
    }
    LeftPage = answer.left;
    RightPage = answer.right;
    PageCursor = LeftPage + 1;
    if (m_book->source()->keepsPlace())
        m_readingState.rememberSoon(PackagePath, LeftPage);
    const qreal dpr = devicePixelRatioF();
    for (auto [target, picture] : {std::pair{Image11, answer.leftPicture}, std::pair{Image22, answer.rightPicture}}) {
        if (picture.isNull()) {
            target->clearPicture();
            continue;
        }
        // A page decoded smaller than its box (a small picture, a huge window) maps onto the page's
        // coordinates by its own ratio, so the wipe's copies take the right pixels.
        picture.setDevicePixelRatio(picture.width() == qRound(PageWidth * dpr) ? dpr
                                                                               : qreal(picture.width()) / PageWidth);
        target->setPicture(picture);
        Image3->setPicture(picture);
    }
    CbNo->setCurrentIndex(LeftPage);
    describePages();
    m_search->spreadShown(LeftPage, RightPage);
    if (turn == Turn::AtOnce) {
        Image1->setPicture(Image11->picture());
        Image2->setPicture(Image22->picture());
        m_wipe->release();
    } else {
        PageImage *turned = turn == Turn::Next ? Image2 : Image1;
        Image3->setPicture(turned->picture());
        m_wipe->start((turn == Turn::Next ? yb::nextSpreadFrames : yb::previousSpreadFrames)(
            PageWidth, turned->height(), TurnStep));
        if (turn == Turn::Next) {
            yb::BarState hidden = bar();
            hidden.shown = false;
            showBar(hidden);
        }
    }
    returnFocusToBook();
}

void TFrmYearbook::describePages()
{
    // What a screen reader says of the two pages.
    Image1->setAccessibleDescription(tr("Page %1 of %2").arg(pageNumber(LeftPage)).arg(PageCount));
    Image2->setAccessibleDescription(RightPage >= 0 ? tr("Page %1 of %2").arg(pageNumber(RightPage)).arg(PageCount)
                                                    : QString());
}

void TFrmYearbook::DrawPage(PageImage *image)
{
    // One page of the spread again, as the spread's load draws it.
    TargetImage = image;
    ShowSpread();
}

void TFrmYearbook::Image2Click()
{
    if (!m_actionRunning && !m_closing && m_wipe->addTurn(+1))
        return;
    guarded([this] { turnTo(yb::nextTurnCursor(PageCursor, PageCount), Turn::Next); });
}

void TFrmYearbook::Image1Click()
{
    if (!m_actionRunning && !m_closing && m_wipe->addTurn(-1))
        return;
    guarded([this] { turnTo(yb::previousTurnCursor(PageCursor, LeftPage), Turn::Previous); });
}

bool TFrmYearbook::turnTo(std::optional<int> cursor, Turn turn)
{
    if (!cursor) {
        yb::BarState afresh = bar();
        afresh.phase = afresh.value = 0;
        showBar(afresh);
        return false;
    }
    loadSpread(*cursor, turn);
    return true;
}

void TFrmYearbook::turnAfterWipe(int spreads)
{
    if (PageCount == 0)
        return;
    const int target = std::clamp(LeftPage + 2 * spreads, 0, (PageCount - 1) / 2 * 2);
    QTimer::singleShot(0, this, [this, target] { guarded([this, target] { jumpToItem(target); }); });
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
    const int item = CbNo->findText(CbNo->currentText(), Qt::MatchExactly);
    guarded([this, item] { jumpToItem(item); });
}

void TFrmYearbook::jumpToItem(int itemIndex)
{
    const auto jump = yb::planJump(itemIndex, LeftPage);
    if (!jump)
        return;
    const int cursor = PageCursor;
    PageCursor = jump->presetCursor;
    const bool turned = jump->forward ? turnTo(yb::nextTurnCursor(PageCursor, PageCount), Turn::Next)
                                      : turnTo(yb::previousTurnCursor(PageCursor, LeftPage), Turn::Previous);
    PageCursor = cursor; // the cursor moves when the spread has come
    if (!turned)
        CbNo->setCurrentIndex(LeftPage);
}

void TFrmYearbook::wheelEvent(QWheelEvent *event)
{
    // Over the spread the wheel turns pages; turns during a wipe add up as the keys' do. What lies
    // over the pages (a list that has scrolled to its end) keeps its wheel.
    const QWidget *under = childAt(event->position().toPoint());
    if (event->position().y() >= Panel1->y() || (under && under != Image1 && under != Image2)) {
        QWidget::wheelEvent(event);
        return;
    }
    const int spreads = m_wheelTurns.add(event->angleDelta().y());
    for (int i = 0; i < std::abs(spreads); ++i)
        spreads > 0 ? Image2Click() : Image1Click();
    event->accept();
}

void TFrmYearbook::overviewKey()
{
    if (PageCount <= 0 || m_actionRunning || m_closing)
        return;
    if (!m_overview) {
        m_overview = new PageOverview(m_thumbnails, this, Panel1);
        connect(m_overview, &PageOverview::pageChosen, this, [this](int page) {
            returnFocusToBook();
            guarded([this, page] { jumpToItem(page); });
        });
        connect(m_overview, &PageOverview::closed, this, &TFrmYearbook::returnFocusToBook);
    }
    if (m_overview->isVisible()) {
        m_overview->close();
        return;
    }
    yb::PageSource *source = m_book->source();
    if (auto read = source->reader()) {
        m_thumbnails->setPackageBook(m_book->facts().cacheKey, PageCount, read);
    } else {
        // Web pages come by their addresses; a page without one shows as missing.
        m_thumbnails->setWebBook(m_book->facts().cacheKey, PageCount,
                                 [book = QPointer<yb::Book>(m_book.get())](int page) -> std::optional<QUrl> {
                                     return book ? book->source()->pageAddress(page) : std::nullopt;
                                 });
    }
    m_overview->open(PageCount, FirstPageNumber, LeftPage, RightPage < PageCount && RightPage > LeftPage ? RightPage : -1);
}
