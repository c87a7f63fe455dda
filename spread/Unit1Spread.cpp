// The main window's spread: loading the two pages, the turns with their wipe, and the page list.
#include "JpegDecoder.h"
#include "PageArithmetic.h"
#include "Unit1.h"
#include "WipeFrames.h"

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
    const auto settle = qScopeGuard([this] { m_decoding.clear(); });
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
}

void TFrmYearbook::DrawPage(PageImage *image)
{
    const auto settle = qScopeGuard([this] { m_decoding.clear(); });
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
    const QByteArray bytes = pageBytes(PageCursor);
    const qreal dpr = devicePixelRatioF();
    const QSize deviceSize(qRound(PageWidth * dpr), qRound(PageHeight * dpr));
    m_decoding.push_back(
        {image, pageNumber(PageCursor), dpr, std::async(std::launch::async, [bytes, deviceSize, max = m_maxPixels] {
             return yb::decodeJpegData(bytes, deviceSize, nullptr, max);
         })});
}

void TFrmYearbook::finishPages()
{
    // Every page is settled before any is shown, so a failed page leaves the hidden images as they were.
    std::vector<QImage> decoded;
    for (PendingPage &pending : m_decoding) {
        yb::DecodedPage page = pending.decoded.get();
        if (page.image.isNull()) {
            m_decoding.clear();
            throw ActionError(yb::pageProblem(pending.number, page));
        }
        page.image.setDevicePixelRatio(pending.dpr);
        decoded.push_back(std::move(page.image));
    }
    for (size_t i = 0; i < decoded.size(); ++i) {
        // Decoded straight to page size, so the scratch image and the target share one bitmap.
        Image3->setPicture(decoded[i]);
        m_decoding[i].image->setPicture(decoded[i]);
    }
    m_decoding.clear();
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

void TFrmYearbook::nextSpreadTurn()
{
    TransferPhase = 0;
    Pb1->setValue(0);
    const auto cursor = yb::nextTurnCursor(PageCursor, PageCount);
    if (!cursor)
        return;
    PageCursor = *cursor;
    {
        BusyCursor busy;
        ShowSpread();
        Image3->setPicture(Image2->picture());
        playWipe(yb::nextSpreadFrames(PageWidth, Image2->height(), TurnStep));
    }
    Pb1->hide();
}

void TFrmYearbook::previousSpreadTurn()
{
    TransferPhase = 0;
    Pb1->setValue(0);
    const auto cursor = yb::previousTurnCursor(PageCursor, LeftPage);
    if (!cursor)
        return;
    PageCursor = *cursor;
    BusyCursor busy;
    ShowSpread();
    Image3->setPicture(Image1->picture());
    playWipe(yb::previousSpreadFrames(PageWidth, Image1->height(), TurnStep));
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

void TFrmYearbook::presentFrame(const yb::WipeFrame &frame)
{
    PageImage *target = canvasOf(frame.target);
    {
        QPainter p(&target->canvas());
        for (const yb::DrawOp &op : frame.ops) {
            const QRect r(op.rect.left, op.rect.top, op.rect.right - op.rect.left, op.rect.bottom - op.rect.top);
            if (r.isEmpty())
                continue;
            const QImage &source = canvasOf(op.source)->canvas();
            if (op.kind == yb::DrawOp::Stretch) {
                p.drawImage(r, source);
            } else {
                const qreal dpr = source.devicePixelRatio();
                p.drawImage(r, source, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
            }
        }
    }
    target->repaint();
}

void TFrmYearbook::playWipe(const std::vector<yb::WipeFrame> &frames)
{
    // Every frame reaches the screen, paced to the display so the wipe can be seen.
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    for (const yb::WipeFrame &frame : frames) {
        presentFrame(frame);
        if (m_framePaceMs > 0) {
            due += m_framePaceMs;
            const qint64 wait = due - clock.elapsed();
            if (wait > 0)
                QThread::msleep(static_cast<unsigned long>(wait));
        }
    }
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
