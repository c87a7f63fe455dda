/*
 * Hands out single pages of a package that stays on the server, using two kinds of range request:
 * one for the header and table, then one per page. fetch() sends a request to fetchPage() when the
 * table is known; otherwise it waits in m_waiting until directoryRead() releases the whole list.
 * m_directory holds the table and the version it belongs to, and is dropped when an answer shows
 * that version is gone. m_unusable, once set, answers later requests without asking the server.
 * Results go through answer(), which queues them, so a caller is not called back from inside
 * fetch().
 */
#include "online/FullPageFetch.h"

#include "core/PageFile.h"
#include "core/Platform.h"
#include "core/ProblemText.h"
#include "core/RawFile.h"
#include "package/PackageFormat.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

yb::Report report(yb::Problem code, std::vector<std::string> args = {})
{
    return yb::Report{code, std::move(args)};
}

// Both are answers about the package itself, so callers act on them differently from a passing
// network failure.
bool isGone(int status)
{
    return status == 404 || status == 410;
}

} // namespace

yb::Report readPackageDirectory(const QByteArray &head, qint64 fileSize, int pageCount, PackageDirectory *directory)
{
    using yb::Problem;
    const auto *bytes = reinterpret_cast<const unsigned char *>(head.constData());
    // The length is tested first, so the signature bytes are not read from a shorter buffer.
    if (head.size() < yb::HeaderSize || bytes[0] != 'y' || bytes[1] != 'b' || fileSize < yb::HeaderSize)
        return report(Problem::FullSizeNotPackage);
    // Held as the reader holds it: a count of 2^31 or more reads negative and is refused.
    const qint64 count = yb::readI32(bytes + yb::CountOffset);
    if (count != pageCount)
        return report(Problem::FullSizeOtherBook, {std::to_string(count), std::to_string(pageCount)});
    // With 5-byte entries, 200 pages put the first page 1000 bytes after the end of the header.
    const qint64 dataStart = yb::HeaderSize + yb::EntrySize * count;
    // From here on the whole table is known to lie in `head`, which keeps each read in the loop
    // within the buffer.
    if (head.size() < dataStart || dataStart > fileSize)
        return report(Problem::FullSizeNotPackage);
    // Filled aside and moved out at the end, so a refused package leaves *directory as it was.
    PackageDirectory d;
    d.fileSize = fileSize;
    d.offsets.reserve(std::size_t(count));
    d.sizes.reserve(std::size_t(count));
    qint64 at = dataStart;
    for (qint64 i = 0; i < count; ++i) {
        // The size is read one byte into the entry. Offsets aren't stored in the table as read
        // here: each follows from the sizes before it.
        const qint64 size = yb::readI32(bytes + yb::HeaderSize + yb::EntrySize * i + 1);
        // Sizes are below 2^31 and counts bounded, so the sum cannot overflow before it is caught.
        if (size < 0 || at + size > fileSize)
            return report(Problem::FullSizePageOutside, {std::to_string(i + 1)});
        // With dataStart 1000 and sizes 300, 0 and 50, the offsets are 1000, 1300 and 1300, and
        // the file must be 1350 bytes long.
        d.offsets.push_back(at);
        d.sizes.push_back(size);
        at += size;
    }
    // A package is exactly its table and its pages: anything after them is not one.
    if (at != fileSize)
        return report(Problem::FullSizeNotPackage);
    *directory = std::move(d);
    // An empty report means success; readDirectory() tests the result as a condition.
    return {};
}

// Held by shared pointer, since it passes from fetch() through the waiting list and the transfer
// callbacks. The reread count lives here, so its bound is for one page request, not for the
// object.
struct FullPageFetch::Request
{
    int index = 0;
    yb::CancelToken token;
    Done done;
    int rereads = 0;
};

FullPageFetch::FullPageFetch(QNetworkAccessManager *network, QUrl packageUrl, int pageCount,
                             const TransferLimits &limits, QString cacheFolder, qint64 cacheBytes, QObject *parent)
    : QObject(parent), m_url(std::move(packageUrl)), m_pageCount(pageCount), m_limits(limits), m_cacheBytes(cacheBytes),
      m_http(new PageHttp(network, this))
{
    m_http->setLimits(m_limits);
    // The table is read through the same PageHttp, so its bytes are reported by this signal too.
    connect(m_http, &PageHttp::progress, this, &FullPageFetch::progress);
    // Kept pages live in a folder of this user's alone; one that can't be had keeps nothing.
    if (!cacheFolder.isEmpty() && m_cacheBytes > 0 &&
        yb::ensurePrivateFolder(QFile::encodeName(cacheFolder).toStdString(), nullptr))
        m_cacheFolder = cacheFolder;
}

FullPageFetch::~FullPageFetch()
{
    // The table's read runs under this object's own token and is ended here. Page transfers run
    // under their callers' tokens and end with m_http, which is a child.
    m_directoryToken.cancel();
}

