// The main window's online handlers: the progress of the package and page transfers on the bar,
// each made as the bar's next value and shown in one place.
#include "online/Progress.h"
#include "ui/window/MainWindow.h"
#include "ui/window/SpreadTurns.h"

#include <climits>

yb::BarState TFrmYearbook::bar() const
{
    return {Pb1->isVisible(), Pb1->value(), TransferPhase, LbPercent->isVisible(), LbPercent->text()};
}

void TFrmYearbook::showBar(const yb::BarState &bar)
{
    Pb1->setValue(bar.value);
    Pb1->setVisible(bar.shown);
    TransferPhase = bar.phase;
    LbPercent->setVisible(bar.labelShown);
    if (!bar.labelShown)
        return;
    LbPercent->setText(bar.label);
    LbPercent->adjustSize();
    // Beside the bar's right end, wherever the bar's anchors have put it.
    LbPercent->move(Pb1->geometry().right() + 6, Pb1->y() + (Pb1->height() - LbPercent->height()) / 2);
    LbPercent->raise();
}

void TFrmYearbook::NMHTTP1PacketRecvd(qint64 received, qint64 total)
{
    // The window is up while the package comes: the bar and its figure show how far it has got.
    showBar(yb::packageProgress(bar(), received, total, isVisible()));
}

void TFrmYearbook::NMHTTP1Success()
{
    PackageDownloaded = true;
    showBar(yb::packageEnded(bar()));
}

void TFrmYearbook::NMHTTP1Failure()
{
    PackageDownloaded = false;
    showBar(yb::packageEnded(bar()));
}

void TFrmYearbook::IdHTTP1WorkBegin(qint64 workCountMax)
{
    TransferSize = static_cast<int>(qMin<qint64>(workCountMax, INT_MAX));
    // A page the reader waits for shows on the bar; one fetched for a page action does not.
    if (m_turns->pageBar())
        showBar(yb::pageStarted(bar()));
}

void TFrmYearbook::IdHTTP1Work(qint64 workCount)
{
    if (m_turns->pageBar())
        showBar(yb::pageProgress(bar(), workCount, TransferSize));
}

void TFrmYearbook::IdHTTP1WorkEnd(bool ok)
{
    // A failed transfer draws nothing: its body is an error page or a fragment, not this page.
    if (m_turns->pageBar() && ok)
        showBar(yb::pageArrived(bar()));
}
