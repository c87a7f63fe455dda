// The main window's page actions: the page choice, zoom, print and e-mail.
#include "ActionGeometry.h"
#include "JpegDecoder.h"
#include "MailMessage.h"
#include "UnZoom.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>

namespace {

const char *const MessageFileName = "~ybSend.eml";
// Indexed by a page's place in the list being sent, not by its page index. ChoiceBoth gives at
// most two pages, so two names are enough.
const char *const AttachmentNames[] = {"Yearbook1.jpg", "Yearbook2.jpg"};

} // namespace

int TFrmYearbook::AskWhichPage()
{
    // A new dialog for every question; it is gone again before the answer is returned.
    auto dialog = std::make_unique<TFrmSelected>(this);
    ::FrmSelected = dialog.get();
    // Has to come before exec(), which blocks until the reader has answered.
    dialog->offerRightPage(RightPage >= 0);
    const int result = dialog->exec();
    // Read while the dialog still exists; the reset on the next line destroys it.
    const int choice = dialog->itemIndex();
    dialog.reset();
    // A rejected dialog counts as cancelled, whichever item was selected in it.
    return result == QDialog::Rejected ? ChoiceCancelled : choice;
}

void TFrmYearbook::fetchPageFile(int pageIndex)
{
    // A failed fetch must not leave an earlier page in the page file to be taken for this one.
    QFile::remove(m_pageFile);
    // Results 1 and 2 end the action with an ActionError. Any other result returns normally, and a
    // missing or damaged file then shows up when loadPage decodes it.
    const int result = FetchPage(pageIndex);
    if (result == 1)
        throw ActionError(QString()); // already reported
    // Page indexes count from 0 while readers see FirstPageNumber + index: with a first number of
    // 5, index 3 is page 8. The sum is widened to long long first so that it can't overflow an
    // int.
    if (result == 2)
        throw ActionError(
            tr("Page %1 is not in the yearbook").arg(static_cast<long long>(FirstPageNumber) + pageIndex));
}

// Empty when the question was cancelled or the right page was chosen on a spread without one;
// callers then stop without a message.
std::vector<int> TFrmYearbook::chosenPages()
{
    return yb::pagesForChoice(AskWhichPage(), LeftPage, RightPage);
}

QImage TFrmYearbook::loadPage(int pageIndex, QImage *reuse)
{
    fetchPageFile(pageIndex);
    const long long number = static_cast<long long>(FirstPageNumber) + pageIndex;
    // A failed decode is recognised by its null image, and page.error then supplies the reason.
    // The reuse pointer is null when printing, which offers no old bitmap to decode into.
    yb::DecodedPage page = yb::decodeJpegFile(m_pageFile, QSize(), reuse);
    if (page.image.isNull())
        throw ActionError(tr("Can't show page %1: %2").arg(number).arg(page.error));
    return page.image;
}

void TFrmYearbook::ImgZoomClick()
{
    guarded([this] { zoomPages(); });
}

void TFrmYearbook::zoomPages()
{
    const std::vector<int> pages = chosenPages();
    if (pages.empty())
        return;
    // These copies must be declared before the guard below. It holds them by reference and runs
    // before they are destroyed, because locals go in reverse order.
    const QString savedPath = PackagePath;
    const int savedCount = PageCount;
    PackagePath = ZoomPackagePath;
    // The spread's package and page count come back on every way out.
    const auto restore = qScopeGuard([&] {
        QFile::remove(m_pageFile);
        PackagePath = savedPath;
        PageCount = savedCount;
    });
    // The zoom window is made once and kept for later zooms. Its destructor clears the global
    // pointer, so a new one is made if the old one has gone.
    if (!::FrmFull)
        ::FrmFull = new TFrmFull(this);
    ::FrmFull->resize(size());
    // Pages are loaded before the window opens. If one fails, the exception skips exec() and the
    // guard still puts the package and page count back.
    prepareZoom(::FrmFull, pages);
    ::FrmFull->exec();
}

void TFrmYearbook::prepareZoom(TFrmFull *full, const std::vector<int> &pages)
{
    // The previous zoom's bitmaps are decoded into again when the new pages have their size.
    QImage spareLeft = full->Image1->takePicture();
    // Both old pictures are taken out before anything is loaded, so they go even when only one
    // page is shown this time.
    QImage spareRight = full->Image2->takePicture();
    const qreal dpr = devicePixelRatioF();
    // pages is never empty here, since zoomPages returns early. A right page chosen alone is also
    // pages[0] and so goes into Image1.
    QImage left = loadPage(pages[0], &spareLeft);
    // The zoom window divides pixel sizes by this ratio: a picture 3000 pixels wide at ratio 2
    // takes 1500 logical units, which is one picture pixel per device pixel.
    left.setDevicePixelRatio(dpr);
    if (pages.size() == 2) {
        QImage right = loadPage(pages[1], &spareRight);
        right.setDevicePixelRatio(dpr);
        full->showTwoPages(left, right);
    } else {
        full->showOnePage(left);
    }
}

