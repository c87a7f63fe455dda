// The main window's online handlers: the progress of the package and page transfers on the bar.
#include "Progress.h"
#include "Unit1.h"

#include <climits>

void TFrmYearbook::NMHTTP1PacketRecvd(qint64 received, qint64 total)
{
    // The window is up while the package comes: the bar and its label show how far it has got.
    if (!m_downloadShown && isVisible()) {
        m_downloadShown = true;
        LbPercent->clear();
        LbPercent->show();
    }
    Pb1->setValue(yb::transferPosition(received, qMin<qint64>(total, INT_MAX), TransferPhase));
    if (received == total)
        stepTransferPhase();
    if (m_downloadShown)
        showDownloadProgress(received, total);
}

void TFrmYearbook::showDownloadProgress(qint64 received, qint64 total)
{
    // The whole bar for the whole package, and the figure beside it; MiB when the size is unknown.
    if (total > 0) {
        const int percent = static_cast<int>(qMin<qint64>(100, received * 100 / total));
        Pb1->setValue(percent);
        LbPercent->setText(QStringLiteral("%1%").arg(percent));
    } else {
        LbPercent->setText(tr("%1 MiB").arg(double(received) / (1 << 20), 0, 'f', 1));
    }
    LbPercent->adjustSize();
    // Beside the bar's right end, wherever the bar's anchors have put it.
    LbPercent->move(Pb1->geometry().right() + 6, Pb1->y() + (Pb1->height() - LbPercent->height()) / 2);
    LbPercent->raise();
    Pb1->show(); // the transfer count hides the bar when it comes round; it shows until the end
}

void TFrmYearbook::stepTransferPhase()
{
    const yb::PhaseStep next = yb::afterTransfer(TransferPhase);
    TransferPhase = next.phase;
    if (next.hideBar)
        Pb1->hide();
}

void TFrmYearbook::NMHTTP1Success()
{
    PackageDownloaded = true;
    if (std::exchange(m_downloadShown, false)) {
        Pb1->hide();
        LbPercent->hide();
    }
}

void TFrmYearbook::NMHTTP1Failure()
{
    PackageDownloaded = false;
    m_downloadShown = false;
    LbPercent->hide();
    Pb1->hide();
}

void TFrmYearbook::IdHTTP1WorkBegin(qint64 workCountMax)
{
    TransferSize = static_cast<int>(qMin<qint64>(workCountMax, INT_MAX));
    // A page the reader waits for shows on the bar; one fetched for a page action does not.
    if (m_pageBar)
        Pb1->show();
}

void TFrmYearbook::IdHTTP1Work(qint64 workCount)
{
    if (m_pageBar)
        Pb1->setValue(yb::transferPosition(workCount, TransferSize, TransferPhase));
}

void TFrmYearbook::IdHTTP1WorkEnd(bool ok)
{
    // A failed transfer draws nothing: its body is an error page or a fragment, not this page.
    if (m_pageBar && ok) {
        Pb1->setValue(yb::transferEndPosition(TransferPhase));
        stepTransferPhase();
    }
}
