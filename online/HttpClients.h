#pragma once

#include "core/CancelToken.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

struct HttpOutcome
{
    bool ok = false;
    bool cancelled = false; // ended by its token (the viewer is closing)
    int status = 0;         // the HTTP status of the last answer, 0 when none came
    QString error;          // why it failed, for the user
    // Package downloads: the answer's validators, for the next conditional request.
    QByteArray etag, lastModified;
    // The part file was kept after a cut-off 2xx answer, resumable under this validator.
    QByteArray partValidator;
    // Page transfers of a part of a file: the answer's Content-Range.
    QByteArray contentRange;
};

// A part of a file asked for by a page transfer: bytes first to last (inclusive), with If-Range
// when a validator is given, so a changed file is never answered with a part of its new version.
struct ByteRange
{
    qint64 first = 0, last = 0;
    QByteArray ifRange;
};

// What a package download may reuse: the complete earlier download at targetPath (asked for with
// If-None-Match / If-Modified-Since), and a part file left by a download cut off midway (resumed
// with Range, validated with If-Range). An empty partPath means a part file of this process only.
struct PackageRequest
{
    QString targetPath;
    QString partPath;
    QByteArray etag, lastModified;
    QByteArray partValidator;
    // Told what a transfer ended by its token kept (the part's validator, for the next resume); it
    // runs inside cancel() or the transfer's destruction, so it captures only what it owns.
    std::function<void(const HttpOutcome &)> whenCancelled;
};

using PackageDone = std::function<void(const HttpOutcome &)>;
using PageDone = std::function<void(const HttpOutcome &, const QByteArray &body)>;

// What a transfer holds received but not yet read; the server waits (TCP) beyond it.
constexpr qint64 ReadBufferBytes = 1LL << 20;

// Bounds on what a server may make the viewer do; an installation may change them.
struct TransferLimits
{
    qint64 maxPageBytes = 64LL * 1024 * 1024; // one page picture
    qint64 maxPackageBytes = 2147483647;      // what the package format can hold
    int stallTimeoutMs = 20000;               // no byte for this long ends a transfer
    int pageDeadlineMs = 120 * 1000;          // a whole page, however steadily it trickles
    int packageDeadlineMs = 60 * 60 * 1000;   // a whole package
    // Certificates of a publisher's own authority, trusted besides the system's ([server] caFile).
    QList<QSslCertificate> extraAuthorities;
};

// A trust file (PEM) of a publisher's own authorities, read whole: a regular file, opened without
// blocking, of at most MaxTrustFileBytes. Empty, and why, when it can't be used.
constexpr qint64 MaxTrustFileBytes = 4LL << 20; // a system's whole bundle is a few hundred KiB
QList<QSslCertificate> readAuthorities(const QString &path, QString *why);

// A redirect is followed only to http or https, and never from https down to http.
bool isAcceptableRedirect(const QUrl &from, const QUrl &to);

// A validator the server sent that may go back to it in a request header: printable, short.
QByteArray usableValidator(const QByteArray &value);
// The validator a part file can be resumed under with If-Range: a strong ETag, else Last-Modified.
QByteArray rangeValidator(const QByteArray &etag, const QByteArray &lastModified);
// A byte count as the messages give it ("12.5 MiB").
QString mebibytes(qint64 bytes);
// The first byte of a "bytes first-last/total" Content-Range, and its total (-1 when "*"); false
// when the header is not of that form.
bool parseContentRange(const QByteArray &header, qint64 *first, qint64 *total);

// The SHA-256 of a Repr-Digest header (RFC 9530: "sha-256=:base64:"), 32 bytes; empty when it names none.
QByteArray reprDigestSha256(const QByteArray &header);
// The SHA-256 of a file's bytes; empty when it can't be read.
QByteArray sha256Of(const QString &path);

