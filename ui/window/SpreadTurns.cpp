#include "ui/window/SpreadTurns.h"

#include "book/PageArithmetic.h"
#include "book/ReadingState.h"
#include "book/WipeFrames.h"
#include "ui/window/ActionGuard.h"
#include "ui/window/BookShelf.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PageActions.h"
#include "ui/window/PageWipe.h"
#include "ui/window/SearchBox.h"
#include "ui/window/ViewerMessages.h"

#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

SpreadTurns::SpreadTurns(Parts parts, QObject *parent) : QObject(parent), m_parts(std::move(parts)), m_w(m_parts.window)
{
    connect(&m_parts.shelf, &BookShelf::spreadLoaded, this, &SpreadTurns::loaded);
    connect(&m_parts.wipe, &PageWipe::turnAfterWipe, this, &SpreadTurns::afterWipe);
}

std::optional<int> SpreadTurns::loadingLeft() const
{
    return m_loading ? std::optional<int>(m_loading->left) : std::nullopt;
}

void SpreadTurns::next()
{
    if (m_parts.guard.idle() && m_parts.wipe.addTurn(+1))
        return;
    m_parts.guard.run([this] { turnTo(yb::nextTurnCursor(m_w.PageCursor, m_w.PageCount), Turn::Next); });
}

void SpreadTurns::previous()
{
    if (m_parts.guard.idle() && m_parts.wipe.addTurn(-1))
        return;
    m_parts.guard.run([this] { turnTo(yb::previousTurnCursor(m_w.PageCursor, m_w.LeftPage), Turn::Previous); });
}

void SpreadTurns::jump(int itemIndex)
{
    m_parts.guard.run([this, itemIndex] {
        const auto jump = yb::planJump(itemIndex, m_w.LeftPage);
        if (!jump)
            return;
        const int cursor = m_w.PageCursor;
        m_w.PageCursor = jump->presetCursor;
        const bool turned =
            jump->forward ? turnTo(yb::nextTurnCursor(m_w.PageCursor, m_w.PageCount), Turn::Next)
                          : turnTo(yb::previousTurnCursor(m_w.PageCursor, m_w.LeftPage), Turn::Previous);
        m_w.PageCursor = cursor; // the cursor moves when the spread has come
        if (!turned)
            m_w.CbNo->setCurrentIndex(m_w.LeftPage);
    });
}

bool SpreadTurns::turnTo(std::optional<int> cursor, Turn turn)
{
    if (!cursor) {
        yb::BarState afresh = m_w.bar();
        afresh.phase = afresh.value = 0;
        m_w.showBar(afresh);
        return false;
    }
    load(*cursor, turn);
    return true;
}

void SpreadTurns::afterWipe(int spreads)
{
    if (m_w.PageCount == 0)
        return;
    const int target = std::clamp(m_w.LeftPage + 2 * spreads, 0, (m_w.PageCount - 1) / 2 * 2);
    QTimer::singleShot(0, this, [this, target] { jump(target); });
}

void SpreadTurns::showAtOnce()
{
    // Books on disk can be searched (a downloaded one too), and web books by the index beside them.
    if (yb::Book *book = m_parts.shelf.book())
        m_parts.search.setBook(book->source()->reader() ? m_w.PackagePath : QString(), m_w.ZoomPackagePath,
                               m_w.PageCount, m_w.FirstPageNumber, m_parts.searchFolder,
                               {book->facts().bookUrl, m_parts.shelf.online().pageNetwork,
                                m_parts.shelf.online().limits, book->source()});
    m_w.ShowSpread();
}

void SpreadTurns::load(int left, Turn turn)
{
    yb::Book *book = m_parts.shelf.book();
    if (!book || m_w.PageCount <= 0)
        return;
    // Turns and actions asked for while the spread comes wait for it, as during its wipe.
    m_parts.wipe.hold();
    const Loading before{0, left, turn, m_w.bar()};
    // Reading the pages' words waits while a spread decodes.
    m_parts.search.spreadLoading();
    m_pageBar = true;
    const qreal dpr = m_w.devicePixelRatioF();
    if (turn != Turn::AtOnce) { // a turn's transfers start the bar afresh
        yb::BarState afresh = before.barBefore;
        afresh.phase = afresh.value = 0;
        m_w.showBar(afresh);
    }
    m_loading = before;
    m_loading->request = book->loadSpread(left, QSize(qRound(m_w.PageWidth * dpr), qRound(m_w.PageHeight * dpr)));
}