void TFrmYearbook::LbPrintClick()
{
    guarded([this] { printPages(); });
}

void TFrmYearbook::printPages()
{
    const std::vector<int> pages = chosenPages();
    if (pages.empty())
        return;
    // Set up before the first throw below, so the page file is removed after an error as well as
    // after the last job.
    const auto cleanup = qScopeGuard([this] { QFile::remove(m_pageFile); });
    // Only when there is neither a default printer nor any other in the list is printing refused.
    if (QPrinterInfo::defaultPrinterName().isEmpty() && QPrinterInfo::availablePrinterNames().isEmpty())
        throw ActionError(tr("No printer is installed, so nothing can be printed."));
    // One job per page; a page that can't be loaded is found before its job starts.
    for (int index : pages) {
        const QImage page = loadPage(index);
        QPrinter printer(QPrinter::HighResolution);
        QPainter painter;
        if (!painter.begin(&printer))
            throw ActionError(tr("Can't start a print job on the printer %1").arg(printer.printerName()));
        const yb::PrintRect r = yb::printRectFor(printer.width(), printer.height());
        // The image is stretched to fill the rectangle, whatever its own proportions. A 5000 by
        // 7000 printer page gives edges 100, 50, 4900 and 6950, so a target 4800 wide and 6900
        // high.
        painter.drawImage(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), page);
        // An error here ends the loop, but jobs already finished for earlier pages stay printed.
        if (!painter.end())
            throw ActionError(
                tr("The print job for page %1 failed").arg(static_cast<long long>(FirstPageNumber) + index));
    }
}

void TFrmYearbook::Label1Click()
{
    SendPagesByEmail();
}

int TFrmYearbook::SendPagesByEmail()
{
    const QString folder = m_privateFolder + QLatin1Char('/');
    const QString messagePath = folder + QLatin1String(MessageFileName);
    QFile::remove(messagePath);
    {
        // Opening for writing proves that the folder can take files before any page is fetched.
        // The empty folder name is tested first, so the probe is not opened then, and the inner
        // block closes the file before the message is written to the same path.
        QFile probe(messagePath);
        if (m_privateFolder.isEmpty() || !probe.open(QIODevice::WriteOnly)) {
            m_services.showMessage(tr("Can't send email"));
            return -1;
        }
    }
    // The spread's pages, left first; a spread without a right page sends the left one alone.
    std::vector<yb::MailAttachment> attachments;
    const std::vector<int> pages = yb::pagesForChoice(ChoiceBoth, LeftPage, RightPage);
    for (size_t i = 0; i < pages.size(); ++i) {
        const QString name = QLatin1String(AttachmentNames[i]);
        const QString path = folder + name;
        // Both old files must go first. QFile::rename does not replace an existing target, and a
        // leftover page file would be sent as this page if the fetch failed.
        QFile::remove(path);
        QFile::remove(m_pageFile);
        // The result isn't checked here. After a failed fetch there may be nothing to rename, and
        // the attachment is listed all the same, so that the message writer can report it in
        // outcome.unreadable.
        FetchPage(pages[i]);
        QFile::rename(m_pageFile, path);
        attachments.push_back({path.toStdString(), "c:" + name.toStdString(), name.toStdString()});
    }
    const yb::MailWriteOutcome outcome = yb::writeMailMessage(messagePath.toStdString(), attachments);
    // The page copies are deleted only now because the message writer needs them. An unreadable
    // one is reported to the reader but does not stop the message from being opened.
    for (const yb::MailAttachment &a : attachments) {
        const QString path = QString::fromStdString(a.path);
        if (std::find(outcome.unreadable.begin(), outcome.unreadable.end(), a.path) != outcome.unreadable.end())
            m_services.showMessage(tr("Can't open yearbook file ") + path);
        QFile::remove(path);
    }
    QFile::remove(m_pageFile);
    if (outcome.result == yb::MailWriteResult::CantCreate) {
        m_services.showMessage(tr("Can't send email"));
        return -1;
    }
    // The message file is left in place for the program that opens it; the next call removes it at
    // the start, as the name is fixed.
    m_services.openFile(messagePath);
    return 0;
}
