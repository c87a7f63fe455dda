#pragma once

#include "core/Problem.h"
#include "online/HttpClients.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The table of pages of a package on a server, read from its first bytes: where each page's
// bytes lie in the file, and the version of the file (its validator) they lie there in.
struct PackageDirectory
{
    QByteArray validator; // a strong ETag, else Last-Modified: the file these places are of
    qint64 fileSize = 0;
    std::vector<qint64> offsets, sizes;
};

// Reads a package's header and table out of `head` (the file's first bytes) for a file of
// `fileSize` bytes that must hold `pageCount` pages. Everything is checked before it is used: the
// signature, the count against the book's, every page inside the file and the pages adding up to
// the file exactly. The problem, when the bytes are not such a package.
yb::Report readPackageDirectory(const QByteArray &head, qint64 fileSize, int pageCount, PackageDirectory *directory);

// One full-size page, or why there is none.
struct FullPageAnswer
{
    QByteArray bytes;
    QString problem; // why there are none, in the reader's words
    bool fromCache = false;
};

// Full-size pages of a book published as single pages, fetched out of its full-size package on the
// server by range requests: the package's table first (once, a bounded request), then only the
// bytes of the page asked for, each under the table's validator, so a package republished meanwhile
// is never mixed with the one the table was read from (the table is read again, once). Pages
// fetched are kept in a private folder within a byte bound, named by the package's address, its
// version and the page, so they are fetched once. Answers come later, from the event loop; none
// after its token is cancelled or this object has gone.
class FullPageFetch : public QObject
{
    Q_OBJECT
public:
    // cacheFolder empty or cacheBytes 0: nothing is kept on disk.
    FullPageFetch(QNetworkAccessManager *network, QUrl packageUrl, int pageCount, const TransferLimits &limits,
                  QString cacheFolder, qint64 cacheBytes, QObject *parent = nullptr);
    ~FullPageFetch() override;

    using Done = std::function<void(const FullPageAnswer &)>;
    void fetch(int index, yb::CancelToken token, Done done);

    const QUrl &packageUrl() const { return m_url; }
    // The directory read, when one was (for tests and the cache's names).
    const std::optional<PackageDirectory> &directory() const { return m_directory; }
    QString cacheFolder() const { return m_cacheFolder; }

    // The most pages whose table is asked for in one request (5 bytes each).
    static constexpr int MaxDirectoryPages = 10'000'000;
    // A page's bytes fetched again when the package changed on the server meanwhile: at most so often.
    static constexpr int MaxRereads = 1;

signals:
    // How much of the page under way has arrived, and its size.
    void progress(qint64 received, qint64 total);

private:
    struct Request;
    void readDirectory(const std::shared_ptr<Request> &request);
    // The table arrived (or failed): the pages waiting for it go on.
    void directoryRead(const FullPageAnswer &failed);
    void fetchPage(const std::shared_ptr<Request> &request);
    void answer(const std::shared_ptr<Request> &request, FullPageAnswer answer);
    QString cachePath(int index, const QByteArray &validator) const;
    std::optional<QByteArray> cached(int index) const;
    // Keeps a page fetched under the validator given (the table may have been read anew meanwhile).
    void keep(int index, const QByteArray &validator, const QByteArray &bytes) const;

    QUrl m_url;
    int m_pageCount;
    TransferLimits m_limits;
    QString m_cacheFolder;
    qint64 m_cacheBytes;
    PageHttp *m_http;
    std::optional<PackageDirectory> m_directory;
    QString m_unusable;                              // why the server's package can't give pages, once it said so
    std::vector<std::shared_ptr<Request>> m_waiting; // for the table on its way
    yb::CancelToken m_directoryToken;                // the table's read, shared by the pages waiting
};
