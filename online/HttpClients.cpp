/*
 * Carries out the viewer's HTTP transfers and holds the helpers they share for validators,
 * digests, ranges and limits. PackageHttp streams a whole package into a part file, in one or more
 * rounds, and renames it onto the target once it passes the checks. PageHttp collects one page or
 * byte range in memory and hands it over with an HttpOutcome. PageFetchAhead fetches pages before
 * they are needed, one at a time, and holds them by key until they are taken or dropped. In each
 * class a transfer ends once: its reply's signals are disconnected before the reply is aborted,
 * and callbacks for finished work are queued to the event loop.
 */
#include "online/HttpClients.h"

#include "core/Messages.h"
#include "core/Platform.h"
#include "core/ProblemText.h"
#include "core/RawFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace {

// A file name as a message shows it: control characters and line breaks escaped.
QString shown(const QString &path)
{
    return QString::fromStdString(yb::msg::shownName(path.toStdString()));
}

int statusOf(const QNetworkReply *reply)
{
    // Gives 0 when no HTTP answer arrived; the settle() methods read 0 as a failure of the
    // connection, not of the server.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

qint64 declaredLength(const QNetworkReply *reply)
{
    const QVariant v = reply->header(QNetworkRequest::ContentLengthHeader);
    // 0 stands for a length not given, so callers compare sizes only when it is above 0.
    return v.isValid() ? v.toLongLong() : 0;
}

QString statusText(const QNetworkReply *reply)
{
    return QStringLiteral("%1 %2")
        .arg(statusOf(reply))
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

bool isFollowedRedirect(int status)
{
    // The 3xx statuses left out, such as 300 and 304, don't send the client to another address to
    // fetch from.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why a reply failed, in words: Qt reports the stall timeout as a cancel, which would mislead.
QString networkProblem(const QNetworkReply *reply, int stallTimeoutMs)
{
    // Callers read the error before they abort a reply themselves, so a cancel seen here came from
    // the transfer timeout. 15000 ms is shown as 15.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return yb::problemText(yb::Problem::ServerSilent, {QString::number(stallTimeoutMs / 1000.0)});
    if (reply->error() == QNetworkReply::SslHandshakeFailedError)
        return yb::problemText(yb::Problem::CertificateNotTrusted, {reply->errorString()});
    return reply->errorString();
}

QNetworkRequest requestFor(const QUrl &url, const TransferLimits &limits)
{
    QNetworkRequest request(url);
    if (!limits.extraAuthorities.isEmpty()) {
        // The system's trust store, and the publisher's own authority besides; never fewer checks.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(limits.extraAuthorities);
        request.setSslConfiguration(tls);
    }
    const int stallTimeoutMs = limits.stallTimeoutMs;
    // Redirects come back as plain answers. PackageHttp checks and follows them itself; the page
    // transfers count them as failures.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // This bounds silence only. A server that keeps sending slowly is stopped by the separate
    // deadline timers.
    request.setTransferTimeout(stallTimeoutMs);
    return request;
}

// A GET whose body waits in the network thread, not in memory, while the caller is behind. Without
// a read buffer Qt reads the socket as fast as the server sends and queues every block for this
// thread: an endless body from a fast server then grows memory far past any limit checked here.
QNetworkReply *startGet(QNetworkAccessManager *network, const QNetworkRequest &request)
{
    QNetworkReply *reply = network->get(request);
    reply->setReadBufferSize(ReadBufferBytes);
    return reply;
}

} // namespace

// Returns an empty list on failure and then says why in *why, which is left alone on success.
QList<QSslCertificate> readAuthorities(const QString &path, QString *why)
{
    std::string reason;
    const yb::RawFile f = yb::RawFile::openRead(QFile::encodeName(path).toStdString(), &reason);
    if (!f.isOpen()) {
        *why = QString::fromStdString(reason);
        return {};
    }
    // One byte past the bound: a file that is (or grows) larger is refused, never cut short.
    QByteArray pem(MaxTrustFileBytes + 1, Qt::Uninitialized);
    // Reading stops at the end of the file, so n is the file's size, or one more than the bound
    // for a file that is too large.
    const qint64 n = f.readAt(0, pem.data(), pem.size());
    if (n < 0) {
        *why = QString::fromStdString(yb::systemReason(errno));
        return {};
    }
    if (n > MaxTrustFileBytes) {
        *why = yb::problemText(yb::Problem::TrustFileTooLarge, {mebibytes(MaxTrustFileBytes)});
        return {};
    }
    // Cuts off the part of the buffer that was never filled, before the parser sees it.
    pem.truncate(n);
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(pem, QSsl::Pem);
    if (authorities.isEmpty())
        *why = yb::problemText(yb::Problem::TrustFileEmpty);
    return authorities;
}

QByteArray reprDigestSha256(const QByteArray &header)
{
    // A structured-field dictionary: algorithm=:base64:, separated by commas; others are ignored.
    for (const QByteArray &member : header.split(',')) {
        const QByteArray m = member.trimmed();
        const int eq = m.indexOf('=');
        // Names are compared without regard to case or to spaces around them, so " SHA-256 =
        // :...:" is found as well.
        if (eq < 0 || m.left(eq).trimmed().toLower() != "sha-256")
            continue;
        const QByteArray value = m.mid(eq + 1).trimmed();
        // A value without its two colons counts as no digest at all, which means the caller makes
        // no comparison.
        if (value.size() < 2 || !value.startsWith(':') || !value.endsWith(':'))
            return {};
        const auto decoded =
            QByteArray::fromBase64Encoding(value.mid(1, value.size() - 2), QByteArray::AbortOnBase64DecodingErrors);
        // A SHA-256 digest is 32 bytes; another length could never match and is treated as absent.
        return decoded && decoded.decoded.size() == 32 ? decoded.decoded : QByteArray();
    }
    return {};
}

// Reads block by block, so a large package is not held in memory. An unreadable file gives an
// empty result, which matches no real digest.
QByteArray sha256Of(const QString &path)
{
    const yb::RawFile f = yb::RawFile::openRead(QFile::encodeName(path).toStdString());
    if (!f.isOpen())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(PackageHttp::BlockSize, Qt::Uninitialized);
    for (qint64 at = 0;;) {
        const qint64 n = f.readAt(at, block.data(), block.size());
        if (n < 0)
            return {};
        hash.addData(QByteArrayView(block.constData(), n));
        // A short block marks the end. A file of exactly two blocks takes a third read of 0 bytes,
        // which ends it.
        if (n < block.size())
            return hash.result();
        at += n;
    }
}

// Other schemes, such as file, are refused, and so is a step down from https to http. http to http
// and http to https pass.
bool isAcceptableRedirect(const QUrl &from, const QUrl &to)
{
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !(from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"));
}

QByteArray usableValidator(const QByteArray &value)
{
    if (value.isEmpty() || value.size() > 256)
        return QByteArray();
    // The value is later sent back in a request header, so only printable ASCII is accepted: a
    // line break there would end the header early.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return QByteArray();
    return value;
}

// Gives the one value that may stand in If-Range. W/"a" with a date gives the date; a weak ETag
// alone gives nothing, and the transfer then can't be resumed.
QByteArray rangeValidator(const QByteArray &etag, const QByteArray &lastModified)
{
    // A weak ETag may not validate a range; the date may.
    const QByteArray strong = usableValidator(etag);
    if (!strong.isEmpty() && !strong.startsWith("W/"))
        return strong;
    return usableValidator(lastModified);
}

QString mebibytes(qint64 bytes)
{
    // 1572864 bytes are shown as 1.5 MiB.
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// Reads "bytes 100-299/1000" as first 100 and total 1000. The outputs are written only when the
// whole header holds together.
bool parseContentRange(const QByteArray &header, qint64 *first, qint64 *total)
{
    const QByteArray h = header.trimmed();
    if (!h.startsWith("bytes "))
        return false;
    const int dash = h.indexOf('-'), slash = h.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    bool ok1 = false, ok2 = false, ok3 = true;
    const qint64 a = h.mid(6, dash - 6).trimmed().toLongLong(&ok1);
    const qint64 b = h.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&ok2);
    const QByteArray t = h.mid(slash + 1).trimmed();
    // A star means the server doesn't know the total, which is passed on as -1.
    const qint64 n = t == "*" ? -1 : t.toLongLong(&ok3);
    // The last byte is included in the range, so it must be below the total: 0-999 fits in 1000,
    // 0-1000 does not.
    if (!ok1 || !ok2 || !ok3 || a < 0 || b < a || (n >= 0 && b >= n))
        return false;
    *first = a;
    *total = n;
    return true;
}

namespace {

QString cantWrite(const QString &partPath, int error)
{
    // Written straight through, so a full disk is seen at the write that meets it, with its reason.
    return error == ENOSPC || error == EDQUOT
               ? yb::problemText(yb::Problem::NoSpaceForPart, {shown(partPath)})
               : yb::problemText(yb::Problem::CantWritePart,
                                 {shown(partPath), QString::fromStdString(yb::systemReason(error))});
}

} // namespace

// One package download: what was asked, and the round (one request, repeated after a redirect or to
// fetch afresh) under way. The round's handlers have `handlers` as receiver, so they go with it.
struct PackageHttp::Run : QObject
{
    using QObject::QObject;
    QUrl url;
    PackageRequest request;
    std::function<QString(const QString &)> accept;
    yb::CancelToken token;
    // Needed to take the callback back from the token before this run is deleted.
    std::size_t cancelId = 0;
    PackageDone done;
    bool resumable = false;
    QString partPath;
    QByteArray partPathBytes;
    // The version the bytes already in the part file belong to. Cleared to make the next round
    // start from nothing.
    QByteArray partValidator;
    // Counts each repeated round, not only redirects, so refetching after a 416 or a wrong digest
    // is bounded by the same limit.
    int redirects = 0;
    HttpOutcome outcome;
    // Tells drop() whether a round has touched the part file yet.
    bool begun = false;
    // The round under way.
    yb::RawFile raw;
    // How many bytes the part held when the round began; 0 for a download from the start.
    qint64 offset = 0;
    bool writing = false; // only a 2xx body goes into the part file
    QNetworkReply *reply = nullptr;
    // Null when the round has been settled, which is how late signals and the read loop find out.
    QObject *handlers = nullptr;
    QTimer *deadline = nullptr;
    bool timedOut = false;
    QString stopReason;
};

PackageHttp::PackageHttp(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

// drop() takes each run out of m_runs, which ends the loop. It calls the run's whenCancelled, if
// one was set, while this object is being destroyed.
PackageHttp::~PackageHttp()
{
    // Transfers still running end as cancelled ones do, without a word.
    while (!m_runs.empty())
        drop(m_runs.back());
}

void PackageHttp::start(const QUrl &url, const QString &targetPath, std::function<QString(const QString &)> accept,
                        yb::CancelToken token, PackageDone done)
{
    PackageRequest request;
    request.targetPath = targetPath;
    start(url, request, std::move(accept), std::move(token), std::move(done));
}

void PackageHttp::start(const QUrl &url, const PackageRequest &request, std::function<QString(const QString &)> accept,
                        yb::CancelToken token, PackageDone done)
{
    // Cancelled before it began: neither done nor whenCancelled is called.
    if (token.cancelled())
        return;
    auto *run = new Run(this);
    run->url = url;
    run->request = request;
    run->accept = std::move(accept);
    run->token = token;
    run->done = std::move(done);
    // A part file of this process only (two viewers never write one), unless the caller keeps one
    // per package to resume.
    run->resumable = !request.partPath.isEmpty();
    // For a target book.yb and process 4321 the name is book.yb.part-4321. It lies beside the
    // target, so the final rename stays in one folder.
    run->partPath = run->resumable ? request.partPath : request.targetPath + QStringLiteral(".part-%1").arg(yb::currentProcessId());
    run->partPathBytes = QFile::encodeName(run->partPath);
    run->partValidator = usableValidator(request.partValidator);
    m_runs.push_back(run);
    run->cancelId = token.onCancel([this, run] { drop(run); });
    // The first round starts from the event loop: nothing is reported inside this call.
    QMetaObject::invokeMethod(
        run,
        [this, run] {
            // A dropped run is deleted later, not at once, so this event can still reach one that
            // has left the list.
            if (std::find(m_runs.begin(), m_runs.end(), run) != m_runs.end())
                round(run); // unless ended meanwhile
        },
        Qt::QueuedConnection);
}

// Makes one request: opens the part file, decides between resuming and starting whole, and
// connects the handlers that end in settle(). It may run several times for one download, so it
// sets the state of the round anew.
void PackageHttp::round(Run *run)
{
    HttpOutcome &outcome = run->outcome;
    auto fail = [&](const QString &why) {
        outcome.error = why;
        finish(run, false);
    };
    run->begun = true;
    // A part left by an earlier download is added to, when the server still has that version;
    // any other name there (left by a dead viewer, or planted) is removed, never written through.
    std::string why;
    run->raw = yb::RawFile();
    // Without both a kept part and its version, the file is created anew and offset stays 0.
    run->offset = 0;
    if (run->resumable && !run->partValidator.isEmpty()) {
        run->raw = yb::RawFile::openAppendOwn(run->partPathBytes.toStdString());
        run->offset = run->raw.isOpen() ? run->raw.size() : 0;
        // An empty or unopened part has nothing to resume and goes the way of a new file.
        if (run->offset <= 0)
            run->raw = yb::RawFile();
    }
    if (!run->raw.isOpen())
        run->raw = yb::RawFile::createAnew(run->partPathBytes.toStdString(), true, &why);
    if (!run->raw.isOpen())
        return fail(yb::problemText(yb::Problem::CantWritePart, {shown(run->partPath), QString::fromStdString(why)}));
    // Room for the body: what the format can hold, and what the disk has free.
    const qint64 room =
        qMin(m_limits.maxPackageBytes, QStorageInfo(QFileInfo(run->partPath).absolutePath()).bytesAvailable());

    QNetworkRequest get = requestFor(run->url, m_limits);
    // Packages have a cache of their own; the page cache never holds one.
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    get.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A part of 5000 bytes asks for "bytes=5000-", the rest of the file. If-Range makes the server
    // send the whole package with status 200 when its version is another.
    if (run->offset > 0) {
        get.setRawHeader("Range", "bytes=" + QByteArray::number(run->offset) + '-');
        get.setRawHeader("If-Range", run->partValidator);
    } else {
        // Only a download from the start may be answered with 304, since it concerns the package
        // already at the target and not the part.
        if (const QByteArray etag = usableValidator(run->request.etag); !etag.isEmpty())
            get.setRawHeader("If-None-Match", etag);
        if (const QByteArray since = usableValidator(run->request.lastModified); !since.isEmpty())
            get.setRawHeader("If-Modified-Since", since);
    }
    QNetworkReply *reply = startGet(m_network, get);
    run->reply = reply;
    run->handlers = new QObject(run);
    run->deadline = new QTimer(run->handlers);
    run->timedOut = false;
    run->stopReason.clear();
    run->writing = false;
    // These belong to the PackageHttp and not to the run, so they describe the round that started
    // last.
    m_received = 0;
    m_declared = 0;
    auto stop = [this, run](const QString &reason) {
        run->stopReason = reason;
        settle(run);
    };
    run->deadline->setSingleShot(true);
    connect(run->deadline, &QTimer::timeout, run->handlers, [this, run] {
        run->timedOut = true;
        settle(run);
    });
    // The timer is made anew with each round, so the deadline covers one request and not the chain
    // of redirects.
    run->deadline->start(m_limits.packageDeadlineMs);
    connect(reply, &QNetworkReply::finished, run->handlers, [this, run] { settle(run); });
    connect(reply, &QNetworkReply::metaDataChanged, run->handlers, [this, run, reply, room, stop] {
        const int status = statusOf(reply);
        m_declared = declaredLength(reply);
        m_received = 0;
        // The body of an error or redirect answer is read and counted but never reaches the part
        // file.
        run->writing = status == 200 || status == 206;
        if (status == 206) {
            qint64 first = -1, total = -1;
            if (run->offset == 0 || !parseContentRange(reply->rawHeader("Content-Range"), &first, &total) ||
                first != run->offset)
                return stop(yb::problemText(yb::Problem::ResumedAtWrongPlace));
            // The bar counts the whole package, the part already here included.
            m_received = run->offset;
            // With 300 bytes here and 700 to come, either a total of 1000 or a length of 700 gives
            // 1000. With neither, 0 says the size is unknown.
            m_declared = total > 0 ? total : (m_declared > 0 ? run->offset + m_declared : 0);
        } else if (status == 200 && run->offset > 0) {
            // The package changed since the part was fetched: it comes whole, from the start.
            if (!run->raw.truncate(0))
                return stop(cantWrite(run->partPath, errno));
            // The file is empty again, so from here on the round counts as a download from the
            // start.
            run->offset = 0;
        }
        // Taken only from an answer whose body is being written, so the version recorded is that
        // of the bytes in the part.
        if (run->writing) {
            run->outcome.etag = usableValidator(reply->rawHeader("ETag"));
            run->outcome.lastModified = usableValidator(reply->rawHeader("Last-Modified"));
        }
        if (run->writing && m_declared > room)
            stop(m_declared > m_limits.maxPackageBytes
                     ? yb::problemText(yb::Problem::DownloadTooLarge, {mebibytes(m_declared)})
                     : yb::problemText(yb::Problem::NoSpaceForDownload,
                                       {shown(run->partPath), mebibytes(m_declared), mebibytes(room)}));
    });
    connect(reply, &QNetworkReply::readyRead, run->handlers, [this, run, reply, stop] {
        // A handler of the signals below may end the round, or the whole download: then nothing more is read.
        while (run->handlers && reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(BlockSize);
            m_received += block.size();
            // Needed besides the check on the declared size, since a server may declare none or
            // send more than it said.
            if (m_received > m_limits.maxPackageBytes)
                return stop(yb::problemText(yb::Problem::ServerSentTooMuch));
            if (run->writing && !run->raw.writeAll(block.constData(), block.size()))
                return stop(cantWrite(run->partPath, errno));
            emit packetReceived();
            emit progress(m_received, m_declared);
        }
    });
}

// Decides how a round ended: failed, cut off but resumable, to be repeated, or complete. The order
// matters: reasons found on this side come first, then the absence of an answer, then the status,
// and the body is judged only for a 2xx.
void PackageHttp::settle(Run *run)
{
    if (!run->handlers)
        return; // this round has been settled
    QNetworkReply *reply = run->reply;
    // The round's handlers go now; what the reply says is read before it goes.
    QObject::disconnect(reply, nullptr, run->handlers, nullptr);
    run->deadline->stop();
    // Deleted later, because this may be running inside one of its own handlers.
    run->handlers->deleteLater();
    run->handlers = nullptr;
    HttpOutcome &outcome = run->outcome;
    auto fail = [&](const QString &why) {
        outcome.error = why;
        finish(run, false);
    };
    // The old reply and file are let go before round() opens new ones, and the count goes up first
    // so that repeats stay bounded.
    auto again = [&] {
        endRound(run);
        ++run->redirects;
        round(run);
    };
    // The file must be closed before its size is taken, its digest computed or its name changed. A
    // failure on closing counts as a failed write.
    if (!run->raw.close() && run->stopReason.isEmpty())
        run->stopReason = cantWrite(run->partPath, errno);
    outcome.status = statusOf(reply);
    // A 2xx body cut short is kept to resume, when the server gave a validator to resume it under.
    const QByteArray validator = rangeValidator(outcome.etag, outcome.lastModified);
    const bool resumeLater =
        run->resumable && run->writing && !validator.isEmpty() && QFileInfo(run->partPath).size() > 0;
    // Unlike fail(), this may leave the part file in place and passes on the version needed to
    // resume it.
    auto cut = [&](const QString &why) {
        if (resumeLater)
            outcome.partValidator = validator;
        outcome.error = why;
        finish(run, resumeLater);
    };
    if (!run->stopReason.isEmpty())
        return fail(run->stopReason);
    if (run->timedOut)
        return cut(
            yb::problemText(yb::Problem::DownloadTooSlow, {QString::number(m_limits.packageDeadlineMs / 1000.0)}));
    const QNetworkReply::NetworkError netError = reply->error();
    const QString netErrorText = networkProblem(reply, m_limits.stallTimeoutMs);
    if (outcome.status == 0)
        return fail(netErrorText);
    const PackageRequest &request = run->request;
    // No part is involved, so the check runs on the target file itself; finish() then removes the
    // empty part made for this round.
    if (outcome.status == 304 && run->offset == 0 && (!request.etag.isEmpty() || !request.lastModified.isEmpty())) {
        // The kept package is the server's current one; it is checked as a new download would be.
        if (const QString problem = run->accept ? run->accept(request.targetPath) : QString(); !problem.isEmpty())
            return fail(problem);
        // A 304 has no body, so the outcome's validators were never filled; those that were sent
        // still hold.
        outcome.etag = usableValidator(request.etag);
        outcome.lastModified = usableValidator(request.lastModified);
        outcome.ok = true;
        return finish(run, false);
    }
    if (outcome.status == 416 && run->offset > 0 && run->redirects < MaxRedirects) {
        // The part already holds all there is (cut just before its end): it comes again whole.
        QFile::remove(run->partPath);
        // With no version, round() creates a new file and sends no Range, so the same 416 can't
        // come from the same request.
        run->partValidator.clear();
        return again();
    }
    if (outcome.status >= 300 && outcome.status < 400) {
        // The Location may be relative and is resolved against the address of this round, not the
        // first one.
        const QUrl location = run->url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        if (!isFollowedRedirect(outcome.status) || !location.isValid())
            return fail(yb::problemText(yb::Problem::ServerAnswered, {statusText(reply)}));
        if (run->redirects >= MaxRedirects)
            return fail(yb::problemText(yb::Problem::TooManyRedirects));
        if (!isAcceptableRedirect(run->url, location))
            return fail(yb::problemText(yb::Problem::RedirectNotAllowed,
                                        {location.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)}));
        // The next hop is checked from here: after http to https, a further redirect back to http
        // is refused.
        run->url = location;
        return again();
    }
    if (outcome.status < 200 || outcome.status >= 300)
        return fail(yb::problemText(yb::Problem::ServerAnswered, {statusText(reply)}));
    if (netError != QNetworkReply::NoError)
        return cut(netErrorText);
    // For a resumed download both numbers include the part that was here already, so they can be
    // compared directly.
    if (m_declared > 0 && m_received != m_declared)
        return cut(
            yb::problemText(yb::Problem::TransferCutOff, {QString::number(m_received), QString::number(m_declared)}));
    if (outcome.status == 206 && run->offset > 0) {
        // A server may change a package and keep its ETag: the two halves would then be of two
        // packages. When it says the whole package's digest, the joined part must match it.
        const QByteArray digest = reprDigestSha256(reply->rawHeader("Repr-Digest"));
        // A server that sends no digest skips this check. A part that can't be read gives an empty
        // digest and counts as a mismatch.
        if (!digest.isEmpty() && sha256Of(run->partPath) != digest) {
            if (run->redirects >= MaxRedirects)
                return fail(yb::problemText(yb::Problem::DigestMismatch));
            QFile::remove(run->partPath);
            run->partValidator.clear();
            return again(); // afresh, whole
        }
    }
    // The caller judges the complete file under its part name, so a refused package never takes
    // the place of the one at the target.
    if (const QString problem = run->accept ? run->accept(run->partPath) : QString(); !problem.isEmpty())
        return fail(problem);
    // Once renamed, nothing is left under the part name, and the removal in finish() has no effect
    // on the new package.
    if (::rename(run->partPathBytes.constData(), QFile::encodeName(request.targetPath).constData()) != 0)
        return fail(yb::problemText(yb::Problem::CantReplace,
                                    {request.targetPath, QString::fromStdString(yb::systemReason(errno))}));
    outcome.ok = true;
    finish(run, false);
}

// Reached after settle() as well as in the middle of a round, so it takes away only what is still
// there.
void PackageHttp::endRound(Run *run)
{
    if (run->handlers) {
        QObject::disconnect(run->reply, nullptr, run->handlers, nullptr);
        run->deadline->stop();
        run->handlers->deleteLater();
        run->handlers = nullptr;
    }
    if (QNetworkReply *reply = std::exchange(run->reply, nullptr)) {
        // The signals are already disconnected, so the abort can't start another settle().
        reply->abort();
        reply->deleteLater();
    }
    run->raw = yb::RawFile();
}

// The end of a run that was not cancelled. The run leaves the token and the list before it is
// deleted, and the callback goes out through the event loop.
void PackageHttp::finish(Run *run, bool keepPart)
{
    endRound(run);
    if (!keepPart)
        QFile::remove(run->partPath);
    // Otherwise a later cancel would call drop() with the address of a deleted run.
    run->token.forget(run->cancelId);
    std::erase(m_runs, run);
    run->deleteLater();
    // The outcome is copied and not moved, because the test below still reads it.
    QMetaObject::invokeMethod(
        this,
        [token = run->token, done = std::move(run->done), outcome = run->outcome] {
            if (!token.cancelled() && done)
                done(outcome);
        },
        Qt::QueuedConnection);
    // These signals are emitted at once and so come before the queued callback.
    if (run->outcome.ok)
        emit succeeded();
    else
        emit failed();
}

void PackageHttp::drop(Run *run)
{
    // Ended by its token or by this object's end: the part stays only as a cut-off download's would.
    if (std::find(m_runs.begin(), m_runs.end(), run) == m_runs.end())
        return;
    HttpOutcome outcome = run->outcome;
    outcome.cancelled = true;
    outcome.error = yb::problemText(yb::Problem::DownloadCancelled);
    bool keep = false;
    // No round has run, so the part from an earlier download is untouched and its version is
    // handed back as it came.
    if (!run->begun) {
        keep = run->resumable && !run->partValidator.isEmpty();
        outcome.partValidator = keep ? run->partValidator : QByteArray();
    } else if (run->reply) {
        // Closed first, so that the size on disk is final when it decides whether the part is
        // worth keeping.
        run->raw.close();
        const QByteArray validator = rangeValidator(outcome.etag, outcome.lastModified);
        keep = run->resumable && run->writing && !validator.isEmpty() && QFileInfo(run->partPath).size() > 0;
        outcome.partValidator = keep ? validator : QByteArray();
    }
    endRound(run);
    if (!keep)
        QFile::remove(run->partPath);
    run->token.forget(run->cancelId);
    std::erase(m_runs, run);
    // A cancelled run never calls done; the only word about it goes through whenCancelled.
    run->done = nullptr;
    const auto told = std::move(run->request.whenCancelled);
    run->deleteLater();
    // Called last and directly, when the run is out of the list and its files are dealt with, so
    // the callback may start a new download.
    if (told)
        told(outcome);
}

// PageFetchAhead builds its requests here too, so a page fetched ahead is asked for exactly as one
// the reader waits for.
QNetworkRequest PageHttp::requestFor(const QUrl &url, const TransferLimits &limits)
{
    // The leading colons pick the helper shared with packages; without them this method would call
    // itself.
    QNetworkRequest request = ::requestFor(url, limits);
    request.setRawHeader("Accept", Accept);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgent));
    return request;
}

// One page transfer; its handlers and deadline have it as receiver, so they go with it.
struct PageHttp::Run : QObject
{
    using QObject::QObject;
    yb::CancelToken token;
    std::size_t cancelId = 0;
    PageDone done;
    QByteArray body;
    // Null once the transfer is settled or dropped; the handlers test it before they go on.
    QNetworkReply *reply = nullptr;
    QTimer deadline;
    // Set when workBegin has been emitted, so it is sent once for each transfer.
    bool begun = false;
    bool ranged = false;
    qint64 received = 0, declared = 0;
};

PageHttp::PageHttp(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

PageHttp::~PageHttp()
{
    while (!m_runs.empty())
        drop(m_runs.back());
}

void PageHttp::start(const QUrl &url, yb::CancelToken token, PageDone done)
{
    startRequest(requestFor(url, m_limits), false, std::move(token), std::move(done));
}

void PageHttp::start(const QUrl &url, const ByteRange &range, yb::CancelToken token, PageDone done)
{
    QNetworkRequest request = requestFor(url, m_limits);
    // Both ends are included: first 100 and last 299 ask for 200 bytes.
    request.setRawHeader("Range", "bytes=" + QByteArray::number(range.first) + '-' + QByteArray::number(range.last));
    if (!range.ifRange.isEmpty())
        request.setRawHeader("If-Range", range.ifRange);
    // Qt's disk cache keeps whole answers only: a part neither comes from it nor goes into it.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    startRequest(request, true, std::move(token), std::move(done));
}

// Starts the transfer at once, unlike PackageHttp, but results still arrive through the event
// loop. A token already cancelled gets no request and no answer.
void PageHttp::startRequest(const QNetworkRequest &request, bool ranged, yb::CancelToken token, PageDone done)
{
    if (token.cancelled())
        return;
    auto *run = new Run(this);
    run->token = token;
    run->done = std::move(done);
    run->ranged = ranged;
    QNetworkReply *reply = startGet(m_network, request);
    run->reply = reply;
    m_runs.push_back(run);
    run->cancelId = token.onCancel([this, run] { drop(run); });
    // The declared length is first known when the headers arrive, so both handlers call this and
    // the first to run does the work.
    auto begin = [this, run] {
        if (!run->begun) {
            run->begun = true;
            run->declared = declaredLength(run->reply);
            emit workBegin(run->declared);
        }
    };
    auto tooLarge = [this] {
        return yb::problemText(yb::Problem::PageTooLargeToDownload, {mebibytes(m_limits.maxPageBytes)});
    };
    run->deadline.setSingleShot(true);
    connect(&run->deadline, &QTimer::timeout, run, [this, run] { settle(run, QString(), true); });
    run->deadline.start(m_limits.pageDeadlineMs);
    connect(reply, &QNetworkReply::finished, run, [this, run] { settle(run, QString(), false); });
    // A whole file where a part was asked for is not read: it may be far larger than a page.
    auto notThePart = [this, run] {
        const int status = run->reply ? statusOf(run->reply) : 0;
        // Errors and redirects pass through here so that settle() can report their own status.
        if (!run->ranged || status < 200 || status >= 300 || status == 206)
            return false;
        // The outcome keeps its status 200 and validator, from which FullPageFetch sees that the
        // package has changed.
        settle(run, yb::problemText(yb::Problem::FullSizeNoParts), false);
        return true;
    };
    connect(reply, &QNetworkReply::metaDataChanged, run, [this, run, begin, tooLarge, notThePart] {
        begin();
        if (notThePart())
            return;
        // The reply is tested again because a slot on workBegin may have ended the transfer
        // meanwhile.
        if (run->reply && run->declared > m_limits.maxPageBytes)
            settle(run, tooLarge(), false);
    });
    connect(reply, &QNetworkReply::readyRead, run, [this, run, reply, begin, tooLarge, notThePart] {
        begin();
        if (notThePart())
            return;
        // A handler of the signals below may end the transfer: then nothing more is read.
        while (run->reply && reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(PackageHttp::BlockSize);
            run->received += block.size();
            // Holds even when the server declared no length, and is checked before the block is
            // added to the body.
            if (run->received > m_limits.maxPageBytes)
                return settle(run, tooLarge(), false);
            run->body += block;
            emit work(run->received);
            emit progress(run->received, run->declared);
        }
    });
}

// Ends a transfer for whichever reason comes first: a limit, the deadline, or the reply finishing.
void PageHttp::settle(Run *run, const QString &stopReason, bool timedOut)
{
    // Taking the reply out marks the run as settled before any signal is emitted, so a second call
    // returns at once.
    QNetworkReply *reply = std::exchange(run->reply, nullptr);
    if (!reply)
        return; // settled already, or dropped
    reply->disconnect(run);
    run->deadline.stop();
    // A transfer that failed before its headers has not announced itself; doing so here gives the
    // workEnd below its workBegin.
    if (!run->begun) {
        run->begun = true;
        run->declared = declaredLength(reply);
        emit workBegin(run->declared);
    }
    HttpOutcome outcome;
    outcome.status = statusOf(reply);
    outcome.etag = usableValidator(reply->rawHeader("ETag"));
    outcome.lastModified = usableValidator(reply->rawHeader("Last-Modified"));
    outcome.contentRange = reply->rawHeader("Content-Range");
    // The first reason that applies wins. Those found on this side come first, because the reply
    // itself knows nothing of them, and the length is compared only for a 2xx without a network
    // error.
    if (!stopReason.isEmpty())
        outcome.error = stopReason;
    else if (timedOut)
        outcome.error = yb::problemText(yb::Problem::PageTooSlow, {QString::number(m_limits.pageDeadlineMs / 1000.0)});
    else if (outcome.status == 0)
        outcome.error = networkProblem(reply, m_limits.stallTimeoutMs);
    else if (outcome.status < 200 || outcome.status >= 300)
        outcome.error = yb::problemText(yb::Problem::ServerAnswered, {statusText(reply)});
    else if (reply->error() != QNetworkReply::NoError)
        outcome.error = networkProblem(reply, m_limits.stallTimeoutMs);
    else if (run->declared > 0 && run->received != run->declared)
        outcome.error = yb::problemText(yb::Problem::TransferCutOff,
                                        {QString::number(run->received), QString::number(run->declared)});
    outcome.ok = outcome.error.isEmpty();
    reply->abort();
    reply->deleteLater();
    run->token.forget(run->cancelId);
    std::erase(m_runs, run);
    run->deleteLater();
    // A failed transfer hands over an empty body, so a page cut short can't be mistaken for a
    // whole one.
    QMetaObject::invokeMethod(
        this,
        [token = run->token, done = std::move(run->done), outcome,
         body = outcome.ok ? std::move(run->body) : QByteArray()] {
            if (!token.cancelled() && done)
                done(outcome, body);
        },
        Qt::QueuedConnection);
    emit workEnd();
}

// Cancelling is silent: no callback and no workEnd. The pointer is looked up before it is used, so
// a run that has already ended is left alone.
void PageHttp::drop(Run *run)
{
    if (std::find(m_runs.begin(), m_runs.end(), run) == m_runs.end())
        return;
    if (QNetworkReply *reply = std::exchange(run->reply, nullptr)) {
        reply->disconnect(run);
        reply->abort();
        reply->deleteLater();
    }
    run->deadline.stop();
    run->token.forget(run->cancelId);
    std::erase(m_runs, run);
    run->done = nullptr;
    run->deleteLater();
}

PageFetchAhead::PageFetchAhead(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

PageFetchAhead::~PageFetchAhead()
{
    // Ends all fetches. The answers this queues for their waiters have this object as receiver and
    // are discarded with it.
    keepOnly({});
    for (const auto &w : m_waiters)
        w->token.forget(w->cancelId);
}

void PageFetchAhead::start(int key, const QUrl &url)
{
    if (const auto it = m_fetches.find(key); it != m_fetches.end()) {
        // Holds for a fetch in any state, even a failed one: its entry stays until take() or
        // keepOnly() removes it.
        if (it->second.url == url)
            return;
        keepOnly({}); // another book's page of that number: start afresh
    }
    // An entry without a reply that isn't done is waiting its turn; launchNext() finds it by that.
    Fetch &fetch = m_fetches[key];
    fetch.url = url;
    // One after another, so a spread's pages share one kept-alive connection (HTTP/2 multiplexes
    // anyway); the next starts when this one ends.
    for (const auto &[other, f] : m_fetches)
        if (other != key && f.reply)
            return;
    launch(key);
}

void PageFetchAhead::launch(int key)
{
    Fetch &fetch = m_fetches.at(key);
    QNetworkReply *reply = startGet(m_network, PageHttp::requestFor(fetch.url, m_limits));
    fetch.reply = reply;
    // The same bounds as a page the reader waits for: its size, and its whole time.
    auto *deadline = new QTimer(reply);
    // The timer is a child of the reply and goes with it, so a fetch that ends early needs no
    // separate stop.
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, key, reply] {
        if (fetchOf(key, reply))
            finish(key, false);
    });
    deadline->start(m_limits.pageDeadlineMs);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, key, reply] {
        if (Fetch *f = fetchOf(key, reply)) {
            f->declared = declaredLength(reply);
            if (f->declared > m_limits.maxPageBytes)
                finish(key, false);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, key, reply] {
        if (Fetch *f = fetchOf(key, reply)) {
            // Reads at most one byte past the bound: with a limit of 1000 and 900 held, up to 101
            // more. Reaching 1001 proves the page too large without taking in the rest.
            f->body += reply->read(m_limits.maxPageBytes + 1 - f->body.size());
            if (f->body.size() > m_limits.maxPageBytes)
                return finish(key, false);
            emit progress(key);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] {
        if (Fetch *f = fetchOf(key, reply)) {
            // Takes what arrived after the last readyRead, again up to one byte past the bound,
            // before the size is judged.
            f->body += reply->read(m_limits.maxPageBytes + 1 - f->body.size());
            const int status = statusOf(reply);
            // A declared length must be met exactly; without one, the end of the reply is taken as
            // the end of the page.
            finish(key, reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
                            f->body.size() <= m_limits.maxPageBytes &&
                            (f->declared <= 0 || f->body.size() == f->declared));
        }
    });
}

PageFetchAhead::Fetch *PageFetchAhead::fetchOf(int key, const QNetworkReply *reply)
{
    // Signals of a reply whose fetch has been ended or replaced are no longer news.
    const auto it = m_fetches.find(key);
    // If page 4 was dropped and started again, its entry holds another reply, and signals from the
    // old one find no match.
    return it != m_fetches.end() && it->second.reply == reply ? &it->second : nullptr;
}

// Marks the fetch as done, lets its reply go, answers those waiting for it and gives the next one
// its turn. The entry stays in the map so that take() can collect the bytes.
void PageFetchAhead::finish(int key, bool ok)
{
    const auto it = m_fetches.find(key);
    // A fetch ends once; keepOnly() also calls this for fetches that ended long ago.
    if (it == m_fetches.end() || it->second.done)
        return;
    Fetch &f = it->second;
    f.done = true;
    f.ok = ok;
    if (!ok)
        f.body.clear();
    if (QNetworkReply *reply = f.reply) {
        // Cleared before launchNext() runs, which starts nothing while any entry has a reply.
        f.reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    std::vector<std::shared_ptr<Waiter>> due;
    // Those due are moved out of the list first, so each is answered once.
    std::erase_if(m_waiters, [&](const std::shared_ptr<Waiter> &w) {
        if (w->key != key)
            return false;
        due.push_back(w);
        return true;
    });
    for (const auto &w : due)
        answer(w);
    emit ended(key);
    if (!m_trimming)
        launchNext();
}

void PageFetchAhead::launchNext()
{
    // The next fetch waiting its turn, if any, and if none is under way.
    for (const auto &[other, f] : m_fetches)
        if (f.reply)
            return;
    for (const auto &[other, f] : m_fetches)
        if (!f.done) {
            launch(other);
            // One launch is enough, since finish() calls here again when that fetch ends.
            return;
        }
}

void PageFetchAhead::keepOnly(const QList<int> &keys)
{
    // Keeps finish() from starting a waiting fetch that this loop may be about to remove; the turn
    // is given after the loop instead.
    m_trimming = true;
    for (auto it = m_fetches.begin(); it != m_fetches.end();) {
        if (keys.contains(it->first)) {
            ++it;
            continue;
        }
        const int key = it->first;
        finish(key, false);
        it = m_fetches.erase(m_fetches.find(key));
    }
    m_trimming = false;
    launchNext();
}

bool PageFetchAhead::running(int key, const QUrl &url) const
{
    const auto it = m_fetches.find(key);
    // True also for a fetch still waiting its turn, so a caller may wait for it with whenEnded().
    return it != m_fetches.end() && it->second.url == url && !it->second.done;
}

bool PageFetchAhead::busy() const
{
    return std::any_of(m_fetches.begin(), m_fetches.end(), [](const auto &f) { return !f.second.done; });
}

// Hands the bytes over once and removes the entry. A fetch that hasn't ended is left in place.
std::optional<QByteArray> PageFetchAhead::take(int key, const QUrl &url)
{
    const auto it = m_fetches.find(key);
    if (it == m_fetches.end() || it->second.url != url || !it->second.done)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    // A failed fetch gives nothing, but its entry goes as well, so start() can ask for that page
    // again.
    if (it->second.ok)
        bytes = std::move(it->second.body);
    m_fetches.erase(it);
    return bytes;
}

void PageFetchAhead::whenEnded(int key, yb::CancelToken token, std::function<void()> done)
{
    if (token.cancelled())
        return;
    auto waiter = std::make_shared<Waiter>(Waiter{key, token, 0, std::move(done)});
    // With nothing to wait for, the answer is still queued, so done never runs inside this call.
    if (const auto it = m_fetches.find(key); it == m_fetches.end() || it->second.done)
        return answer(waiter);
    m_waiters.push_back(waiter);
    // The callback holds a plain pointer, used only for comparison. A shared one would let the
    // token's callback keep alive the waiter, which itself holds the token.
    waiter->cancelId = token.onCancel([this, w = waiter.get()] {
        std::erase_if(m_waiters, [w](const std::shared_ptr<Waiter> &x) { return x.get() == w; });
    });
}

void PageFetchAhead::answer(const std::shared_ptr<Waiter> &waiter)
{
    // Taken back from the token first, as the waiter is no longer in the list that callback
    // searches.
    waiter->token.forget(waiter->cancelId);
    QMetaObject::invokeMethod(
        this,
        [waiter] {
            // Looked at on delivery, since the token may be cancelled between queuing and running.
            if (!waiter->token.cancelled())
                waiter->done();
        },
        Qt::QueuedConnection);
}

std::pair<qint64, qint64> PageFetchAhead::progressOf(int key) const
{
    // Gives the bytes held and the declared size, 0 when unknown. A failed fetch shows 0 bytes,
    // its body having been cleared.
    const auto it = m_fetches.find(key);
    return it == m_fetches.end() ? std::pair<qint64, qint64>{0, 0}
                                 : std::pair<qint64, qint64>{it->second.body.size(), it->second.declared};
}

const QByteArray *PageFetchAhead::bytesOf(int key) const
{
    const auto it = m_fetches.find(key);
    // Points into the entry itself, so it holds only until take(), start() or keepOnly() removes
    // that entry.
    return it != m_fetches.end() && it->second.done && it->second.ok ? &it->second.body : nullptr;
}

QUrl PageFetchAhead::urlOf(int key) const
{
    const auto it = m_fetches.find(key);
    return it != m_fetches.end() ? it->second.url : QUrl();
}
