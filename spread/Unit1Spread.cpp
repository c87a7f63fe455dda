// The main window's spread: loading the two pages, the turns with their wipe, and the page list.
#include "JpegDecoder.h"
#include "PackageReader.h"
#include "PageArithmetic.h"
#include "Unit1.h"
#include "WipeFrames.h"
#include "PageOverview.h"
#include "PageWipe.h"
#include "SearchBox.h"
#include "ThumbnailLoader.h"
#include "WipePlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

void TFrmYearbook::ShowSpread()
{
    if (PageCursor >= PageCount)
        return;
    // The page file never outlives the spread, whichever way loading ends.
    const auto removePageFile = qScopeGuard([this] { QFile::remove(m_pageFile); });
    // Nothing waits on the spread's pages once loading ends, whichever way.
    const auto settle = qScopeGuard([this] { m_decoding.clear(); });
    // Reading the pages' words waits while a spread decodes; words found stay marked on their spread only.
    m_search->spreadLoading();
    const auto searched = qScopeGuard([this] { m_search->spreadShown(LeftPage, RightPage); });
    LeftPage = PageCursor;
    if (PageSource == 1)
        m_readingState.rememberSoon(PackagePath, LeftPage);
    // Work ahead for spreads the reader has left behind is cancelled before this spread's own starts.
    if (PageSource == 1 || PageSource == 2)
        m_pages.keepOnly(wantedPages(LeftPage));
    startPage(Image11);
    PageCursor = PageCursor + 1;
    if (PageCursor < PageCount) {
        RightPage = PageCursor;
        startPage(Image22);
    } else {
        RightPage = -1; // nothing on the right for the page actions to take
        Image22->clearPicture();
    }
    decodeAhead(LeftPage);
    finishPages();
    fetchAhead(LeftPage);
    CbNo->setCurrentIndex(LeftPage);
    describePages();
}

void TFrmYearbook::showSpreadAtOnce()
{
    ShowSpread();
    m_search->setBook(PageSource <= 2 ? PackagePath : QString(), ZoomPackagePath, PageCount, FirstPageNumber,
                      m_cacheFolder.isEmpty() ? m_sessionFolder : m_cacheFolder);
    Image1->setPicture(Image11->picture());
    Image2->setPicture(Image22->picture());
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
    const auto settle = qScopeGuard([this] { m_decoding.clear(); });
    startPage(image);
    finishPages();
}

yb::PageKey TFrmYearbook::pageKey(int pageIndex) const
{
    const qreal dpr = devicePixelRatioF();
    // The full-size package counts too: a page shown large may be decoded from it.
    return {PackagePath + QLatin1Char('\n') + ZoomPackagePath, m_packageIdentity, pageIndex,
            QSize(qRound(PageWidth * dpr), qRound(PageHeight * dpr))};
}

std::vector<yb::PageKey> TFrmYearbook::wantedPages(int leftPage)
{
    // The spread at leftPage and the spreads on either side of it.
    std::vector<yb::PageKey> keys;
    for (int i = leftPage - 2; i < leftPage + 4; ++i)
        if (i >= 0 && i < PageCount)
            keys.push_back(pageKey(i));
    return keys;
}

void TFrmYearbook::decodeAhead(int leftPage)
{
    if (PageSource != 1 && PageSource != 2)
        return;
    // Next spread first: readers mostly turn forward. The bytes come straight from the package, the
    // same bytes a fetch through the page file gives; a page that fails is met again, and reported,
    // when the reader turns to it.
    for (const int i : {leftPage + 2, leftPage + 3, leftPage - 2, leftPage - 1}) {
        if (i < 0 || i >= PageCount)
            continue;
        const yb::PageKey key = pageKey(i);
        m_pages.request(key, decoder(QByteArray(), i, key.size), false);
    }
}

yb::OpenPackage TFrmYearbook::sharperSource() const
{
    // The full-size package, when there is one beside the screen-sized one.
    if ((PageSource != 1 && PageSource != 2) || m_zoomPackage.file == m_package.file)
        return {};
    return m_zoomPackage;
}

