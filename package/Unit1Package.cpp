// The main window's road to a page: opening the book and fetching its pages, from the package or
// (for the online sources) through the catalogue and the web.
#include "JpegDecoder.h"
#include "Messages.h"
#include "PackageMessages.h"
#include "PackageReader.h"
#include "Unit1.h"
#include "ViewerMessages.h"

#include <QFile>
#include <QScopeGuard>

void TFrmYearbook::OpenYearbook()
{
    switch (PageSource) {
    case 2:
        yearbookLookup();
        packageDownload();
        break;
    case 3: yearbookLookup(); return;
    case 1: break;
    default: return;
    }
    // The book is read through these descriptors as long as it is shown, whatever is put in its files' place.
    m_package = holdPackage(PackagePath);
    m_zoomPackage = ZoomPackagePath == PackagePath ? m_package : holdPackage(ZoomPackagePath, false);
    if (!m_package.isOpen())
        return;
    m_packageIdentity = yb::fileIdentity(*m_package.file);
    if (m_zoomPackage.isOpen())
        m_packageIdentity ^= yb::fileIdentity(*m_zoomPackage.file) * 1099511628211LL;
    const auto info = yb::openYearbook(m_package, packageMessages(), m_maxPages);
    if (info.opened) {
        PageCount = info.pageCount;
        FirstPageNumber = info.firstPageNumber;
    }
}

yb::OpenPackage TFrmYearbook::holdPackage(const QString &path, bool say)
{
    std::string why;
    const std::string name = QFile::encodeName(path).toStdString();
    yb::OpenPackage held = yb::holdPackage(name, &why);
    if (!held.isOpen() && say)
        packageMessages()(yb::msg::cantOpenPackage(name, why));
    return held;
}

yb::MessageSink TFrmYearbook::packageMessages()
{
    return [this](const yb::Report &m) { m_services.showMessage(yb::problemText(m)); };
}

int TFrmYearbook::FetchPage(int pageIndex)
{
    switch (PageSource) {
    case 1:
    case 2: return packageBranchFetch(pageIndex);
    case 3: pageDownload(pageIndex); return 0;
    case 4: drawPageStream(); return 0;
    default: return 0;
    }
}

int TFrmYearbook::packageBranchFetch(int pageIndex)
{
    // A page over the page limit is refused by the size its table gives, before it is copied.
    const auto outcome = yb::fetchPage(m_package, pageIndex,
                                       QFile::encodeName(m_pageFile).toStdString(), packageMessages(), m_maxPageBytes);
    if (outcome.countRead)
        PageCount = outcome.pageCount;
    if (outcome.tooLarge) // ends the action that wanted the page, as a page too large to hold does
        throw ActionError(msg::pageTooLarge(pageNumber(pageIndex), outcome.pageSize, m_maxPageBytes));
    return static_cast<int>(outcome.result);
}

void TFrmYearbook::fetchPageFile(int pageIndex)
{
    if (m_pageFile.isEmpty())
        throw ActionError(yb::cantShowPage(pageNumber(pageIndex), m_privateFolderProblem));
    // A failed fetch must not leave an earlier page in the page file to be taken for this one.
    QFile::remove(m_pageFile);
    m_fetchingIndex = pageIndex;
    const int result = FetchPage(pageIndex);
    if (result == static_cast<int>(yb::FetchResult::Failed))
        throw ActionError(QString()); // already reported
    if (result == static_cast<int>(yb::FetchResult::OutOfRange))
        throw ActionError(msg::pageNotInYearbook(pageNumber(pageIndex)));
}

QByteArray TFrmYearbook::pageBytes(int pageIndex)
{
    if (PageSource == 3 || PageSource == 4) {
        for (const auto &[index, bytes] : m_webPages)
            if (index == pageIndex)
                return bytes;
        if (PageSource == 4)
            return PageStream->data();
        // Downloaded for an action: kept, but not drawn into any page of the spread.
        const auto restoreTarget = qScopeGuard([this, target = TargetImage] {
            m_fetchForAction = false;
            TargetImage = target;
        });
        m_fetchForAction = true;
        fetchPageFile(pageIndex);
        return PageStream->data();
    }
    fetchPageFile(pageIndex);
    QFile file(m_pageFile);
    const auto removePageFile = qScopeGuard([this] { QFile::remove(m_pageFile); });
    if (!file.open(QIODevice::ReadOnly))
        throw ActionError(yb::cantShowPage(pageNumber(pageIndex), file.errorString()));
    // The page is held in memory while it decodes: a package's page is bounded like a downloaded one.
    if (file.size() > m_maxPageBytes)
        throw ActionError(msg::pageTooLarge(pageNumber(pageIndex), file.size(), m_maxPageBytes));
    return file.readAll();
}

void TFrmYearbook::keepWebPage(int pageIndex, const QByteArray &bytes)
{
    std::erase_if(m_webPages, [pageIndex](const auto &kept) { return kept.first == pageIndex; });
    m_webPages.emplace_back(pageIndex, bytes);
    if (m_webPages.size() > static_cast<size_t>(KeptWebPages))
        m_webPages.erase(m_webPages.begin());
}
