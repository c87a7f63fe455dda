// The main window's road to a book: opening it from its page source, and a page at hand for the
// page actions.
#include "core/Messages.h"
#include "core/ProblemText.h"
#include "online/Catalogue.h"
#include "package/PackageReader.h"
#include "ui/window/ActionGuard.h"
#include "ui/window/BookShelf.h"
#include "ui/window/MainWindow.h"
#include "ui/window/PageOverview.h"
#include "ui/window/PageWipe.h"
#include "ui/window/PeoplePanel.h"
#include "ui/window/SpreadTurns.h"

#include <QFile>
#include <algorithm>
#include <utility>

void TFrmYearbook::OpenYearbook()
{
    m_shelf->open(PageSource, PackagePath, ZoomPackagePath, &PageStream->buffer(), false);
}

void TFrmYearbook::openBook(const QString &path)
{
    // Another book, from the package file the reader names: its pages at full size for zoom too.
    // The book shown stays when the new one can't be opened.
    m_shelf->open(1, path, path, nullptr, true);
}

void TFrmYearbook::reloadBook()
{
    m_reopenAt = LeftPage;
    dQuery->askAfreshNext();
    OpenYearbook();
}

void TFrmYearbook::bookOpened(const yb::BookFacts &facts, const QString &problem, const QStringList &said)
{
    for (const QString &m : said)
        m_services.showMessage(m);
    if (!problem.isEmpty() && !m_guard->closing())
        m_services.showError(problem);
    for (const QString &note : facts.notes)
        m_services.showMessage(note);
    const bool namedByReader = m_shelf->openedByReader();
    if (facts.pageCount <= 0 && namedByReader) {
        // A package that opened but holds no pages would otherwise be given up without a word.
        if (problem.isEmpty() && said.isEmpty() && !facts.packagePath.isEmpty() && !m_guard->closing())
            m_services.showError(
                problemText(yb::msg::packageHasNoPages(QFile::encodeName(facts.packagePath).toStdString())));
        m_shelf->dropOpened();
        return;
    }
    // The book shown gives way: its work ends, and no answer of it comes.
    if (const ReadingState::Book place = m_shelf->shownPlace(PackagePath); !place.isNull() && PageCount > 0)
        m_readingState.remember(place, LeftPage);
    m_wipe->finish();
    m_wipe->release();
    m_turns->forget();
    if (m_overview) // its cells are the old book's
        m_overview->close();
    if (m_people) // its names and page numbers are the old book's
        m_people->close();
    m_shelf->takeOpened();
    if (!facts.packagePath.isEmpty()) {
        PackagePath = facts.packagePath;
        ZoomPackagePath = facts.zoomPackagePath;
    }
    if (facts.online())
        BookUrl = facts.bookUrl;
    if (namedByReader) { // a package the reader named: read from disk from now on
        PageSource = 1;
        ImgZoom->show();
        LbZoom->show();
    }
    PageCount = facts.pageCount;
    FirstPageNumber = facts.pageCount > 0 ? facts.firstPageNumber : FirstPageNumber;
    m_pageNumbers->setPages(FirstPageNumber, PageCount);
    m_turns->resumeReading();
    if (const std::optional<int> at = std::exchange(m_reopenAt, std::nullopt); at && PageCount > 0)
        LeftPage = std::min(*at, PageCount - 1) / 2 * 2; // spreads start on even pages
    if (const ReadingState::Book place = m_shelf->shownPlace(PackagePath); !place.isNull() && PageCount > 0)
        m_readingState.remember(place, LeftPage); // first among the recent books
    PageCursor = LeftPage;
    RightPage = -1;
    if (!m_shown || !m_turns->firstShown())
        return; // the first spread shows once the window is on screen
    Image11->clearPicture();
    Image22->clearPicture();
    if (PageCount > 0)
        m_turns->showAtOnce();
    CbNo->setCurrentIndex(LeftPage);
}

int TFrmYearbook::FetchPage(int pageIndex)
{
    yb::Book *book = m_shelf->book();
    if (!book)
        return static_cast<int>(yb::FetchResult::Failed);
    const yb::PageAnswer answer = book->source()->pageNow(pageIndex, false);
    if (answer.ok())
        return static_cast<int>(yb::FetchResult::Done);
    return static_cast<int>(answer.problem == yb::PageAnswer::Problem::NotInBook ? yb::FetchResult::OutOfRange
                                                                                 : yb::FetchResult::Failed);
}
