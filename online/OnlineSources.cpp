// The main window's page sources: the local package, the package downloaded first, single pages
// from the web, and the last downloaded page drawn again.
#include "Catalogue.h"
#include "HttpClients.h"
#include "JpegDecoder.h"
#include "PackageReader.h"
#include "Progress.h"
#include "Unit1.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// A catalogue value that goes into an address stays within its own path segment.
QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A downloaded package is used only when its table and data add up to the file exactly.
QString packageProblem(const QString &path)
{
    const std::string p = path.toStdString();
    const yb::OpenInfo info = yb::openYearbook(p, {});
    const qint64 size = QFileInfo(path).size();
    if (!info.opened || size < 6 || info.pageCount < 0)
        return QStringLiteral("the file is not a yearbook package");
    qint64 entries = 0, end = 6 + 5 * qint64(info.pageCount);
    yb::forEachPage(p, [&](const yb::PageEntry &e) {
        ++entries;
        end = e.size >= 0 ? e.offset + e.size : -1;
    });
    if (entries != info.pageCount || end != size)
        return QStringLiteral("the file is not a complete yearbook package");
    return QString();
}

} // namespace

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
    const auto info = yb::openYearbook(PackagePath.toStdString(), packageMessages());
    if (info.opened) {
        PageCount = info.pageCount;
        FirstPageNumber = info.firstPageNumber;
    }
}

yb::MessageSink TFrmYearbook::packageMessages()
{
    return [this](const std::string &m) { m_services.showMessage(QString::fromStdString(m)); };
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
    const auto outcome =
        yb::fetchPage(PackagePath.toStdString(), pageIndex, m_pageFile.toStdString(), packageMessages());
    if (outcome.countRead)
        PageCount = outcome.pageCount;
    return static_cast<int>(outcome.result);
}

void TFrmYearbook::yearbookLookup()
{
    try {
        dQuery->close();
        dQuery->setSql(QStringLiteral("SELECT * FROM yb_yearbook WHERE [id]=") + QString::number(YearbookId));
        dQuery->open();
        const QString bookdir = dSrc->fieldAsString(QStringLiteral("bookdir"));
        BookUrl = ServerUrl + pathSegment(bookdir) + QLatin1Char('/');
        if (PageSource == 3)
            PageCount = dSrc->fieldAsInteger(QStringLiteral("pagecounts"));
    } catch (const CatalogueError &e) {
        throw ActionError(e.message());
    }
}

QString TFrmYearbook::pageLookup(int pageIndex)
{
    try {
        if (!(dQuery->sql().contains(QLatin1String("yb_yearbookpage")) && dQuery->isActive())) {
            dQuery->close();
            dQuery->setSql(QStringLiteral("SELECT * FROM yb_yearbookpage WHERE yearbook_id=") +
                           QString::number(YearbookId) + QStringLiteral(" ORDER BY pic"));
            dQuery->open();
        }
        dSrc->first();
        dSrc->moveBy(pageIndex);
        return dSrc->fieldAsString(QStringLiteral("pic"));
    } catch (const CatalogueError &e) {
        throw ActionError(e.message());
    }
}

void TFrmYearbook::packageDownload()
{
    PackagePath = TempDir + QStringLiteral("/YearbookA.yb");
    ZoomPackagePath = PackagePath;
    const QUrl url(BookUrl + QStringLiteral("YearbookA.yb"));
    const HttpOutcome outcome = NMHTTP1->get(url, PackagePath, packageProblem);
    if (!outcome.ok)
        throw ActionError(tr("Can't download the yearbook from %1: %2").arg(url.toString(), outcome.error));
}

void TFrmYearbook::pageDownload(int pageIndex)
{
    Pb1->show();
    const QUrl url(BookUrl + pathSegment(pageLookup(pageIndex)) + QStringLiteral("S.jpg"));
    PageStream->buffer().clear();
    PageStream->buffer().squeeze();
    PageStream->seek(0);
    const HttpOutcome outcome = IdHTTP1->get(url, PageStream);
    if (!outcome.ok)
        throw ActionError(tr("Can't download page %1 from %2: %3")
                              .arg(static_cast<long long>(FirstPageNumber) + pageIndex)
                              .arg(url.toString(), outcome.error));
}

void TFrmYearbook::drawPageStream()
{
    PageStream->seek(0);
    const qreal dpr = devicePixelRatioF();
    yb::DecodedPage page =
        yb::decodeJpegData(PageStream->data(), QSize(qRound(PageWidth * dpr), qRound(PageHeight * dpr)));
    if (page.image.isNull())
        throw ActionError(tr("Can't show the downloaded page: %1").arg(page.error));
    page.image.setDevicePixelRatio(dpr);
    if (TargetImage)
        TargetImage->setPicture(page.image);
}

void TFrmYearbook::NMHTTP1PacketRecvd()
{
    Pb1->setValue(yb::transferPosition(NMHTTP1->received(), NMHTTP1->declaredTotal(), TransferPhase));
    if (NMHTTP1->received() == NMHTTP1->declaredTotal())
        ++TransferPhase;
    if (TransferPhase == 2) {
        TransferPhase = 0;
        Pb1->hide();
    }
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
    Pb1->setValue(yb::transferPosition(workCount, TransferSize, TransferPhase));
}

void TFrmYearbook::IdHTTP1WorkEnd()
{
    if (PageSource < 3)
        return;
    // A failed transfer draws nothing: its body is an error page or a fragment, not this page.
    if (!IdHTTP1->transferOk())
        return;
    Pb1->setValue(TransferPhase == 0 ? 50 : 100);
    drawPageStream();
    ++TransferPhase;
    if (TransferPhase == 2) {
        TransferPhase = 0;
        Pb1->hide();
    }
}
