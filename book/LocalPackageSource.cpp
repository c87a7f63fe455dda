#include "book/LocalPackageSource.h"

#include "book/JpegDecoder.h"
#include "book/PageArithmetic.h"
#include "core/Messages.h"
#include "core/ProblemText.h"
#include "core/RawFile.h"

#include <QFile>
#include <QPainter>
#include <cstdlib>

namespace yb {

namespace {

QByteArray bytesOf(const PageBytes &read)
{
    return QByteArray(read.bytes.data(), qsizetype(read.bytes.size()));
}

// Decodes a page's bytes at size; a page shown larger than its picture (a high-DPI screen, full
// screen) is decoded from the full-size package's same page, when there is one that holds it. That
// page is put where the screen-sized picture holds it (fitted into its shape, centred on the maker's
// background, which comes from that picture): the page and the words marked on it keep their place
// at every size.
DecodedPage decodeSharp(const QByteArray &bytes, const OpenPackage &sharper, int index, QSize size, qint64 maxBytes,
                        qint64 maxPixels)
{
    const QSize natural = jpegUprightSize(bytes);
    if (sharper.isOpen() && natural.isValid() && (size.width() > natural.width() || size.height() > natural.height())) {
        const PageBytes full = readPageBytes(sharper, index, maxBytes);
        const QByteArray fullBytes = QByteArray::fromRawData(full.bytes.data(), qsizetype(full.bytes.size()));
        const QSize fullNatural = full.result == FetchResult::Done ? jpegUprightSize(fullBytes) : QSize();
        if (fullNatural.isValid() && !fullNatural.isEmpty()) {
            // Never enlarged: the page is at most the size at which the full-size picture shows at
            // its own pixels (a composed page costs two bitmaps while it is put together).
            const QRectF inNatural =
                pictureRectOnView(QRectF(QPointF(), QSizeF(fullNatural)), fullNatural, natural, QSizeF(natural));
            const double enlarged = inNatural.width() > 0 ? fullNatural.width() / inNatural.width() : 1.0;
            const QSize canvas =
                boundedDecodeSize(size, QSize(qRound(natural.width() * enlarged), qRound(natural.height() * enlarged)));
            const QRectF fitted =
                pictureRectOnView(QRectF(QPointF(), QSizeF(fullNatural)), fullNatural, natural, canvas);
            const QRect place(qRound(fitted.x()), qRound(fitted.y()), qRound(fitted.width()), qRound(fitted.height()));
            // Of the picture's own shape but for a pixel of rounding: it fills the page alone.
            const bool fills =
                std::abs(place.width() - canvas.width()) <= 1 && std::abs(place.height() - canvas.height()) <= 1;
            DecodedPage page = decodeJpegData(fullBytes, fills ? canvas : place.size(), nullptr, maxPixels);
            if (!page.image.isNull() && fills)
                return page;
            DecodedPage around =
                page.image.isNull() ? DecodedPage() : decodeJpegData(bytes, canvas, nullptr, maxPixels);
            if (!around.image.isNull()) {
                QImage onto = around.image.size() == canvas
                                  ? std::move(around.image)
                                  : around.image.scaled(canvas, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                QPainter p(&onto);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(place), page.image);
                p.end();
                around.image = std::move(onto);
                return around;
            }
        }
    }
    return decodeJpegData(bytes, size, nullptr, maxPixels);
}

} // namespace

LocalPackageSource::LocalPackageSource(QString packagePath, QString zoomPackagePath, QString pageFile,
                                       QString pageFileProblem, int maxPages, QObject *parent)
    : PageSource(parent), m_path(std::move(packagePath)), m_zoomPath(std::move(zoomPackagePath)),
      m_pageFile(std::move(pageFile)), m_pageFileProblem(std::move(pageFileProblem)), m_maxPages(maxPages)
{
    m_fetches.setMaxThreadCount(1);
}

LocalPackageSource::~LocalPackageSource()
{
    // A fetch under way posts its answer to this object: it ends before the object does.
    m_fetches.clear();
    m_fetches.waitForDone();
}

void LocalPackageSource::open(CancelToken token, Opened done)
{
    QStringList said;
    auto sink = [&said](const Report &m) { said << problemText(m); };
    std::string why;
    m_package = holdPackage(QFile::encodeName(m_path).toStdString(), &why);
    if (!m_package.isOpen()) {
        sink(msg::cantOpenPackage(QFile::encodeName(m_path).toStdString(), why));
        if (!token.cancelled())
            done({}, QString(), said);
        return;
    }
    m_zoomPackage = m_zoomPath == m_path ? m_package : holdPackage(QFile::encodeName(m_zoomPath).toStdString());
    const OpenInfo info = openYearbook(m_package, sink, m_maxPages);
    BookFacts facts;
    if (info.opened) {
        facts.pageCount = info.pageCount;
        facts.firstPageNumber = info.firstPageNumber;
        facts.packagePath = m_path;
        facts.zoomPackagePath = m_zoomPath;
        qint64 identity = fileIdentity(*m_package.file);
        if (m_zoomPackage.isOpen())
            identity ^= fileIdentity(*m_zoomPackage.file) * 1099511628211LL;
        // The full-size package counts too: a page shown large may be decoded from it.
        facts.cacheKey = m_path + QLatin1Char('\n') + m_zoomPath + QLatin1Char('\n') + QString::number(identity);
    }
    if (!token.cancelled())
        done(facts, QString(), said);
}

void LocalPackageSource::page(int index, CancelToken token, PageDone done)
{
    m_fetches.start([this, index, token, done] {
        const PageAnswer answer = token.cancelled() ? PageAnswer() : fetchThroughPageFile(m_package, index);
        QMetaObject::invokeMethod(
            this,
            [token, done, answer] {
                if (!token.cancelled())
                    done(answer);
            },
            Qt::QueuedConnection);
    });
}

PageAnswer LocalPackageSource::pageNow(int index, bool fullSize)
{
    return fetchThroughPageFile(fullSize && m_zoomPackage.isOpen() ? m_zoomPackage : m_package, index);
}

PageAnswer LocalPackageSource::fetchThroughPageFile(const OpenPackage &package, int index)
{
    PageAnswer answer;
    if (m_pageFile.isEmpty()) {
        answer.problem = PageAnswer::Problem::NoPageFile;
        answer.reason = m_pageFileProblem;
        return answer;
    }
    std::lock_guard inUse(m_pageFileInUse);
    const std::string pageFile = QFile::encodeName(m_pageFile).toStdString();
    std::vector<Report> said;
    // A failed fetch must not leave an earlier page in the page file to be taken for this one.
    QFile::remove(m_pageFile);
    const FetchOutcome outcome = fetchPage(
        package, index, pageFile, [&said](const Report &m) { said.push_back(m); }, m_maxPageBytes);
    for (const Report &m : said)
        answer.said << problemText(m);
    if (outcome.tooLarge) {
        answer.problem = PageAnswer::Problem::TooLarge;
        answer.size = outcome.pageSize;
    } else if (outcome.result == FetchResult::OutOfRange) {
        answer.problem = PageAnswer::Problem::NotInBook;
    } else if (outcome.result == FetchResult::Failed) {
        answer.problem = PageAnswer::Problem::Said;
    } else {
        std::string why, bytes;
        if (!readBounded(pageFile, m_maxPageBytes, bytes, &why)) {
            answer.problem = PageAnswer::Problem::Unreadable;
            answer.reason = QString::fromStdString(why);
        } else {
            answer.bytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
        }
    }
    QFile::remove(m_pageFile);
    return answer;
}

PageCache::Loader LocalPackageSource::decoderAhead(int index, QSize size) const
{
    return [package = m_package, sharper = m_zoomPackage.file == m_package.file ? OpenPackage() : m_zoomPackage, index,
            size, maxBytes = m_maxPageBytes, maxPixels = m_maxPixels] {
        const PageBytes read = readPageBytes(package, index, maxBytes);
        if (read.result != FetchResult::Done)
            return DecodedPage{QImage(), {Problem::NotReadAhead, {}}, false, QSize()};
        // Decoded where they were read to: a copy would hold a second page of bytes while it decodes.
        return decodeSharp(QByteArray::fromRawData(read.bytes.data(), qsizetype(read.bytes.size())), sharper, index,
                           size, maxBytes, maxPixels);
    };
}

PageCache::Loader LocalPackageSource::decoderOf(const QByteArray &bytes, int index, QSize size) const
{
    return [bytes, sharper = m_zoomPackage.file == m_package.file ? OpenPackage() : m_zoomPackage, index, size,
            maxBytes = m_maxPageBytes,
            maxPixels = m_maxPixels] { return decodeSharp(bytes, sharper, index, size, maxBytes, maxPixels); };
}

std::function<std::optional<QByteArray>(int index)> LocalPackageSource::reader() const
{
    return [package = m_package, maxBytes = m_maxPageBytes](int index) -> std::optional<QByteArray> {
        const PageBytes read = readPageBytes(package, index, maxBytes);
        return read.result == FetchResult::Done ? std::optional(bytesOf(read)) : std::nullopt;
    };
}

} // namespace yb
