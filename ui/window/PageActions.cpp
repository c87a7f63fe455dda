// The bar's page actions: the zoom, printing and the e-mail, on pages of the book the window shows.
#include "ui/window/PageActions.h"

#include "book/Book.h"
#include "book/JpegDecoder.h"
#include "core/Messages.h"
#include "core/ProblemText.h"
#include "core/RawFile.h"
#include "output/ActionGeometry.h"
#include "output/MailMessage.h"
#include "output/PrintSpooler.h"
#include "ui/window/BookShelf.h"
#include "ui/window/SearchBox.h"
#include "ui/window/ViewerMessages.h"
#include "ui/zoom/PageChoiceDialog.h"
#include "ui/zoom/ZoomWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>

namespace {

// What the mail's subject calls the book: the package's name (the screen-sized packages by the
// book's own), or the yearbook's number in the catalogue.
QString bookName(const TFrmYearbook &w)
{
    if (w.shelf()->book() && w.shelf()->book()->facts().online())
        return msg::onlineBookName(w.YearbookId);
    QString name = QFileInfo(w.PackagePath).completeBaseName();
    if (name == QLatin1String("YearbookA") || name == QLatin1String("YearbookB"))
        name.chop(1);
    return name;
}

// Attachments are named by their page numbers, which differ within a spread.
QString attachmentName(long long pageNumber)
{
    return QStringLiteral("page-%1.jpg").arg(pageNumber);
}

// Writes bytes to a new private file (an old one of that name is removed first, never written through).
void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    std::string why;
    yb::RawFile f = yb::RawFile::createAnew(QFile::encodeName(path).toStdString(), true, &why);
    if (!f.isOpen())
        throw ActionError(yb::problemText(yb::msg::cantOpenFile(path.toStdString(), why)));
    if (!f.writeAll(bytes.constData(), bytes.size()) || !f.close()) {
        const int error = errno;
        QFile::remove(path);
        throw ActionError(yb::problemText(yb::msg::writeFailed(path.toStdString(), error)));
    }
}

} // namespace

QString pageProblemText(long long page, const yb::PageAnswer &answer, qint64 maxPageBytes)
{
    using Problem = yb::PageAnswer::Problem;
    switch (answer.problem) {
    case Problem::None:
    case Problem::Said: return QString();
    case Problem::NotInBook: return msg::pageNotInYearbook(page);
    case Problem::TooLarge: return msg::pageTooLarge(page, answer.size, maxPageBytes);
    case Problem::NoPageFile:
    case Problem::Unreadable: return yb::cantShowPage(page, answer.reason);
    case Problem::Download: return msg::cantDownloadPage(page, answer.address, answer.reason);
    case Problem::Message: return answer.reason;
    case Problem::NewEdition: return msg::newEdition();
    case Problem::NotAtHand:
        return yb::cantShowPage(page, QCoreApplication::translate("TFrmYearbook", "the page has not arrived yet"));
    }
    return QString();
}

PageActions::PageActions(TFrmYearbook &window, ViewerServices services, SearchBox *search,
                         QString privateFolderProblem, qint64 maxPixels, qint64 maxPageBytes, Guarded guarded)
    : QObject(&window), m_window(window), m_services(std::move(services)), m_search(search),
      m_privateFolderProblem(std::move(privateFolderProblem)), m_maxPixels(maxPixels), m_maxPageBytes(maxPageBytes),
      m_guarded(std::move(guarded))
{
}

QByteArray PageActions::pageBytes(int pageIndex, bool fullSize)
{
    const long long number = m_window.pageNumber(pageIndex);
    if (!m_window.shelf()->book())
        throw ActionError(msg::pageNotInYearbook(number));
    const yb::PageAnswer answer = m_window.shelf()->book()->source()->pageNow(pageIndex, fullSize);
    for (const QString &m : answer.said)
        m_services.showMessage(m);
    if (!answer.ok())
        throw ActionError(pageProblemText(number, answer, m_maxPageBytes));
    return answer.bytes;
}

std::vector<int> PageActions::chosenPages()
{
    return yb::pagesForChoice(m_window.AskWhichPage(), m_window.LeftPage, m_window.RightPage);
}