// The package transfer (NMHTTP1): a GET whose body goes to a file block by block, never whole in
// memory, while the window keeps handling its events. The body is written into a private part file
// beside the target (created anew, never through a link, mode 0600) and renamed over the target
// only when complete and accepted, so a failed download never replaces a good earlier one. Follows
// up to five 301, 302, 303, 307 and 308 redirects to http or https addresses.
// start() answers through done, once, from this object's event loop; never after its token is
// cancelled or this object is gone. Cancelling aborts the transfer and keeps a resumable part file
// as an ended transfer would.
class PackageHttp : public QObject
{
    Q_OBJECT
public:
    explicit PackageHttp(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~PackageHttp() override;

    // accept() checks the finished file; it returns an empty string or why the file is unusable.
    void start(const QUrl &url, const PackageRequest &request, std::function<QString(const QString &path)> accept,
               yb::CancelToken token, PackageDone done);
    void start(const QUrl &url, const QString &targetPath, std::function<QString(const QString &path)> accept,
               yb::CancelToken token, PackageDone done);

    qint64 received() const { return m_received; }
    qint64 declaredTotal() const { return m_declared; }
    void setLimits(const TransferLimits &limits) { m_limits = limits; }

    static constexpr int MaxRedirects = 5;
    static constexpr qint64 BlockSize = 65536;

signals:
    void packetReceived(); // after each block of at most 64 KiB
    void succeeded();      // a 2xx answer arrived whole and was accepted
    void failed();         // any other answer
    // What has arrived, and what the server said it would send (0 while unknown).
    void progress(qint64 received, qint64 total);

private:
    struct Run;
    void round(Run *run);
    void settle(Run *run);
    void endRound(Run *run);
    void finish(Run *run, bool keepPart);
    void drop(Run *run);
    QNetworkAccessManager *m_network;
    std::vector<Run *> m_runs; // children of this object
    TransferLimits m_limits;
    qint64 m_received = 0;
    qint64 m_declared = 0;
};

// The page transfer (IdHTTP1): a GET into a memory stream. Reports one begin (the declared length,
// 0 when unknown), progress after each block, and one end, also when the transfer fails. No
// redirects; the body is bounded by the page limit and the transfer by its deadline. start() answers
// as PackageHttp's does; a transfer ended by its token reports nothing, not even workEnd.
class PageHttp : public QObject
{
    Q_OBJECT
public:
    explicit PageHttp(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~PageHttp() override;

    // done gets the body when the page arrived whole, nothing otherwise.
    void start(const QUrl &url, yb::CancelToken token, PageDone done);
    // The same for a part of a file: only a 206 answer is read (any other 2xx, such as the whole
    // file sent because it changed, ends the transfer at its header, with its status and validators);
    // ranged answers neither come from nor go to the disk cache.
    void start(const QUrl &url, const ByteRange &range, yb::CancelToken token, PageDone done);
    void setLimits(const TransferLimits &limits) { m_limits = limits; }

    // A page's request: the page headers below, the limits' TLS and stall settings.
    static QNetworkRequest requestFor(const QUrl &url, const TransferLimits &limits);

    static constexpr const char *Accept = "text/html, */*";
    static constexpr const char *UserAgent = "Mozilla/3.0 (compatible; Indy Library)";

signals:
    void workBegin(qint64 workCountMax);
    void work(qint64 workCount);
    void workEnd();
    // What has arrived, and what the server said it would send (0 while unknown).
    void progress(qint64 received, qint64 total);

private:
    struct Run;
    void startRequest(const QNetworkRequest &request, bool ranged, yb::CancelToken token, PageDone done);
    void settle(Run *run, const QString &stopReason, bool timedOut);
    void drop(Run *run);
    QNetworkAccessManager *m_network;
    std::vector<Run *> m_runs; // children of this object
    TransferLimits m_limits;
};

// Pages fetched in the background, as the page transfer fetches them (same request, same limits),
// for the spread the reader is expected to turn to next. Nothing is reported: a page whose fetch
// fails here is fetched again, the usual way, when the reader reaches it. Each fetch is keyed by
// the page index and its address; replies go with the fetch, so no handler outlives it.
class PageFetchAhead : public QObject
{
    Q_OBJECT
public:
    explicit PageFetchAhead(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~PageFetchAhead() override;

    void setLimits(const TransferLimits &limits) { m_limits = limits; }
    // Starts fetching url for key, unless that fetch is under way or done.
    void start(int key, const QUrl &url);
    // Ends and forgets every fetch but those of the keys given.
    void keepOnly(const QList<int> &keys);
    bool running(int key, const QUrl &url) const;
    // Whether any fetch is under way or waiting its turn.
    bool busy() const;
    // The bytes of a fetch that arrived whole with a 2xx status; the fetch is forgotten.
    std::optional<QByteArray> take(int key, const QUrl &url);
    // The bytes of a fetch that arrived whole (null while it runs or when it failed), and its address.
    const QByteArray *bytesOf(int key) const;
    QUrl urlOf(int key) const;
    // Calls done, from the event loop, once the fetch of key has ended (or is ended, or none runs);
    // never after token is cancelled or this object is gone.
    void whenEnded(int key, yb::CancelToken token, std::function<void()> done);
    // How much of key's fetch has arrived, and how much the server said it would send (0: unknown).
    std::pair<qint64, qint64> progressOf(int key) const;

signals:
    void progress(int key);
    void ended(int key);

private:
    struct Fetch
    {
        QUrl url;
        QPointer<QNetworkReply> reply;
        QByteArray body;
        qint64 declared = 0;
        bool done = false;
        bool ok = false;
    };
    void finish(int key, bool ok);
    void launch(int key);
    void launchNext();
    Fetch *fetchOf(int key, const QNetworkReply *reply);
    QNetworkAccessManager *m_network;
    TransferLimits m_limits;
    std::map<int, Fetch> m_fetches;
    struct Waiter
    {
        int key;
        yb::CancelToken token;
        std::size_t cancelId;
        std::function<void()> done;
    };
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    void answer(const std::shared_ptr<Waiter> &waiter);
    bool m_trimming = false; // inside keepOnly: nothing new starts until it is done
};