void FullPageFetch::answer(const std::shared_ptr<Request> &request, FullPageAnswer answer)
{
    // With this object as receiver, a queued answer is discarded if the object goes first. The
    // token is looked at on delivery, so a cancel made after queuing still counts.
    QMetaObject::invokeMethod(
        this,
        [request, answer = std::move(answer)] {
            if (!request->token.cancelled() && request->done)
                request->done(answer);
        },
        Qt::QueuedConnection);
}

void FullPageFetch::fetch(int index, yb::CancelToken token, Done done)
{
    auto request = std::make_shared<Request>();
    request->index = index;
    request->token = std::move(token);
    request->done = std::move(done);
    // Pages count from 0 here and from 1 in messages: index 5 of a 5-page book is refused as page
    // 6.
    if (index < 0 || index >= m_pageCount) {
        FullPageAnswer a;
        a.problem = yb::problemText(report(yb::Problem::FullSizePageOutside, {std::to_string(index + 1)}));
        return answer(request, a);
    }
    if (!m_unusable.isEmpty()) {
        FullPageAnswer a;
        a.problem = m_unusable;
        return answer(request, a);
    }
    if (m_directory)
        return fetchPage(request);
    readDirectory(request);
}

void FullPageFetch::readDirectory(const std::shared_ptr<Request> &request)
{
    // The first request in the list starts the read and later ones only join it, so pages asked
    // for together cost one table request.
    m_waiting.push_back(request);
    if (m_waiting.size() > 1)
        return; // the table is on its way already
    // The count sets the size of the request, so it is bounded before the range is worked out.
    // directoryRead() must still run, to empty the list.
    if (m_pageCount < 1 || m_pageCount > MaxDirectoryPages) {
        FullPageAnswer a;
        a.problem = yb::problemText(report(yb::Problem::FullSizeNotPackage));
        return directoryRead(a);
    }
    // Both ends of a byte range are included, hence the minus one.
    const qint64 last = yb::HeaderSize + yb::EntrySize * qint64(m_pageCount) - 1;
    // No If-Range here, as no version is known yet. The token is not the first page's own:
    // cancelling that page must not take the table from the others waiting.
    m_http->start(m_url, ByteRange{0, last, {}}, m_directoryToken,
                  [this, last](const HttpOutcome &outcome, const QByteArray &body) {
                      FullPageAnswer a;
                      qint64 first = -1, total = -1;
                      const QByteArray validator = rangeValidator(outcome.etag, outcome.lastModified);
                      PackageDirectory d;
                      // These statuses also leave outcome.ok false, so they are tested before it,
                      // or their own messages would be lost behind the general error.
                      if (isGone(outcome.status))
                          a.problem = yb::problemText(report(yb::Problem::FullSizeNotOnServer));
                      else if (outcome.status == 416) // not even the header's first byte
                          a.problem = yb::problemText(report(yb::Problem::FullSizeNotPackage));
                      else if (!outcome.ok)
                          a.problem = outcome.error;
                      else if (outcome.status != 206 || !parseContentRange(outcome.contentRange, &first, &total) ||
                               first != 0 || total < 0 || body.size() != qMin(last + 1, total))
                          a.problem = yb::problemText(report(yb::Problem::FullSizeNoParts));
                      else if (validator.isEmpty())
                          a.problem = yb::problemText(report(yb::Problem::FullSizeNoVersion));
                      else if (const yb::Report r = readPackageDirectory(body, total, m_pageCount, &d))
                          a.problem = yb::problemText(r);
                      if (a.problem.isEmpty()) {
                          d.validator = validator;
                          m_directory = std::move(d);
                      } else if (isGone(outcome.status) || outcome.status == 416 ||
                                 (outcome.status >= 200 && outcome.status < 300)) {
                          // What the server has, not the way to it: asked again only for a book opened anew.
                          m_unusable = a.problem;
                      }
                      // Comes last because it decides by m_directory whether the waiting pages go
                      // on or get this failure.
                      directoryRead(a);
                  });
}

void FullPageFetch::directoryRead(const FullPageAnswer &failed)
{
    // The list is emptied before anything goes on, so a request that needs the table again later
    // finds it empty and starts a new read.
    const auto waiting = std::exchange(m_waiting, {});
    for (const std::shared_ptr<Request> &request : waiting) {
        if (request->token.cancelled())
            continue;
        if (m_directory)
            fetchPage(request);
        else
            answer(request, failed);
    }
}

