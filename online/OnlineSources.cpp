#include "online/OnlineSources.h"

#include "core/ProblemText.h"
#include "online/Catalogue.h"
#include "online/CatalogueHttp.h"
#include "online/CatalogueSql.h"
#include "online/FullPageFetch.h"
#include "online/OnlineMessages.h"
#include "online/PackageCache.h"
#include "package/PackageFormat.h"
#include "package/PackageReader.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace yb {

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
    Report said;
    const OpenInfo info = openYearbook(
        QFile::encodeName(path).toStdString(), [&said](const Report &m) { said = m; }, maxPages);
    if (info.status == OpenStatus::TooManyPages)
        return QStringLiteral("the package has more pages than the viewer can show (at most %1)").arg(maxPages);
    if (info.overlappingPage >= 0) // the reader's own reason, naming the page
        return problemText(said);
    if (!info.opened)
        return QStringLiteral("the file is not a yearbook package");
    if (info.firstDamagedPage >= 0 || info.dataEnd != QFileInfo(path).size())
        return QStringLiteral("the file is not a complete yearbook package");
    return QString();
}

// The value of a column of the answer's first row: null when there is no row; the error when the
// answer has no such column.
QVariant field(const CatalogueAnswer &answer, int row, const QString &column, QString *error)
{
    if (answer.columns.indexOf(column) < 0) {
        *error = QStringLiteral("The yearbook catalogue has no field '%1'").arg(column);
        return QVariant();
    }
    if (row < 0 || row >= answer.rows.size())
        return QVariant();
    return answer.rows[row].value(column);
}

QString catalogueProblem(const CatalogueAnswer &answer)
{
    return answer.error;
}

// Looks the yearbook's row up and checks its folder; `done` gets the book's address and the row,
// or the message why there is none.
void lookUpYearbook(
    const OnlineBook &book, CancelToken token,
    std::function<void(const QString &bookUrl, const CatalogueAnswer &row, const QString &problem)> done)
{
    book.catalogue->ask(catalogue::yearbookQuery(book.yearbookId), token, [book, done](const CatalogueAnswer &row) {
        if (const QString problem = catalogueProblem(row); !problem.isEmpty())
            return done({}, row, problem);
        QString error;
        const QVariant value = field(row, 0, QStringLiteral("bookdir"), &error);
        if (!error.isEmpty())
            return done({}, row, error);
        // No row, no folder: nothing of another book is fetched.
        if (row.rows.isEmpty() || value.isNull())
            return done({}, row, ::msg::notInCatalogue(book.yearbookId));
        const QString bookdir = value.toString();
        if (!catalogue::isUsableName(bookdir))
            return done({}, row, ::msg::unusableCatalogueName(QStringLiteral("bookdir"), book.yearbookId, bookdir));
        // A catalogue that names the book's edition has its files in a folder of that edition, so a
        // reader's pages all come from the edition it opened; one without (older catalogues) in bookdir.
        const QString version = row.columns.indexOf(QStringLiteral("version")) >= 0
                                    ? row.rows[0].value(QStringLiteral("version")).toString()
                                    : QString();
        if (!version.isEmpty() && !catalogue::isVersionName(version))
            return done({}, row, ::msg::unusableCatalogueName(QStringLiteral("version"), book.yearbookId, version));
        if (std::optional<int> first; !catalogue::firstPageOf(row, first))
            return done({}, row,
                        ::msg::unusableCatalogueName(QStringLiteral("firstpage"), book.yearbookId,
                                                   row.rows[0].value(QStringLiteral("firstpage")).toString()));
        const QString folder = catalogue::bookFolder(bookdir, version);
        if (!catalogue::addressBelow(book.serverUrl, folder).isValid())
            return done({}, row, ::msg::unusableCatalogueName(QStringLiteral("bookdir"), book.yearbookId, bookdir));
        done(book.serverUrl + folder, row, QString());
    });
}

// The edition a yearbook's row names; empty for a catalogue without editions.
QString versionOf(const CatalogueAnswer &row)
{
    return row.columns.indexOf(QStringLiteral("version")) >= 0 && !row.rows.isEmpty()
               ? row.rows[0].value(QStringLiteral("version")).toString()
               : QString();
}

