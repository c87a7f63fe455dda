// The main window's road to a book: opening it from its page source, and a page at hand for the
// page actions.
#include "Messages.h"
#include "PackageMessages.h"
#include "PackageReader.h"
#include "Progress.h"
#include "PageWipe.h"
#include "Unit1.h"
#include "ViewerMessages.h"

#include <QFile>
#include <climits>

void TFrmYearbook::OpenYearbook()
{
    openFrom(yb::makePageSource(PageSource, PackagePath, ZoomPackagePath, m_online, &PageStream->buffer()), false);
}

void TFrmYearbook::openBook(const QString &path)
{
    // Another book, from the package file the reader names: its pages at full size for zoom too.
    // The book shown stays when the new one can't be opened.
    openFrom(yb::makePageSource(1, path, path, m_online, nullptr), true);
}

void TFrmYearbook::openFrom(std::unique_ptr<yb::PageSource> source, bool namedByReader)
{
    source->setMaxPixels(m_maxPixels);
    // A book still opening gives way to this one: its work ends, and no answer of it comes.
    m_opening = std::make_unique<yb::Book>(std::move(source), ++m_generation, m_decodedPagesBytes);
    m_openedByReader = namedByReader;
    yb::PageSource *pages = m_opening->source();
    connect(m_opening.get(), &yb::Book::opened, this, &TFrmYearbook::bookOpened);
    connect(m_opening.get(), &yb::Book::spreadLoaded, this, &TFrmYearbook::spreadLoaded);
    connect(pages, &yb::PageSource::packageProgress, this, &TFrmYearbook::NMHTTP1PacketRecvd);
    connect(pages, &yb::PageSource::packageEnded, this,
            [this](bool ok) { ok ? NMHTTP1Success() : NMHTTP1Failure(); });
    connect(pages, &yb::PageSource::pageStarted, this, &TFrmYearbook::IdHTTP1WorkBegin);
    connect(pages, &yb::PageSource::pageProgress, this, &TFrmYearbook::IdHTTP1Work);
    connect(pages, &yb::PageSource::pageEnded, this, &TFrmYearbook::IdHTTP1WorkEnd);
    connect(pages, &yb::PageSource::aheadProgress, this, [this](qint64 received, qint64 total) {
        if (m_pageBar)
            showBar(yb::pageProgress(yb::pageStarted(bar()), received, qMin<qint64>(total, INT_MAX)));
    });
    connect(pages, &yb::PageSource::aheadTaken, this, [this] { IdHTTP1WorkEnd(true); });
    m_opening->open();
}

void TFrmYearbook::bookOpened(int generation, const yb::BookFacts &facts, const QString &problem,
                              const QStringList &said)
{
    if (!m_opening || generation != m_opening->generation())
        return; // a book given up meanwhile
    std::unique_ptr<yb::Book> opened = std::move(m_opening);
    for (const QString &m : said)
        m_services.showMessage(m);
    if (!problem.isEmpty() && !m_closing)
        m_services.showError(problem);
    for (const QString &note : facts.notes)
        m_services.showMessage(note);
    if (facts.pageCount <= 0 && m_openedByReader) {
        // Its source may still be on the stack (a package on disk answers from open()): it goes later.
        opened->cancel();
        opened.release()->deleteLater();
        return;
    }
    // The book shown gives way: its work ends, and no answer of it comes.
    if (m_book && m_book->source()->keepsPlace() && PageCount > 0)
        m_readingState.remember(PackagePath, LeftPage);
    m_wipe->finish();
    m_wipe->release();
    m_loading.reset();
    m_book = std::move(opened);
    if (!facts.packagePath.isEmpty()) {
        PackagePath = facts.packagePath;
        ZoomPackagePath = facts.zoomPackagePath;
    }
    if (!facts.bookUrl.isEmpty())
        BookUrl = facts.bookUrl;
    if (m_openedByReader) { // a package the reader named: read from disk from now on
        PageSource = 1;
        ImgZoom->show();
        LbZoom->show();
    }
    PageCount = facts.pageCount;
    FirstPageNumber = facts.pageCount > 0 ? facts.firstPageNumber : FirstPageNumber;
    m_pageNumbers->setPages(FirstPageNumber, PageCount);
    resumeReading();
    if (m_book->source()->keepsPlace() && PageCount > 0)
        m_readingState.remember(PackagePath, LeftPage); // first among the recent books
    PageCursor = LeftPage;
    RightPage = -1;
    if (!m_shown || m_firstSpread != FirstSpread::Shown)
        return; // the first spread shows once the window is on screen
    Image11->clearPicture();
    Image22->clearPicture();
    if (PageCount > 0)
        showSpreadAtOnce();
    CbNo->setCurrentIndex(LeftPage);
}

int TFrmYearbook::FetchPage(int pageIndex)
{
    if (!m_book)
        return static_cast<int>(yb::FetchResult::Failed);
    const yb::PageAnswer answer = m_book->source()->pageNow(pageIndex, false);
    if (answer.ok())
        return static_cast<int>(yb::FetchResult::Done);
    return static_cast<int>(answer.problem == yb::PageAnswer::Problem::NotInBook ? yb::FetchResult::OutOfRange
                                                                                 : yb::FetchResult::Failed);
}