QImage PageActions::loadPage(int pageIndex, QImage *reuse, bool fullSize)
{
    yb::DecodedPage page = yb::decodeJpegData(pageBytes(pageIndex, fullSize), QSize(), reuse, m_maxPixels);
    if (page.image.isNull())
        throw ActionError(yb::pageProblem(m_window.pageNumber(pageIndex), page));
    return page.image;
}

void PageActions::prepareZoom(TFrmFull *full, const std::vector<int> &pages)
{
    // The previous zoom's bitmaps are decoded into again when the new pages have their size.
    QImage spareLeft = full->Image1->takePicture();
    QImage spareRight = full->Image2->takePicture();
    const qreal dpr = m_window.devicePixelRatioF();
    QImage left = loadPage(pages[0], &spareLeft, true);
    left.setDevicePixelRatio(dpr);
    if (pages.size() == 2) {
        QImage right = loadPage(pages[1], &spareRight, true);
        right.setDevicePixelRatio(dpr);
        full->showTwoPages(left, right);
    } else {
        full->showOnePage(left);
    }
}

void PageActions::endFullSize()
{
    m_zoomFetch.cancel();
    QObject::disconnect(m_zoomProgress);
}

void PageActions::fetchFullSize(TFrmFull *full, const std::vector<int> &pages)
{
    endFullSize();
    m_zoomFetch = yb::CancelToken();
    full->setNote(QString());
    yb::Book *book = m_window.shelf()->book();
    if (!book || !book->source()->fetchesFullPages())
        return;
    const QString coming =
        pages.size() == 2 ? TFrmFull::tr("The pages come at full size…") : TFrmFull::tr("The page comes at full size…");
    full->setNote(coming);
    m_zoomProgress =
        connect(book->source(), &yb::PageSource::fullPageProgress, full, [full, coming](qint64 received, qint64 total) {
            if (total > 0 && full->note().startsWith(coming))
                full->setNote(QStringLiteral("%1 %2 %").arg(coming).arg(received * 100 / total));
        });
    struct Fetching
    {
        std::size_t waiting = 0;
        QString told; // why a page stays smaller: said once
    };
    auto fetching = std::make_shared<Fetching>();
    fetching->waiting = pages.size();
    // The window may go before an answer comes; the answers go with the zoom's token.
    const QPointer<TFrmFull> window(full);
    const qreal dpr = m_window.devicePixelRatioF();
    for (std::size_t slot = 0; slot < pages.size(); ++slot) {
        const int index = pages[slot];
        const long long number = m_window.pageNumber(index);
        book->source()->fullPage(
            index, m_zoomFetch, [this, window, fetching, slot, index, number, dpr](const yb::PageAnswer &answer) {
                if (!window)
                    return;
                --fetching->waiting;
                QString why = answer.reason;
                if (answer.ok()) {
                    // Only a picture that decodes within the pixel limit takes the smaller one's place.
                    yb::DecodedPage page = yb::decodeJpegData(answer.bytes, QSize(), nullptr, m_maxPixels);
                    if (!page.image.isNull()) {
                        page.image.setDevicePixelRatio(dpr);
                        window->replacePage(int(slot), page.image);
                        // Words marked on the page keep their place on its larger picture.
                        m_search->markIn(slot == 0 ? window->Image1 : window->Image2, index);
                    } else {
                        why = page.tooLarge ? yb::problemText(yb::Problem::PictureTooManyPixels,
                                                              {QString::number(page.natural.width()),
                                                               QString::number(page.natural.height())})
                                            : yb::problemText(page.problem);
                    }
                }
                if (!answer.ok() || !why.isEmpty()) {
                    if (fetching->told.isEmpty())
                        fetching->told = yb::problemText(yb::Problem::ZoomAtSpreadSize, {QString::number(number), why});
                }
                if (fetching->waiting == 0 || !fetching->told.isEmpty())
                    window->setNote(fetching->told);
            });
    }
}