// Where the reader's place in an online book is kept: the catalogue's identity of the book and the
// edition read, so another catalogue's yearbook of the same number, or a new edition, starts afresh.
QString placeKeyOf(const OnlineBook &book, const QString &version)
{
    if (!book.catalogue)
        return QString();
    return book.catalogue->identity() + QLatin1Char('\n') + QString::number(book.yearbookId) + QLatin1Char('\n') +
           version;
}

// The full-size package lies beside the book's other files, in the same folder of the same
// edition; its pages are fetched one by one. Null when the folder makes no address for it.
FullPageFetch *fullSizeFetch(const OnlineBook &book, const QString &bookUrl, int pages, PageSource *parent)
{
    const QUrl url =
        catalogue::addressBelow(book.serverUrl, bookUrl.mid(book.serverUrl.size()) + QLatin1String(FullSizePackage));
    if (!url.isValid() || pages <= 0)
        return nullptr;
    const QString kept = book.cacheFolder.isEmpty() ? QString() : book.cacheFolder + QStringLiteral("/fullpages");
    auto *fetch = new FullPageFetch(book.pageNetwork, url, pages, book.limits, kept, book.fullPageCacheBytes, parent);
    QObject::connect(fetch, &FullPageFetch::progress, parent, &PageSource::fullPageProgress);
    return fetch;
}

void fetchFullPage(FullPageFetch &fetch, int index, CancelToken token, PageSource::PageDone done)
{
    fetch.fetch(index, std::move(token), [done = std::move(done)](const FullPageAnswer &full) {
        PageAnswer a;
        a.bytes = full.bytes;
        if (full.bytes.isEmpty()) {
            a.problem = PageAnswer::Problem::Unreadable;
            a.reason = full.problem;
        }
        done(a);
    });
}

void answerLater(QObject *context, CancelToken token, std::function<void()> f)
{
    QMetaObject::invokeMethod(
        context,
        [token, f = std::move(f)] {
            if (!token.cancelled())
                f();
        },
        Qt::QueuedConnection);
}

} // namespace

// ---------------------------------------------------------------------------------------------

DownloadedPackageSource::DownloadedPackageSource(OnlineBook book, QObject *parent)
    : PageSource(parent), m_book(std::move(book)), m_http(new PackageHttp(m_book.packageNetwork, this))
{
    m_http->setLimits(m_book.limits);
    connect(m_http, &PackageHttp::progress, this, &PageSource::packageProgress);
}

DownloadedPackageSource::~DownloadedPackageSource() = default;

void DownloadedPackageSource::open(CancelToken token, Opened done)
{
    lookUpYearbook(
        m_book, token, [this, token, done](const QString &bookUrl, const CatalogueAnswer &row, const QString &problem) {
            if (!problem.isEmpty())
                return done({}, problem, {});
            m_bookUrl = bookUrl;
            m_placeKey = placeKeyOf(m_book, versionOf(row));
            const QString folder = bookUrl.mid(m_book.serverUrl.size());
            const QUrl url = catalogue::addressBelow(m_book.serverUrl, folder + QLatin1String(SpreadPackageWide));
            download(url, token, done);
        });
}

void DownloadedPackageSource::download(const QUrl &url, CancelToken token, Opened done)
{
    auto accept = [maxPages = m_book.maxPages](const QString &path) { return packageProblem(path, maxPages); };
    if (!m_book.cacheFolder.isEmpty() && m_book.packageCacheBytes > 0) {
        // Kept between starts: asked for again only when the server has a newer one, and a
        // download cut off goes on where it stopped.
        m_cache =
            std::make_unique<PackageCache>(m_book.cacheFolder + QStringLiteral("/packages"), m_book.packageCacheBytes);
        if (QString why; m_cache->ready(&why)) {
            m_cache->start(*m_http, url, accept, token, [this, url, token, done](const PackageCache::Fetched &got) {
                emit packageEnded(got.outcome.ok);
                if (!got.outcome.ok)
                    return done({}, ::msg::cantDownloadYearbookFrom(shownAddress(url), got.outcome.error), {});
                m_claim = got.claim;
                readDownloaded(got.path, token, done);
            });
            return;
        }
    }
    if (m_book.tempDir.isEmpty())
        return answerLater(this, token,
                           [done, why = m_book.tempDirProblem] { done({}, ::msg::cantDownloadYearbook(why), {}); });
    // One name per yearbook, so viewers of two yearbooks never replace each other's book.
    const QString path = m_book.tempDir + QLatin1Char('/') +
                         QFileInfo(QLatin1String(SpreadPackageWide)).completeBaseName() +
                         QStringLiteral("-%1.yb").arg(m_book.yearbookId);
    m_http->start(url, path, accept, token, [this, url, path, token, done](const HttpOutcome &outcome) {
        emit packageEnded(outcome.ok);
        if (!outcome.ok)
            return done({}, ::msg::cantDownloadYearbookFrom(shownAddress(url), outcome.error), {});
        readDownloaded(path, token, done);
    });
}

