// The main window's spread: loading the two pages, the turns with their wipe, and the page list.
#include "JpegDecoder.h"
#include "PageArithmetic.h"
#include "Unit1.h"
#include "WipeFrames.h"
#include "WipePlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <future>

void TFrmYearbook::ShowSpread()
{
    if (PageCursor >= PageCount)
        return;
    // The page file never outlives the spread, whichever way loading ends.
    const auto removePageFile = qScopeGuard([this] { QFile::remove(m_pageFile); });
    // The two pages decode side by side; any still running are waited for on every way out.
    const auto settle = qScopeGuard([this] { m_decoder.clear(); });
    LeftPage = PageCursor;
    startPage(Image11);
    PageCursor = PageCursor + 1;
    if (PageCursor < PageCount) {
        RightPage = PageCursor;
        startPage(Image22);
    } else {
        RightPage = -1; // nothing on the right for the page actions to take
        Image22->clearPicture();
    }
    finishPages();
    CbNo->setCurrentIndex(LeftPage);
    describePages();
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
    const auto settle = qScopeGuard([this] { m_decoder.clear(); });
    startPage(image);
    finishPages();
}

void TFrmYearbook::startPage(PageImage *image)
{
    TargetImage = image;
    if (PageSource >= 3) {
        fetchPageFile(PageCursor);
        return;
    }
    // The bytes are taken now, since the next fetch rewrites the page file.
    const qreal dpr = devicePixelRatioF();
    m_decoder.add(pageNumber(PageCursor), pageBytes(PageCursor),
                  QSize(qRound(PageWidth * dpr), qRound(PageHeight * dpr)), dpr, m_maxPixels);
    m_decoding.push_back(image);
}

void TFrmYearbook::finishPages()
{
    // Every page is settled before any is shown, so a failed page leaves the hidden images as they were.
    const std::vector<PageImage *> targets = std::exchange(m_decoding, {});
    const yb::SpreadDecoder::Result result = m_decoder.finish();
    if (!result.problem.isEmpty())
        throw ActionError(result.problem);
    for (size_t i = 0; i < result.pages.size() && i < targets.size(); ++i) {
        // Decoded straight to page size, so the scratch image and the target share one bitmap.
        Image3->setPicture(result.pages[i]);
        targets[i]->setPicture(result.pages[i]);
    }
}

void TFrmYearbook::Image2Click()
{
    guarded([this] { turnOrRestore([this] { nextSpreadTurn(); }); });
}

void TFrmYearbook::Image1Click()
{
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
    playWipe(frames(PageWidth, turnedPage->height(), TurnStep));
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

void TFrmYearbook::playWipe(const std::vector<yb::WipeFrame> &frames)
{
    yb::playWipe(frames,
                 {[this](yb::PageCanvas c) -> QImage & { return canvasOf(c)->canvas(); },
                  [this](yb::PageCanvas c) { canvasOf(c)->repaint(); }},
                 m_framePaceMs);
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