yb::PageCache::Loader TFrmYearbook::decoder(const QByteArray &screenBytes, int pageIndex, QSize size)
{
    return [screenBytes, package = m_package, sharper = sharperSource(), pageIndex,
            size, maxBytes = m_maxPageBytes, maxPixels = m_maxPixels] {
        QByteArray bytes = screenBytes;
        if (bytes.isEmpty()) {
            // Ahead: the bytes come straight from the package, the same bytes a fetch through the
            // page file gives; a page that fails is met again, and reported, when the reader turns to it.
            yb::PageBytes read = yb::readPageBytes(package, pageIndex, maxBytes);
            if (read.result != yb::FetchResult::Done)
                return yb::DecodedPage{QImage(), {yb::Problem::NotReadAhead, {}}, false, QSize()};
            bytes = QByteArray(read.bytes.data(), qsizetype(read.bytes.size()));
        }
        // A page shown larger than its screen-sized picture (a high-DPI screen, full screen) is
        // decoded from the full-size package's same page, when there is one that holds it.
        const QSize natural = yb::jpegSize(bytes);
        if (sharper.isOpen() && natural.isValid() &&
            (size.width() > natural.width() || size.height() > natural.height())) {
            const yb::PageBytes full = yb::readPageBytes(sharper, pageIndex, maxBytes);
            if (full.result == yb::FetchResult::Done) {
                yb::DecodedPage page = yb::decodeJpegData(
                    QByteArray::fromRawData(full.bytes.data(), qsizetype(full.bytes.size())), size, nullptr, maxPixels);
                if (!page.image.isNull())
                    return page;
            }
        }
        return yb::decodeJpegData(bytes, size, nullptr, maxPixels);
    };
}

void TFrmYearbook::startPage(PageImage *image)
{
    TargetImage = image;
    if (PageSource >= 3) {
        fetchPageFile(PageCursor);
        return;
    }
    const yb::PageKey key = pageKey(PageCursor);
    const bool ahead = m_pages.holds(key);
    m_decoding.push_back(
        {image, PageCursor, ahead, m_pages.request(key, ahead ? nullptr : onDemand(PageCursor), true)});
}

yb::PageCache::Loader TFrmYearbook::onDemand(int pageIndex)
{
    // Not decoded ahead: the bytes go through the page file, taken now since the next fetch
    // rewrites it, and decode while the next page is fetched.
    return decoder(pageBytes(pageIndex), pageIndex, pageKey(pageIndex).size);
}

void TFrmYearbook::finishPages()
{
    // Every page is settled before any is shown, so a failed page leaves the hidden images as they were.
    std::vector<DecodingPage> pending = std::exchange(m_decoding, {});
    const qreal dpr = devicePixelRatioF();
    for (DecodingPage &p : pending) {
        // Work ahead that failed says nothing: the page is fetched again, and its problem told, the
        // way every page is.
        if (p.page.get().image.isNull() && p.ahead)
            p.page = m_pages.request(pageKey(p.index), onDemand(p.index), true);
        if (p.page.get().image.isNull())
            throw ActionError(yb::pageProblem(pageNumber(p.index), p.page.get()));
    }
    for (const DecodingPage &p : pending) {
        QImage picture = p.page.get().image;
        // A page decoded smaller than its box (a small picture, a huge window) maps onto the page's
        // coordinates by its own ratio, so the wipe's copies take the right pixels.
        picture.setDevicePixelRatio(picture.width() == qRound(PageWidth * dpr) ? dpr
                                                                               : qreal(picture.width()) / PageWidth);
        // Decoded straight to page size, so the scratch image and the target share one bitmap.
        Image3->setPicture(picture);
        p.target->setPicture(picture);
    }
}

void TFrmYearbook::Image2Click()
{
    if (!m_actionRunning && !m_closing && m_wipe->addTurn(+1))
        return;
    guarded([this] { turnOrRestore([this] { nextSpreadTurn(); }); });
}

void TFrmYearbook::Image1Click()
{
    if (!m_actionRunning && !m_closing && m_wipe->addTurn(-1))
        return;
    guarded([this] { turnOrRestore([this] { previousSpreadTurn(); }); });
}

TFrmYearbook::SpreadSnapshot TFrmYearbook::snapshot() const
{
    return {PageCursor,         LeftPage,         RightPage,    CbNo->currentIndex(), Image11->picture(),
            Image22->picture(), Pb1->isVisible(), Pb1->value(), TransferPhase};
}

void TFrmYearbook::restore(const SpreadSnapshot &s)
{
    PageCursor = s.pageCursor;
    LeftPage = s.leftPage;
    if (PageSource == 1)
        m_readingState.rememberSoon(PackagePath, LeftPage);
    RightPage = s.rightPage;
    CbNo->setCurrentIndex(s.listIndex);
    Image11->setPicture(s.left);
    Image22->setPicture(s.right);
    Image3->setPicture(s.right);
    Pb1->setValue(s.progress);
    Pb1->setVisible(s.progressShown);
    TransferPhase = s.transferPhase;
    describePages();
}

void TFrmYearbook::turnOrRestore(const std::function<void()> &turn)
{
    // A turn whose page fails leaves the reader on the spread they were on, still paired.
    const SpreadSnapshot before = snapshot();
    try {
        turn();
    } catch (const ActionError &) {
        restore(before);
        throw;
    }
}