void SpreadTurns::loaded(const yb::SpreadAnswer &answer)
{
    if (!m_loading || answer.request != m_loading->request)
        return; // an earlier request's: no news
    const Loading loading = *std::exchange(m_loading, std::nullopt);
    const Turn turn = loading.turn;
    m_pageBar = false;
    for (const QString &m : answer.said)
        m_parts.services.showMessage(m);
    if (!answer.ok) {
        // The reader stays on the spread they were on, still paired; what was asked meanwhile goes.
        m_parts.wipe.release();
        m_w.showBar(loading.barBefore);
        m_parts.search.spreadShown(m_w.LeftPage, m_w.RightPage);
        if (answer.problem.problem == yb::PageAnswer::Problem::NewEdition) {
            // The pages of the edition shown stay; the reader decides when to open the new one.
            if (!m_parts.guard.closing())
                m_parts.services.offerReload(msg::newEdition(), [w = QPointer<TFrmYearbook>(&m_w)] {
                    if (w)
                        w->reloadBook();
                });
            m_parts.guard.returnFocus();
            return;
        }
        if (const QString problem = pageProblemText(m_w.pageNumber(answer.failedPage), answer.problem,
                                                    m_parts.shelf.online().limits.maxPageBytes);
            !problem.isEmpty() && !m_parts.guard.closing())
            m_parts.services.showError(problem);
        m_parts.guard.returnFocus();
        return;
    }
    m_w.LeftPage = answer.left;
    m_w.RightPage = answer.right;
    m_w.PageCursor = m_w.LeftPage + 1;
    if (const ReadingState::Book place = m_parts.shelf.shownPlace(m_w.PackagePath); !place.isNull())
        m_parts.readingState.rememberSoon(place, m_w.LeftPage);
    const qreal dpr = m_w.devicePixelRatioF();
    for (auto [target, picture] :
         {std::pair{m_w.Image11, answer.leftPicture}, std::pair{m_w.Image22, answer.rightPicture}}) {
        if (picture.isNull()) {
            target->clearPicture();
            continue;
        }
        // A page decoded smaller than its box (a small picture, a huge window) maps onto the page's
        // coordinates by its own ratio, so the wipe's copies take the right pixels.
        picture.setDevicePixelRatio(picture.width() == qRound(m_w.PageWidth * dpr) ? dpr
                                                                                   : qreal(picture.width()) / m_w.PageWidth);
        target->setPicture(picture);
        m_w.Image3->setPicture(picture);
    }
    m_w.CbNo->setCurrentIndex(m_w.LeftPage);
    describePages();
    m_parts.search.spreadShown(m_w.LeftPage, m_w.RightPage);
    if (turn == Turn::AtOnce) {
        m_w.Image1->setPicture(m_w.Image11->picture());
        m_w.Image2->setPicture(m_w.Image22->picture());
        m_parts.wipe.release();
    } else {
        PageImage *turned = turn == Turn::Next ? m_w.Image2 : m_w.Image1;
        m_w.Image3->setPicture(turned->picture());
        m_parts.wipe.start((turn == Turn::Next ? yb::nextSpreadFrames : yb::previousSpreadFrames)(
            m_w.PageWidth, turned->height(), m_w.TurnStep));
        if (turn == Turn::Next) {
            yb::BarState hidden = m_w.bar();
            hidden.shown = false;
            m_w.showBar(hidden);
        }
    }
    m_parts.guard.returnFocus();
}

void SpreadTurns::describePages()
{
    // What a screen reader says of the two pages.
    m_w.Image1->setAccessibleDescription(
        QCoreApplication::translate("TFrmYearbook", "Page %1 of %2").arg(m_w.pageNumber(m_w.LeftPage)).arg(m_w.PageCount));
    m_w.Image2->setAccessibleDescription(
        m_w.RightPage >= 0 ? QCoreApplication::translate("TFrmYearbook", "Page %1 of %2").arg(m_w.pageNumber(m_w.RightPage)).arg(m_w.PageCount) : QString());
}

bool SpreadTurns::wheel(QWheelEvent *event)
{
    // Over the spread the wheel turns pages; turns during a wipe add up as the keys' do. What lies
    // over the pages (a list that has scrolled to its end) keeps its wheel.
    const QWidget *under = m_w.childAt(event->position().toPoint());
    if (event->position().y() >= m_w.Panel1->y() || (under && under != m_w.Image1 && under != m_w.Image2))
        return false;
    const int spreads = m_wheelTurns.add(event->angleDelta().y());
    for (int i = 0; i < std::abs(spreads); ++i)
        spreads > 0 ? next() : previous();
    event->accept();
    return true;
}

void SpreadTurns::resumeReading()
{
    const ReadingState::Book place = m_parts.shelf.shownPlace(m_w.PackagePath);
    const int left = place.isNull() ? 0 : m_parts.readingState.lastLeftPage(place);
    // Spreads start on even pages; a book that has shrunk starts again at its beginning.
    m_w.LeftPage = left % 2 == 0 && left < m_w.PageCount ? left : 0;
}

void SpreadTurns::windowExposed()
{
    if (m_first != First::AwaitsPaint)
        return;
    m_first = First::Posted;
    QTimer::singleShot(0, this, [this] {
        m_first = First::Shown;
        m_w.PageCursor = m_w.LeftPage;
        showAtOnce();
        m_w.CbNo->setCurrentIndex(m_w.LeftPage);
    });
}