void PageActions::zoom()
{
    const std::vector<int> pages = chosenPages();
    if (pages.empty())
        return;
    // The zoom reads the full-size package; the spread's comes back on every way out.
    const QString savedPath = m_window.PackagePath;
    m_window.PackagePath = m_window.ZoomPackagePath;
    const auto restore = qScopeGuard([&] {
        QFile::remove(m_window.session().pageFile);
        m_window.PackagePath = savedPath;
    });
    if (!::FrmFull)
        ::FrmFull = new TFrmFull(&m_window);
    ::FrmFull->resize(m_window.size());
    centreOver(::FrmFull, &m_window);
    prepareZoom(::FrmFull, pages);
    fetchFullSize(::FrmFull, pages);
    const auto endFetch = qScopeGuard([this] { endFullSize(); });
    ::FrmFull->setWindowTitle(TFrmFull::titleFor(QFileInfo(m_window.ZoomPackagePath).completeBaseName(),
                                                 m_window.pageNumber(pages.front()), m_window.pageNumber(pages.back())));
    // Words found by a search stay marked in the zoom too.
    m_search->markIn(::FrmFull->Image1, pages.front());
    m_search->markIn(::FrmFull->Image2, pages.size() == 2 ? pages.back() : -1);
    ::FrmFull->exec();
}

namespace {

// What the pages are printed on: the default printer as it is set up, or what the reader chose.
struct PrintChoice
{
    QString printer;
    int copies = 1;
    QPageSize pageSize;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// The reader's choice of copies is bounded, as one click should not print a ream.
constexpr int MaxCopies = 99;

// One job per page; a page that can't be loaded is found before its job starts. The print file
// lives with the viewer's other temporary files, never anywhere else.
void printChosen(TFrmYearbook &w, PageActions &actions, const std::vector<int> &pages, const PrintChoice &choice,
                 const QString &noFolderProblem)
{
    if (w.session().folder.isEmpty())
        throw ActionError(msg::cantPrint(noFolderProblem));
    const QString pdf = w.session().folder + QStringLiteral("/print.pdf");
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(w.session().pageFile);
        QFile::remove(pdf);
    });
    for (int index : pages) {
        const QImage page = actions.loadPage(index);
        QFile::remove(pdf);
        QPrinter out(QPrinter::HighResolution);
        out.setOutputFormat(QPrinter::PdfFormat);
        out.setOutputFileName(pdf);
        if (choice.pageSize.isValid())
            out.setPageSize(choice.pageSize);
        out.setPageOrientation(choice.orientation);
        out.setPageMargins(QMarginsF());
        out.setFullPage(true);
        QPainter painter;
        if (!painter.begin(&out))
            throw ActionError(msg::cantStartPrintJob(choice.printer));
        const yb::PrintRect r = yb::printRectFor(out.width(), out.height());
        painter.drawImage(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), page);
        if (!painter.end())
            throw ActionError(msg::printJobFailed(w.pageNumber(index)));
        const yb::SpoolerAnswer job =
            yb::submitPdf(choice.printer.toStdString(), QFile::encodeName(pdf).toStdString(),
                          msg::printJobTitle(w.pageNumber(index)).toStdString(), choice.copies);
        if (!job.ok)
            throw ActionError(QString::fromStdString(job.problem));
    }
}

} // namespace

void PageActions::print()
{
    // Known before the question: no printer, no spooler, or a queue that turns jobs away.
    const yb::SpoolerAnswer printer = yb::defaultPrinter();
    if (!printer.ok)
        throw ActionError(QString::fromStdString(printer.problem));
    const std::vector<int> pages = chosenPages();
    if (pages.empty())
        return;
    PrintChoice choice;
    choice.printer = QString::fromStdString(printer.printer);
    if (const QPrinterInfo info = QPrinterInfo::printerInfo(choice.printer); !info.isNull())
        choice.pageSize = info.defaultPageSize();
    printChosen(m_window, *this, pages, choice, m_privateFolderProblem);
}