void DownloadedPackageSource::readDownloaded(const QString &path, CancelToken token, Opened done)
{
    m_local =
        std::make_unique<LocalPackageSource>(path, path, m_book.pageFile, m_book.pageFileProblem, m_book.maxPages);
    m_local->setMaxPixels(m_maxPixels);
    m_local->setMaxPageBytes(m_maxPageBytes);
    m_local->setKeepsPlace(false);
    m_local->open(token, [this, done](const BookFacts &facts, const QString &problem, const QStringList &said) {
        BookFacts online = facts;
        online.bookUrl = m_bookUrl;
        online.placeKey = m_placeKey;
        // The package downloaded is the screen-sized one: full-size pages come from the server's.
        delete m_full;
        m_full = fullSizeFetch(m_book, m_bookUrl, facts.pageCount, this);
        done(online, problem, said);
    });
}

void DownloadedPackageSource::fullPage(int index, CancelToken token, PageDone done)
{
    if (!m_full)
        return PageSource::fullPage(index, token, std::move(done));
    fetchFullPage(*m_full, index, std::move(token), std::move(done));
}

void DownloadedPackageSource::page(int index, CancelToken token, PageDone done)
{
    m_local->page(index, token, std::move(done));
}

PageAnswer DownloadedPackageSource::pageNow(int index, bool fullSize)
{
    return m_local ? m_local->pageNow(index, fullSize) : PageSource::pageNow(index, fullSize);
}

PageCache::Loader DownloadedPackageSource::decoderAhead(int index, QSize size) const
{
    return m_local ? m_local->decoderAhead(index, size) : PageCache::Loader();
}

PageCache::Loader DownloadedPackageSource::decoderOf(const QByteArray &bytes, int index, QSize size) const
{
    return m_local->decoderOf(bytes, index, size);
}

std::function<std::optional<QByteArray>(int index)> DownloadedPackageSource::reader() const
{
    return m_local ? m_local->reader() : nullptr;
}

// ---------------------------------------------------------------------------------------------

WebPageSource::WebPageSource(OnlineBook book, QObject *parent)
    : PageSource(parent), m_book(std::move(book)), m_http(new PageHttp(m_book.pageNetwork, this))
{
    m_http->setLimits(m_book.limits);
    connect(m_http, &PageHttp::workBegin, this, &PageSource::pageStarted);
    connect(m_http, &PageHttp::work, this, &PageSource::pageProgress);
    if (m_book.fetchAhead) {
        m_ahead = new PageFetchAhead(m_book.pageNetwork, this);
        m_ahead->setLimits(m_book.limits);
    }
}

WebPageSource::~WebPageSource()
{
    if (m_ahead)
        m_ahead->keepOnly({});
}