void FullPageFetch::fetchPage(const std::shared_ptr<Request> &request)
{
    const PackageDirectory &d = *m_directory;
    const int index = request->index;
    const qint64 offset = d.offsets[std::size_t(index)], size = d.sizes[std::size_t(index)];
    FullPageAnswer a;
    // An empty page has no byte range: its last byte would come before its first.
    if (size == 0) {
        a.problem = yb::problemText(report(yb::Problem::PictureEmpty));
        return answer(request, a);
    }
    if (size > m_limits.maxPageBytes) {
        a.problem = yb::problemText(yb::Problem::PageTooLargeToDownload, {mebibytes(m_limits.maxPageBytes)});
        return answer(request, a);
    }
    if (std::optional<QByteArray> kept = cached(index)) {
        a.bytes = std::move(*kept);
        a.fromCache = true;
        return answer(request, a);
    }
    // Copied, because m_directory may be dropped or read anew before the answer arrives.
    const QByteArray validator = d.validator;
    const qint64 fileSize = d.fileSize;
    // A page of 200 bytes at offset 1000 is asked for as 1000 to 1199.
    m_http->start(
        m_url, ByteRange{offset, offset + size - 1, validator}, request->token,
        [this, request, offset, size, validator, fileSize](const HttpOutcome &outcome, const QByteArray &body) {
            FullPageAnswer a;
            qint64 first = -1, total = -1;
            const QByteArray answered = rangeValidator(outcome.etag, outcome.lastModified);
            // The server's file is no longer the one the table was read from: it sent the whole
            // new one (If-Range), or a part of a file of another length or version.
            const bool changed = (outcome.status == 200 && answered != validator) || outcome.status == 416 ||
                                 (outcome.ok && outcome.status == 206 &&
                                  ((!answered.isEmpty() && answered != validator) ||
                                   (parseContentRange(outcome.contentRange, &first, &total) && total != fileSize)));
            // Without the table, the next fetch() reads it afresh instead of using places in a
            // file that is no longer there.
            if (changed || isGone(outcome.status))
                m_directory.reset();
            // The first change sends the page back through the table, where its place may be
            // different; with MaxRereads at 1, a second change is reported as a problem.
            if (changed && request->rereads < MaxRereads) {
                ++request->rereads;
                return readDirectory(request);
            }
            if (changed)
                a.problem = yb::problemText(report(yb::Problem::FullSizeChanged));
            else if (isGone(outcome.status))
                a.problem = yb::problemText(report(yb::Problem::FullSizeNotOnServer));
            else if (!outcome.ok)
                a.problem = outcome.error;
            else if (outcome.status != 206 || !parseContentRange(outcome.contentRange, &first, &total) ||
                     first != offset || body.size() != size)
                a.problem = yb::problemText(report(yb::Problem::FullSizeNoParts));
            if (!a.problem.isEmpty())
                return answer(request, a);
            keep(request->index, validator, body);
            a.bytes = body;
            answer(request, a);
        });
}

QString FullPageFetch::cachePath(int index, const QByteArray &validator) const
{
    // The address, the version and the page decide the name: nothing of them reaches the file
    // system as a path, and a republished package's pages never answer for the old one's.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The line breaks keep the parts apart: version "a1" with page 2 and version "a" with page 12
    // would otherwise hash the same text.
    hash.addData(m_url.toEncoded());
    hash.addData(QByteArrayView("\n"));
    hash.addData(validator);
    hash.addData(QByteArrayView("\n"));
    hash.addData(QByteArray::number(index));
    return m_cacheFolder + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex().left(40)) +
           QStringLiteral(".jpg");
}

std::optional<QByteArray> FullPageFetch::cached(int index) const
{
    if (m_cacheFolder.isEmpty() || !m_directory)
        return std::nullopt;
    const QString path = cachePath(index, m_directory->validator);
    const std::string name = QFile::encodeName(path).toStdString();
    std::string bytes;
    bool missing = false;
    if (!yb::readBounded(name, m_limits.maxPageBytes, bytes, nullptr, &missing))
        return std::nullopt;
    // Of another length than the table says: not this page (a damaged file); fetched again.
    if (qint64(bytes.size()) != m_directory->sizes[std::size_t(index)]) {
        // Removed, so the damaged copy is not met again if the new fetch fails.
        QFile::remove(path);
        return std::nullopt;
    }
    yb::touchEntry(name); // used lately: evicted last
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void FullPageFetch::keep(int index, const QByteArray &validator, const QByteArray &bytes) const
{
    // A page larger than the whole bound could only push out the others and then itself.
    if (m_cacheFolder.isEmpty() || bytes.size() > m_cacheBytes)
        return;
    // Written under a unique private name and renamed into place: a reader never meets half a page.
    if (!yb::replaceAtomically(QFile::encodeName(cachePath(index, validator)).toStdString(), bytes.toStdString()))
        return;
    // The pages used least lately go first, until the folder is within its bound.
    QFileInfoList held =
        QDir(m_cacheFolder)
            .entryInfoList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                           QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &f : held)
        total += f.size();
    // The list runs from oldest to newest. With a bound of 100 and three files of 40, the total is
    // 120; removing the oldest leaves 80 and the loop stops.
    for (const QFileInfo &f : held) {
        if (total <= m_cacheBytes)
            break;
        total -= f.size();
        QFile::remove(f.filePath());
    }
}