void PageActions::printWithDialog()
{
    m_guarded([this] {
        const std::vector<int> pages = chosenPages();
        if (pages.empty())
            return;
        // The dialog is answered by signal: nothing waits inside this action while it is open.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        const yb::SpoolerAnswer fallback = yb::defaultPrinter();
        if (fallback.ok)
            printer->setPrinterName(QString::fromStdString(fallback.printer));
        auto *dialog = new QPrintDialog(printer.get(), &m_window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The pages are chosen already, and the job goes to a printer: no range, no file.
        dialog->setOptions(QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
        connect(dialog, &QDialog::accepted, this, [this, pages, printer] {
            m_guarded([&] {
                PrintChoice choice;
                choice.printer = printer->printerName();
                choice.copies = std::clamp(printer->copyCount(), 1, MaxCopies);
                choice.pageSize = printer->pageLayout().pageSize();
                choice.orientation = printer->pageLayout().orientation();
                printChosen(m_window, *this, pages, choice, m_privateFolderProblem);
            });
        });
        dialog->open();
    });
}

int PageActions::sendByEmail()
{
    if (m_window.session().folder.isEmpty()) {
        m_services.showMessage(msg::cantSendEmail(m_privateFolderProblem));
        return -1;
    }
    const QString folder = m_window.session().folder + QLatin1Char('/');
    const QString messagePath = folder + QLatin1String(yb::mail::MessageFileName);
    const QString partPath = messagePath + QStringLiteral(".part");
    std::vector<yb::MailAttachment> attachments;
    bool attachmentsInUse = false;
    // Nothing but a whole message is ever left for the mail program; the attachments go at once,
    // unless a mail program was given them by name.
    const auto cleanup = qScopeGuard([&] {
        for (const yb::MailAttachment &a : attachments)
            if (!attachmentsInUse)
                QFile::remove(QFile::decodeName(QByteArray::fromStdString(a.path)));
        QFile::remove(partPath);
        QFile::remove(m_window.session().pageFile);
    });
    try {
        // The spread's pages, left first; a spread without a right page sends the left one alone.
        const std::vector<int> pages =
            m_window.PageCount > 0 ? yb::pagesForChoice(ChoiceBoth, m_window.LeftPage, m_window.RightPage) : std::vector<int>();
        if (pages.empty())
            throw ActionError(msg::nothingToSend());
        desktop::MailDraft draft;
        // The book's name is the package file's or the catalogue's: nothing in it may steer the mail
        // program or the message's headers.
        const QString subject = pages.size() == 2 ? msg::mailSubject(bookName(m_window), m_window.pageNumber(pages[0]),
                                                                     m_window.pageNumber(pages[1]))
                                                  : msg::mailSubject(bookName(m_window), m_window.pageNumber(pages[0]));
        draft.subject = QString::fromStdString(yb::withoutControls(subject.toStdString()));
        for (int page : pages) {
            const QString name = attachmentName(m_window.pageNumber(page));
            const QString path = folder + name;
            const QByteArray bytes = pageBytes(page);
            // A page still on its way (a page stream not filled yet) is nothing to send.
            if (bytes.isEmpty())
                throw ActionError(msg::nothingToSend());
            attachments.push_back(
                {QFile::encodeName(path).toStdString(), "c:" + name.toStdString(), name.toStdString()});
            writePrivateFile(path, bytes);
            draft.attachments << path;
        }
        QFile::remove(messagePath);
        QFile::remove(partPath);
        const yb::MailWriteOutcome outcome =
            yb::writeMailMessage(QFile::encodeName(partPath).toStdString(), draft.subject.toStdString(), attachments);
        if (outcome.result != yb::MailWriteResult::Written)
            throw ActionError(msg::cantSendEmail());
        if (!QFile::rename(partPath, messagePath))
            throw ActionError(msg::cantSendEmail());
        m_keepMessageFile = true;
        // The desktop's mail route first; the prepared message is the way when there is none, or
        // when the route turns it down later.
        const desktop::MailRoute route = m_services.offerMail(draft, [this, messagePath] {
            if (!m_services.openFile(messagePath))
                m_services.showMessage(msg::noMailProgram(messagePath));
        });
        attachmentsInUse = route == desktop::MailRoute::XdgEmail;
        if (route == desktop::MailRoute::None && !m_services.openFile(messagePath))
            throw ActionError(msg::noMailProgram(messagePath));
        return 0;
    } catch (const ActionError &e) {
        if (!e.message().isEmpty())
            m_services.showMessage(e.message());
        return -1;
    }
}
