#pragma once

#include "book/LocalPackageSource.h"
#include "book/PageSource.h"
#include "online/HttpClients.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class CatalogueQuery;
class FullPageFetch;
class PackageCache;
class QLockFile;
class QNetworkAccessManager;

namespace yb {

// What the online sources need to find a yearbook and fetch it.
struct OnlineBook
{
    int yearbookId = 0;
    QString serverUrl;
    CatalogueQuery *catalogue = nullptr; // the window's, which outlives every book
    QNetworkAccessManager *packageNetwork = nullptr, *pageNetwork = nullptr;
    TransferLimits limits;
    int maxPages = 0;
    // Where a downloaded package is kept between starts (empty, or 0 bytes: not kept), else put.
    QString cacheFolder;
    qint64 packageCacheBytes = 0;
    // How much of it full-size pages fetched out of a book's full-size package may fill (0: none kept).
    qint64 fullPageCacheBytes = 0;
    QString tempDir, tempDirProblem;
    // For the package once downloaded, read like a local one.
    QString pageFile, pageFileProblem;
    bool fetchAhead = false;
};

// A package downloaded first (kept in the cache, or put in the temporary folder), then read as a
// package on disk.
class DownloadedPackageSource : public PageSource
{
    Q_OBJECT
public:
    explicit DownloadedPackageSource(OnlineBook book, QObject *parent = nullptr);
    ~DownloadedPackageSource() override;

    void open(CancelToken token, Opened done) override;
    void page(int index, CancelToken token, PageDone done) override;
    PageAnswer pageNow(int index, bool fullSize) override;
    PageCache::Loader decoderAhead(int index, QSize size) const override;
    PageCache::Loader decoderOf(const QByteArray &bytes, int index, QSize size) const override;
    std::function<std::optional<QByteArray>(int index)> reader() const override;
    // Out of the full-size package published beside the one downloaded.
    void fullPage(int index, CancelToken token, PageDone done) override;
    bool fetchesFullPages() const override { return m_full != nullptr; }
    SourceKind kind() const override { return SourceKind::DownloadedPackage; }

private:
    void download(const QUrl &url, CancelToken token, Opened done);
    void readDownloaded(const QString &path, CancelToken token, Opened done);

    OnlineBook m_book;
    QString m_bookUrl;
    PackageHttp *m_http;
    std::unique_ptr<PackageCache> m_cache;
    std::shared_ptr<QLockFile> m_claim; // the kept package being read: no other viewer removes it
    std::unique_ptr<LocalPackageSource> m_local;
    QString m_placeKey;
    FullPageFetch *m_full = nullptr; // once the book is open
};

// Single pages fetched from the web server, their names from the catalogue; the pages of the
// spread the reader is expected to turn to next are fetched ahead, and the last few pages are kept.
class WebPageSource : public PageSource
{
    Q_OBJECT
public:
    explicit WebPageSource(OnlineBook book, QObject *parent = nullptr);
    ~WebPageSource() override;

    void open(CancelToken token, Opened done) override;
    void page(int index, CancelToken token, PageDone done) override;
    void fetchAhead(const QList<int> &indexes) override;
    PageAnswer pageNow(int index, bool fullSize) override;
    bool transfersPages() const override { return true; }
    SourceKind kind() const override { return SourceKind::WebPages; }
    std::optional<QUrl> pageAddress(int index) const override;
    // Out of the full-size package published beside the pages.
    void fullPage(int index, CancelToken token, PageDone done) override;
    bool fetchesFullPages() const override { return m_full != nullptr; }

    // Pages kept for the page actions and turns back: at most this many.
    static constexpr int KeptPages = 8;

private:
    // The page's address, or the message why the catalogue's name for it can't be one.
    QUrl addressOf(int index, QString *problem) const;
    void download(int index, const QUrl &url, CancelToken token, PageDone done);
    void keep(int index, const QByteArray &bytes);
    void answer(CancelToken token, PageDone done, PageAnswer answer);

    OnlineBook m_book;
    QString m_bookUrl;
    QStringList m_pictures; // the catalogue's picture name of each page, in page order
    QString m_version;      // the edition the catalogue named, empty for a catalogue without editions
    bool m_edition = false; // the catalogue named the book's edition: its pages lie in a folder of it
    std::optional<int> m_firstPage; // the first page's number the catalogue gives
    PageHttp *m_http;
    PageFetchAhead *m_ahead = nullptr;
    FullPageFetch *m_full = nullptr;                // once the book is open
    std::vector<std::pair<int, QByteArray>> m_kept; // most recent last
};

// The one page held in memory (the page stream), drawn for whichever page is asked.
class PageStreamSource : public PageSource
{
    Q_OBJECT
public:
    explicit PageStreamSource(const QByteArray *stream, QObject *parent = nullptr);
    void open(CancelToken token, Opened done) override;
    void page(int index, CancelToken token, PageDone done) override;
    PageAnswer pageNow(int index, bool fullSize) override;
    SourceKind kind() const override { return SourceKind::PageStream; }

private:
    const QByteArray *m_stream;
};

// The one place that decides, from the page source setting, where a book's pages come from.
std::unique_ptr<PageSource> makePageSource(int pageSource, const QString &packagePath, const QString &zoomPackagePath,
                                           const OnlineBook &online, const QByteArray *stream);

} // namespace yb