bool TFrmYearbook::turnTo(std::optional<int> cursor, PageImage *turnedPage, WipeFramesFor frames)
{
    TransferPhase = 0;
    Pb1->setValue(0);
    if (!cursor)
        return false;
    PageCursor = *cursor;
    BusyCursor busy;
    ShowSpread();
    Image3->setPicture(turnedPage->picture());
    startWipe(frames(PageWidth, turnedPage->height(), TurnStep));
    return true;
}

void TFrmYearbook::nextSpreadTurn()
{
    if (turnTo(yb::nextTurnCursor(PageCursor, PageCount), Image2, yb::nextSpreadFrames))
        Pb1->hide();
}

void TFrmYearbook::previousSpreadTurn()
{
    turnTo(yb::previousTurnCursor(PageCursor, LeftPage), Image1, yb::previousSpreadFrames);
}

PageImage *TFrmYearbook::canvasOf(yb::PageCanvas canvas) const
{
    switch (canvas) {
    case yb::PageCanvas::Image1: return Image1;
    case yb::PageCanvas::Image2: return Image2;
    case yb::PageCanvas::Image3: return Image3;
    case yb::PageCanvas::Image11: return Image11;
    case yb::PageCanvas::Image22: return Image22;
    }
    return Image3;
}

void TFrmYearbook::startWipe(const std::vector<yb::WipeFrame> &frames)
{
    m_wipe->start(frames);
}

bool TFrmYearbook::wipeRunning() const
{
    return m_wipe->running();
}

void TFrmYearbook::finishWipe()
{
    m_wipe->finish();
}

int TFrmYearbook::framePaceMs() const
{
    return m_wipe->paceMs();
}

void TFrmYearbook::setFramePaceMs(int ms)
{
    m_wipe->setPaceMs(ms);
}

void TFrmYearbook::turnAfterWipe(int spreads)
{
    if (PageCount == 0)
        return;
    const int target = std::clamp(LeftPage + 2 * spreads, 0, (PageCount - 1) / 2 * 2);
    QTimer::singleShot(0, this, [this, target] {
        guarded([this, target] { turnOrRestore([this, target] { jumpToItem(target); }); });
    });
}

int TFrmYearbook::cbNoItemIndex() const
{
    // As the list's own selection: the item whose text is shown, or -1 when the text matches none.
    return CbNo->findText(CbNo->currentText(), Qt::MatchExactly);
}

void TFrmYearbook::CbNoKeyUp(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        CbNoCloseUp();
}

void TFrmYearbook::CbNoCloseUp()
{
    guarded([this] { turnOrRestore([this] { jumpToItem(cbNoItemIndex()); }); });
}

void TFrmYearbook::jumpToItem(int itemIndex)
{
    const auto jump = yb::planJump(itemIndex, LeftPage);
    if (!jump)
        return;
    BusyCursor busy;
    PageCursor = jump->presetCursor;
    if (jump->forward)
        nextSpreadTurn();
    else
        previousSpreadTurn();
}

void TFrmYearbook::firstSpread()
{
    if (PageCount > 0)
        guarded([this] { turnOrRestore([this] { jumpToItem(0); }); });
}

void TFrmYearbook::lastSpread()
{
    if (PageCount > 0)
        guarded([this] { turnOrRestore([this] { jumpToItem(PageCount - 1); }); });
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
            guarded([this, page] { turnOrRestore([this, page] { jumpToItem(page); }); });
        });
        connect(m_overview, &PageOverview::closed, this, &TFrmYearbook::returnFocusToBook);
    }
    if (m_overview->isVisible()) {
        m_overview->close();
        return;
    }
    if (PageSource >= 3) {
        m_thumbnails->setWebBook(BookUrl + QString::number(YearbookId), PageCount, [this](int page) -> std::optional<QUrl> {
            try {
                return pageAddress(page);
            } catch (const ActionError &) {
                return std::nullopt; // shown as a missing page
            }
        });
    } else {
        m_thumbnails->setPackageBook(
            PackagePath + QString::number(m_packageIdentity), PageCount,
            [package = m_package, maxBytes = m_maxPageBytes](int page) {
                const yb::PageBytes read = yb::readPageBytes(package, page, maxBytes);
                return read.result == yb::FetchResult::Done
                           ? std::optional(QByteArray(read.bytes.data(), qsizetype(read.bytes.size())))
                           : std::nullopt;
            });
    }
    m_overview->open(PageCount, FirstPageNumber, LeftPage, RightPage < PageCount && RightPage > LeftPage ? RightPage : -1);
}

void TFrmYearbook::findWords()
{
    if (!m_closing)
        m_search->openBox();
}