void WebPageSource::open(CancelToken token, Opened done)
{
    lookUpYearbook(
        m_book, token, [this, token, done](const QString &bookUrl, const CatalogueAnswer &row, const QString &problem) {
            if (!problem.isEmpty())
                return done({}, problem, {});
            m_bookUrl = bookUrl;
            m_version = versionOf(row);
            m_edition = !m_version.isEmpty();
            catalogue::firstPageOf(row, m_firstPage); // checked by the lookup
            // The book is as long as the pages the catalogue lists, however many it claims.
            QString error;
            bool counted = false;
            const int claimed =
                field(row, 0, QStringLiteral("pagecounts"), &error).toString().trimmed().toInt(&counted);
            if (!error.isEmpty())
                return done({}, error, {});
            if (!counted || claimed <= 0)
                return done({}, ::msg::notInCatalogue(m_book.yearbookId), {});
            m_book.catalogue->ask(
                catalogue::pageCountQuery(m_book.yearbookId), token,
                [this, token, done, claimed](const CatalogueAnswer &count) {
                    if (!count.error.isEmpty())
                        return done({}, count.error, {});
                    QString error;
                    const int rows = field(count, 0, QStringLiteral("n"), &error).toInt();
                    if (!error.isEmpty())
                        return done({}, error, {});
                    const int pages = qMax(0, qMin(claimed, rows));
                    QStringList notes;
                    if (claimed != pages)
                        notes << ::msg::catalogueCountBeyondRows(m_book.yearbookId, claimed, rows, pages);
                    if (pages > m_book.maxPages)
                        return done({}, ::msg::tooManyPages(m_book.yearbookId, qMin(claimed, rows), m_book.maxPages),
                                    notes);
                    m_book.catalogue->ask(catalogue::pagesQuery(m_book.yearbookId), token,
                                          [this, done, pages, notes](const CatalogueAnswer &list) {
                                              if (!list.error.isEmpty())
                                                  return done({}, list.error, notes);
                                              QString error;
                                              m_pictures.clear();
                                              // A page past the rows listed takes the last row's picture, as a cursor
                                              // moved past the end stays on the last row.
                                              for (int i = 0; i < pages && error.isEmpty(); ++i) {
                                                  const QVariant pic = field(list, qMin(i, int(list.rows.size()) - 1),
                                                                             QStringLiteral("pic"), &error);
                                                  m_pictures << (pic.isNull() ? QString() : pic.toString());
                                              }
                                              if (!error.isEmpty())
                                                  return done({}, error, notes);
                                              BookFacts facts;
                                              facts.pageCount = pages;
                                              // Numbered as printed when the catalogue says how; else from 0.
                                              facts.firstPageNumber = m_firstPage.value_or(0);
                                              facts.placeKey = placeKeyOf(m_book, m_version);
                                              facts.bookUrl = m_bookUrl;
                                              facts.cacheKey = m_bookUrl;
                                              facts.notes = notes;
                                              delete m_full;
                                              m_full = fullSizeFetch(m_book, m_bookUrl, pages, this);
                                              done(facts, QString(), {});
                                          });
                });
        });
}

QUrl WebPageSource::addressOf(int index, QString *problem) const
{
    const QString pic = m_pictures.value(index);
    const QString relative = m_bookUrl.mid(m_book.serverUrl.size()) + pathSegment(pic) + QStringLiteral("S.jpg");
    const QUrl url = catalogue::isUsableName(pic) ? catalogue::addressBelow(m_book.serverUrl, relative) : QUrl();
    if (!url.isValid())
        *problem = ::msg::unusableCatalogueName(QStringLiteral("pic"), m_book.yearbookId, pic);
    return url;
}

