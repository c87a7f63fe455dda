// The main window's online sources: the catalogue lookups, the package and page downloads, and
// the handlers that show their progress.
#include "Catalogue.h"
#include "CatalogueSql.h"
#include "HttpClients.h"
#include "JpegDecoder.h"
#include "PackageCache.h"
#include "PackageFormat.h"
#include "PackageMessages.h"
#include "PackageReader.h"
#include "Progress.h"
#include "Unit1.h"
#include "ViewerMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <climits>
#include <optional>

namespace {

// An address as the reader is told it: a name and password in it are never shown.
QString shownAddress(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

// A catalogue value that goes into an address stays within its own path segment.
QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A downloaded package is used only when it is a package within the page limit whose table and
// data add up to the file exactly (one pass over its table).
QString packageProblem(const QString &path, int maxPages)
{
    yb::Report said;
    const yb::OpenInfo info = yb::openYearbook(
        QFile::encodeName(path).toStdString(), [&said](const yb::Report &m) { said = m; }, maxPages);
    if (info.status == yb::OpenStatus::TooManyPages)
        return QStringLiteral("the package has more pages than the viewer can show (at most %1)").arg(maxPages);
    if (info.overlappingPage >= 0) // the reader's own reason, naming the page
        return yb::problemText(said);
    if (!info.opened)
        return QStringLiteral("the file is not a yearbook package");
    if (info.firstDamagedPage >= 0 || info.dataEnd != QFileInfo(path).size())
        return QStringLiteral("the file is not a complete yearbook package");
    return QString();
}

// ServerUrl + relative, which must lie below ServerUrl whatever a server makes of it. The names in
// it are checked already; this holds for the address as a whole.
QUrl addressBelowServer(const QString &serverUrl, int yearbookId, const QString &column, const QString &value,
                        const QString &relative)
{
    const QUrl url = catalogue::addressBelow(serverUrl, relative);
    if (!url.isValid())
        throw ActionError(msg::unusableCatalogueName(column, yearbookId, value));
    return url;
}

} // namespace

void TFrmYearbook::checkCatalogueValue(const QString &field, const QString &value)
{
    if (!catalogue::isUsableName(value))
        throw ActionError(msg::unusableCatalogueName(field, YearbookId, value));
}

void TFrmYearbook::yearbookLookup()
{
    dQuery->close();
    dQuery->setSql(catalogue::yearbookQuery(YearbookId));
    dQuery->open();
    // No row, no folder or (for single pages) no page count: nothing of another book is fetched.
    const QString bookdir = dSrc->fieldAsString(QStringLiteral("bookdir"));
    if (!dSrc->hasRow() || bookdir.isNull())
        throw ActionError(msg::notInCatalogue(YearbookId));
    checkCatalogueValue(QStringLiteral("bookdir"), bookdir);
    const QString folder = pathSegment(bookdir) + QLatin1Char('/');
    addressBelowServer(ServerUrl, YearbookId, QStringLiteral("bookdir"), bookdir, folder);
    BookUrl = ServerUrl + folder;
    if (PageSource != 3)
        return;
    // The book is as long as the pages the catalogue lists, however many it claims.
    bool counted = false;
    const int claimed = dSrc->fieldAsString(QStringLiteral("pagecounts")).trimmed().toInt(&counted);
    if (!counted || claimed <= 0)
        throw ActionError(msg::notInCatalogue(YearbookId));
    dQuery->close();
    dQuery->setSql(catalogue::pageCountQuery(YearbookId));
    dQuery->open();
    const int rows = dSrc->fieldAsInteger(QStringLiteral("n"));
    dQuery->close();
    PageCount = qMax(0, qMin(claimed, rows));
    if (claimed != PageCount)
        m_startupProblems << msg::catalogueCountBeyondRows(YearbookId, claimed, rows, PageCount);
    if (PageCount > m_maxPages) {
        PageCount = 0;
        throw ActionError(msg::tooManyPages(YearbookId, qMin(claimed, rows), m_maxPages));
    }
}

QString TFrmYearbook::pageLookup(int pageIndex)
{
    if (!(catalogue::isPagesQuery(dQuery->sql()) && dQuery->isActive())) {
        dQuery->close();
        dQuery->setSql(catalogue::pagesQuery(YearbookId));
        dQuery->open();
    }
    dSrc->first();
    dSrc->moveBy(pageIndex);
    const QString pic = dSrc->fieldAsString(QStringLiteral("pic"));
    checkCatalogueValue(QStringLiteral("pic"), pic);
    return pic;
}

void TFrmYearbook::packageDownload()
{
    // BookUrl is ServerUrl and the checked folder (yearbookLookup).
    const QString folder = BookUrl.mid(ServerUrl.size());
    const QUrl url = addressBelowServer(ServerUrl, YearbookId, QStringLiteral("bookdir"), folder,
                                        folder + QLatin1String(yb::SpreadPackageWide));
    // The window is up while the package comes: the bar and its label show how far it has got.
    m_downloadShown = isVisible();
    if (m_downloadShown) {
        Pb1->setValue(0);
        Pb1->show();
        LbPercent->clear();
        LbPercent->show();
    }
    const auto hideProgress = qScopeGuard([this] {
        if (!std::exchange(m_downloadShown, false))
            return;
        Pb1->setValue(m_packageBarValue);
        Pb1->hide();
        LbPercent->hide();
    });
    const int maxPages = m_maxPages;
    auto accept = [maxPages](const QString &path) { return packageProblem(path, maxPages); };
    if (!m_cacheFolder.isEmpty() && m_packageCacheBytes > 0) {
        // Kept between starts: asked for again only when the server has a newer one, and a
        // download cut off goes on where it stopped.
        PackageCache cache(m_cacheFolder + QStringLiteral("/packages"), m_packageCacheBytes);
        if (QString why; cache.ready(&why)) {
            const PackageCache::Fetched got = cache.fetch(*NMHTTP1, url, accept);
            PackagePath = got.path;
            ZoomPackagePath = PackagePath;
            if (!got.outcome.ok)
                throw ActionError(msg::cantDownloadYearbookFrom(shownAddress(url), got.outcome.error));
            m_packageClaim = got.claim;
            return;
        }
    }
    if (TempDir.isEmpty())
        throw ActionError(msg::cantDownloadYearbook(m_privateFolderProblem));
    // One name per yearbook, so viewers of two yearbooks never replace each other's book.
    PackagePath = TempDir + QLatin1Char('/') + QFileInfo(QLatin1String(yb::SpreadPackageWide)).completeBaseName() +
                  QStringLiteral("-%1.yb").arg(YearbookId);
    ZoomPackagePath = PackagePath;
    const HttpOutcome outcome = NMHTTP1->get(url, PackagePath, accept);
    if (!outcome.ok)
        throw ActionError(msg::cantDownloadYearbookFrom(shownAddress(url), outcome.error));
}

QUrl TFrmYearbook::pageAddress(int pageIndex)
{
    const QString pic = pageLookup(pageIndex);
    return addressBelowServer(ServerUrl, YearbookId, QStringLiteral("pic"), pic,
                              BookUrl.mid(ServerUrl.size()) + pathSegment(pic) + QStringLiteral("S.jpg"));
}

void TFrmYearbook::pageDownload(int pageIndex)
{
    const QUrl url = pageAddress(pageIndex);
    m_drawError.clear();
    if (m_fetchAhead) {
        if (m_fetchAhead->running(pageIndex, url)) {
            // Fetched ahead, not yet whole: the reader waits for it now, so the bar shows it.
            if (!m_fetchForAction)
                Pb1->show();
            const auto shown = connect(m_fetchAhead, &PageFetchAhead::progress, this, [this, pageIndex](int key) {
                const auto [received, declared] = m_fetchAhead->progressOf(key);
                if (key == pageIndex && !m_fetchForAction)
                    Pb1->setValue(yb::transferPosition(received, qMin<qint64>(declared, INT_MAX), TransferPhase));
            });
            m_fetchAhead->wait(pageIndex);
            disconnect(shown);
        }
        if (std::optional<QByteArray> bytes = m_fetchAhead->take(pageIndex, url); bytes && !m_closing) {
            PageStream->buffer() = *bytes;
            PageStream->seek(0);
            // Decoded ahead too, most likely: the spread takes that picture.
            m_decodedAhead = webPageKey(pageIndex, url);
            const auto forget = qScopeGuard([this] { m_decodedAhead.reset(); });
            pageArrived();
            if (!m_drawError.isEmpty())
                throw ActionError(std::exchange(m_drawError, QString()));
            return;
        }
    }
    if (m_closing)
        throw ActionError(QString());
    if (!m_fetchForAction)
        Pb1->show();
    PageStream->buffer().clear();
    PageStream->buffer().squeeze();
    PageStream->seek(0);
    const HttpOutcome outcome = IdHTTP1->get(url, PageStream);
    if (!outcome.ok)
        throw ActionError(msg::cantDownloadPage(pageNumber(pageIndex), shownAddress(url), outcome.error));
    if (!m_drawError.isEmpty())
        throw ActionError(std::exchange(m_drawError, QString()));
}

void TFrmYearbook::fetchAhead(int leftPage)
{
    if (!m_fetchAhead || PageSource != 3)
        return;
    QList<int> next;
    for (const int i : {leftPage + 2, leftPage + 3})
        if (i < PageCount)
            next << i;
    m_fetchAhead->keepOnly(next);
    std::vector<yb::PageKey> keys;
    for (const int i : next) {
        try {
            const QUrl url = pageAddress(i);
            m_fetchAhead->start(i, url);
            keys.push_back(webPageKey(i, url));
        } catch (const ActionError &) {
            // A catalogue row that can't make an address is reported when the reader reaches it.
        }
    }
    m_pages.keepOnly(keys);
}

yb::PageKey TFrmYearbook::webPageKey(int pageIndex, const QUrl &url) const
{
    yb::PageKey key = pageKey(pageIndex);
    key.package = url.toString();
    key.fileIdentity = 0;
    return key;
}

void TFrmYearbook::decodeFetchedAhead(int pageIndex)
{
    const QUrl url = m_fetchAhead->urlOf(pageIndex);
    if (const QByteArray *bytes = m_fetchAhead->bytesOf(pageIndex))
        m_pages.request(webPageKey(pageIndex, url), webPageDecoder(*bytes, pageKey(pageIndex).size), false);
}

yb::PageCache::Loader TFrmYearbook::webPageDecoder(const QByteArray &bytes, QSize size) const
{
    return [bytes, size, maxPixels = m_maxPixels] { return yb::decodeJpegData(bytes, size, nullptr, maxPixels); };
}

void TFrmYearbook::drawPageStream()
{
    PageStream->seek(0);
    const qreal dpr = devicePixelRatioF();
    const QSize size(qRound(PageWidth * dpr), qRound(PageHeight * dpr));
    yb::DecodedPage page;
    if (m_decodedAhead && m_decodedAhead->size == size)
        page = m_pages.request(*m_decodedAhead, webPageDecoder(PageStream->data(), size), true).get();
    else
        page = yb::decodeJpegData(PageStream->data(), size, nullptr, m_maxPixels);
    if (page.image.isNull())
        throw ActionError(yb::pageProblem(pageNumber(m_fetchingIndex), page));
    page.image.setDevicePixelRatio(dpr);
    if (TargetImage)
        TargetImage->setPicture(page.image);
}

void TFrmYearbook::NMHTTP1PacketRecvd()
{
    m_packageBarValue = yb::transferPosition(NMHTTP1->received(), NMHTTP1->declaredTotal(), TransferPhase);
    Pb1->setValue(m_packageBarValue);
    if (NMHTTP1->received() == NMHTTP1->declaredTotal())
        stepTransferPhase();
    showDownloadProgress();
}

void TFrmYearbook::showDownloadProgress()
{
    if (!m_downloadShown)
        return;
    // The whole bar for the whole package, and the figure beside it; MiB when the size is unknown.
    const qint64 received = NMHTTP1->received(), total = NMHTTP1->declaredTotal();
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
}

void TFrmYearbook::NMHTTP1Failure()
{
    PackageDownloaded = false;
    Pb1->hide();
}

void TFrmYearbook::IdHTTP1WorkBegin(qint64 workCountMax)
{
    TransferSize = static_cast<int>(qMin<qint64>(workCountMax, INT_MAX));
}

void TFrmYearbook::IdHTTP1Work(qint64 workCount)
{
    if (!m_fetchForAction)
        Pb1->setValue(yb::transferPosition(workCount, TransferSize, TransferPhase));
}

void TFrmYearbook::IdHTTP1WorkEnd()
{
    if (PageSource < 3)
        return;
    // A failed transfer draws nothing: its body is an error page or a fragment, not this page.
    if (!IdHTTP1->transferOk())
        return;
    pageArrived();
}

void TFrmYearbook::pageArrived()
{
    keepWebPage(m_fetchingIndex, PageStream->data());
    if (m_fetchForAction)
        return;
    Pb1->setValue(yb::transferEndPosition(TransferPhase));
    // Errors wait until the transfer has returned: nothing is thrown through the signal.
    try {
        drawPageStream();
    } catch (const ActionError &e) {
        m_drawError = e.message();
        return;
    }
    stepTransferPhase();
}