std::optional<QUrl> WebPageSource::pageAddress(int index) const
{
    QString problem;
    const QUrl url = addressOf(index, &problem);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

void WebPageSource::answer(CancelToken token, PageDone done, PageAnswer answer)
{
    answerLater(this, token, [done, answer] { done(answer); });
}

void WebPageSource::page(int index, CancelToken token, PageDone done)
{
    // Every page the reader turns to is asked of the server (its disk cache answers while the
    // server says the page is fresh); the pages kept are for the page actions.
    if (index < 0 || index >= m_pictures.size()) {
        PageAnswer a;
        a.problem = PageAnswer::Problem::NotInBook;
        return answer(token, done, a);
    }
    QString problem;
    const QUrl url = addressOf(index, &problem);
    if (!url.isValid()) {
        PageAnswer a;
        a.problem = PageAnswer::Problem::Message;
        a.reason = problem;
        return answer(token, done, a);
    }
    if (m_ahead && m_ahead->running(index, url)) {
        // Fetched ahead, not yet whole: the reader waits for it now, so its progress shows.
        const auto [received, declared] = m_ahead->progressOf(index);
        emit aheadProgress(received, declared);
        const auto shown = std::make_shared<QMetaObject::Connection>(
            connect(m_ahead, &PageFetchAhead::progress, this, [this, index](int key) {
                if (key == index)
                    emit aheadProgress(m_ahead->progressOf(key).first, m_ahead->progressOf(key).second);
            }));
        m_ahead->whenEnded(index, token, [this, index, url, token, done, shown] {
            disconnect(*shown);
            if (std::optional<QByteArray> bytes = m_ahead->take(index, url)) {
                keep(index, *bytes);
                emit aheadTaken();
                PageAnswer a;
                a.bytes = *bytes;
                return done(a);
            }
            download(index, url, token, done); // fetched again, the usual way
        });
        return;
    }
    if (m_ahead) {
        if (std::optional<QByteArray> bytes = m_ahead->take(index, url)) {
            keep(index, *bytes);
            PageAnswer a;
            a.bytes = *bytes;
            emit aheadTaken();
            return answer(token, done, a);
        }
    }
    download(index, url, token, done);
}

PageAnswer WebPageSource::pageNow(int index, bool)
{
    PageAnswer a;
    for (const auto &[kept, bytes] : m_kept)
        if (kept == index)
            a.bytes = bytes;
    if (a.bytes.isEmpty())
        a.problem = PageAnswer::Problem::NotAtHand;
    return a;
}

void WebPageSource::fullPage(int index, CancelToken token, PageDone done)
{
    if (!m_full)
        return PageSource::fullPage(index, token, std::move(done));
    fetchFullPage(*m_full, index, std::move(token), std::move(done));
}

void WebPageSource::download(int index, const QUrl &url, CancelToken token, PageDone done)
{
    m_http->start(url, token, [this, index, url, done](const HttpOutcome &outcome, const QByteArray &body) {
        emit pageEnded(outcome.ok);
        PageAnswer a;
        if (!outcome.ok && m_edition && (outcome.status == 404 || outcome.status == 410)) {
            // The edition this reader opened is gone from the server: a newer one took its place.
            a.problem = PageAnswer::Problem::NewEdition;
            return done(a);
        }
        if (!outcome.ok) {
            a.problem = PageAnswer::Problem::Download;
            a.address = shownAddress(url);
            a.reason = outcome.error;
            return done(a);
        }
        keep(index, body);
        a.bytes = body;
        done(a);
    });
}

void WebPageSource::keep(int index, const QByteArray &bytes)
{
    std::erase_if(m_kept, [index](const auto &kept) { return kept.first == index; });
    m_kept.emplace_back(index, bytes);
    if (m_kept.size() > static_cast<size_t>(KeptPages))
        m_kept.erase(m_kept.begin());
}

void WebPageSource::fetchAhead(const QList<int> &indexes)
{
    if (!m_ahead)
        return;
    QList<int> next;
    for (const int i : indexes)
        if (i < m_pictures.size() && (next.size() < 2))
            next << i;
    m_ahead->keepOnly(next);
    for (const int i : next)
        // A catalogue row that can't make an address is reported when the reader reaches it.
        if (const std::optional<QUrl> url = pageAddress(i))
            m_ahead->start(i, *url);
}

// ---------------------------------------------------------------------------------------------

PageStreamSource::PageStreamSource(const QByteArray *stream, QObject *parent) : PageSource(parent), m_stream(stream) {}

void PageStreamSource::open(CancelToken token, Opened done)
{
    if (!token.cancelled())
        done({}, QString(), {});
}

void PageStreamSource::page(int, CancelToken token, PageDone done)
{
    answerLater(this, token, [done, bytes = *m_stream] {
        PageAnswer a;
        a.bytes = bytes;
        done(a);
    });
}

PageAnswer PageStreamSource::pageNow(int, bool)
{
    PageAnswer a;
    a.bytes = *m_stream;
    return a;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<PageSource> makePageSource(int pageSource, const QString &packagePath, const QString &zoomPackagePath,
                                           const OnlineBook &online, const QByteArray *stream)
{
    std::unique_ptr<PageSource> source;
    switch (sourceKindOf(pageSource)) {
    case SourceKind::DownloadedPackage: source = std::make_unique<DownloadedPackageSource>(online); break;
    case SourceKind::WebPages: source = std::make_unique<WebPageSource>(online); break;
    case SourceKind::PageStream: source = std::make_unique<PageStreamSource>(stream); break;
    case SourceKind::LocalPackage:
        source = std::make_unique<LocalPackageSource>(packagePath, zoomPackagePath, online.pageFile,
                                                      online.pageFileProblem, online.maxPages);
        break;
    }
    source->setMaxPageBytes(online.limits.maxPageBytes);
    return source;
}

} // namespace yb
