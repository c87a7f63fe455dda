#include "HttpClients.h"

#include "Messages.h"
#include "ProblemText.h"
#include "RawFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QStorageInfo>
#include <QTimer>
#include <cerrno>
#include <unistd.h>

namespace {

// A file name as a message shows it: control characters and line breaks escaped.
QString shown(const QString &path)
{
    return QString::fromStdString(yb::msg::shownName(path.toStdString()));
}

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

qint64 declaredLength(const QNetworkReply *reply)
{
    const QVariant v = reply->header(QNetworkRequest::ContentLengthHeader);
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
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString mebibytes(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// Why a reply failed, in words: Qt reports the stall timeout as a cancel, which would mislead.
QString networkProblem(const QNetworkReply *reply, int stallTimeoutMs)
{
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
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

// Runs a reply to its end inside a local event loop. Everything the reply's handlers capture lives
// in this call, so on every way out the reply is disconnected, aborted and handed for deletion
// before the call returns: a signal that comes later finds no handler.
class ReplyRun
{
public:
    ReplyRun(QNetworkReply *reply, int deadlineMs) : m_reply(reply)
    {
        QObject::connect(reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, &m_loop, [this] {
            m_timedOut = true;
            m_loop.quit();
        });
        m_deadline.start(deadlineMs);
    }
    ~ReplyRun()
    {
        QObject::disconnect(m_reply, nullptr, &m_context, nullptr);
        QObject::disconnect(m_reply, nullptr, &m_loop, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
    ReplyRun(const ReplyRun &) = delete;
    ReplyRun &operator=(const ReplyRun &) = delete;

    QObject *context() { return &m_context; }
    // Ends the run early (a limit was passed); the reason is kept for the caller.
    void stop(const QString &why)
    {
        if (m_stopReason.isEmpty())
            m_stopReason = why;
        m_loop.quit();
    }
    void exec()
    {
        if (!m_reply->isFinished() && m_stopReason.isEmpty())
            m_loop.exec(); // window events go on meanwhile
        m_deadline.stop();
    }
    bool timedOut() const { return m_timedOut; }
    const QString &stopReason() const { return m_stopReason; }

private:
    QNetworkReply *m_reply;
    QObject m_context; // receiver of the handlers: they go when the run goes
    QEventLoop m_loop;
    QTimer m_deadline;
    bool m_timedOut = false;
    QString m_stopReason;
};

} // namespace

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
    const qint64 n = f.readAt(0, pem.data(), pem.size());
    if (n < 0) {
        *why = QString::fromStdString(yb::systemReason(errno));
        return {};
    }
    if (n > MaxTrustFileBytes) {
        *why = yb::problemText(yb::Problem::TrustFileTooLarge, {mebibytes(MaxTrustFileBytes)});
        return {};
    }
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
        if (eq < 0 || m.left(eq).trimmed().toLower() != "sha-256")
            continue;
        const QByteArray value = m.mid(eq + 1).trimmed();
        if (value.size() < 2 || !value.startsWith(':') || !value.endsWith(':'))
            return {};
        const auto decoded =
            QByteArray::fromBase64Encoding(value.mid(1, value.size() - 2), QByteArray::AbortOnBase64DecodingErrors);
        return decoded && decoded.decoded.size() == 32 ? decoded.decoded : QByteArray();
    }
    return {};
}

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
        if (n < block.size())
            return hash.result();
        at += n;
    }
}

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
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return QByteArray();
    return value;
}

QByteArray rangeValidator(const QByteArray &etag, const QByteArray &lastModified)
{
    // A weak ETag may not validate a range; the date may.
    const QByteArray strong = usableValidator(etag);
    if (!strong.isEmpty() && !strong.startsWith("W/"))
        return strong;
    return usableValidator(lastModified);
}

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
    const qint64 n = t == "*" ? -1 : t.toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3 || a < 0 || b < a || (n >= 0 && b >= n))
        return false;
    *first = a;
    *total = n;
    return true;
}

PackageHttp::PackageHttp(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

void PackageHttp::abort()
{
    m_aborted = true;
    if (m_current)
        m_current->abort();
}

HttpOutcome PackageHttp::get(const QUrl &url, const QString &targetPath,
                             const std::function<QString(const QString &)> &accept)
{
    PackageRequest request;
    request.targetPath = targetPath;
    return get(url, request, accept);
}

HttpOutcome PackageHttp::get(const QUrl &firstUrl, const PackageRequest &request,
                             const std::function<QString(const QString &)> &accept)
{
    HttpOutcome outcome;
    m_aborted = false;
    const QString &targetPath = request.targetPath;
    // A part file of this process only (two viewers never write one), unless the caller keeps one
    // per package to resume.
    const bool resumable = !request.partPath.isEmpty();
    const QString partPath = resumable ? request.partPath : targetPath + QStringLiteral(".part-%1").arg(::getpid());
    bool keepPart = false;
    const auto removePart = qScopeGuard([&] {
        if (!keepPart)
            QFile::remove(partPath);
    });
    auto fail = [&](const QString &why) {
        outcome.error = why;
        emit failed();
        return outcome;
    };
    const QByteArray partPathBytes = QFile::encodeName(partPath);
    QByteArray partValidator = usableValidator(request.partValidator);
    QUrl url = firstUrl;
    for (int redirects = 0;; ++redirects) {
        // A part left by an earlier download is added to, when the server still has that version;
        // any other name there (left by a dead viewer, or planted) is removed, never written through.
        std::string why;
        yb::RawFile raw;
        qint64 offset = 0;
        if (resumable && !partValidator.isEmpty()) {
            raw = yb::RawFile::openAppendOwn(partPathBytes.toStdString());
            offset = raw.isOpen() ? raw.size() : 0;
            if (offset <= 0)
                raw = yb::RawFile();
        }
        if (!raw.isOpen())
            raw = yb::RawFile::createAnew(partPathBytes.toStdString(), true, &why);
        if (!raw.isOpen())
            return fail(yb::problemText(yb::Problem::CantWritePart, {shown(partPath), QString::fromStdString(why)}));
        // Written straight through, so a full disk is seen at the write that meets it, with its reason.
        auto cantWrite = [&partPath](int error) {
            return error == ENOSPC || error == EDQUOT
                       ? yb::problemText(yb::Problem::NoSpaceForPart, {shown(partPath)})
                       : yb::problemText(yb::Problem::CantWritePart,
                                         {shown(partPath), QString::fromStdString(yb::systemReason(error))});
        };
        // Room for the body: what the format can hold, and what the disk has free.
        const qint64 room =
            qMin(m_limits.maxPackageBytes, QStorageInfo(QFileInfo(partPath).absolutePath()).bytesAvailable());

        QNetworkRequest get = requestFor(url, m_limits);
        // Packages have a cache of their own; the page cache never holds one.
        get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        get.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        if (offset > 0) {
            get.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
            get.setRawHeader("If-Range", partValidator);
        } else {
            if (const QByteArray etag = usableValidator(request.etag); !etag.isEmpty())
                get.setRawHeader("If-None-Match", etag);
            if (const QByteArray since = usableValidator(request.lastModified); !since.isEmpty())
                get.setRawHeader("If-Modified-Since", since);
        }
        QNetworkReply *reply = startGet(m_network, get);
        m_current = reply;
        ReplyRun run(reply, m_limits.packageDeadlineMs);
        m_received = 0;
        m_declared = 0;
        bool writing = false; // only a 2xx body goes into the part file
        connect(reply, &QNetworkReply::metaDataChanged, run.context(), [&] {
            const int status = statusOf(reply);
            m_declared = declaredLength(reply);
            m_received = 0;
            writing = status == 200 || status == 206;
            if (status == 206) {
                qint64 first = -1, total = -1;
                if (offset == 0 || !parseContentRange(reply->rawHeader("Content-Range"), &first, &total) ||
                    first != offset) {
                    run.stop(yb::problemText(yb::Problem::ResumedAtWrongPlace));
                    return;
                }
                // The bar counts the whole package, the part already here included.
                m_received = offset;
                m_declared = total > 0 ? total : (m_declared > 0 ? offset + m_declared : 0);
            } else if (status == 200 && offset > 0) {
                // The package changed since the part was fetched: it comes whole, from the start.
                if (::ftruncate(raw.fd(), 0) != 0) {
                    run.stop(cantWrite(errno));
                    return;
                }
                offset = 0;
            }
            if (writing) {
                outcome.etag = usableValidator(reply->rawHeader("ETag"));
                outcome.lastModified = usableValidator(reply->rawHeader("Last-Modified"));
            }
            if (writing && m_declared > room)
                run.stop(m_declared > m_limits.maxPackageBytes
                             ? yb::problemText(yb::Problem::DownloadTooLarge, {mebibytes(m_declared)})
                             : yb::problemText(yb::Problem::NoSpaceForDownload,
                                               {shown(partPath), mebibytes(m_declared), mebibytes(room)}));
        });
        connect(reply, &QNetworkReply::readyRead, run.context(), [&] {
            while (reply->bytesAvailable() > 0 && run.stopReason().isEmpty()) {
                const QByteArray block = reply->read(BlockSize);
                m_received += block.size();
                if (m_received > m_limits.maxPackageBytes) {
                    run.stop(yb::problemText(yb::Problem::ServerSentTooMuch));
                    return;
                }
                if (writing && !raw.writeAll(block.constData(), block.size())) {
                    run.stop(cantWrite(errno));
                    return;
                }
                emit packetReceived();
            }
        });
        run.exec();
        m_current = nullptr;
        if (!raw.close() && run.stopReason().isEmpty())
            run.stop(cantWrite(errno));
        outcome.status = statusOf(reply);
        // A 2xx body cut short is kept to resume, when the server gave a validator to resume it under.
        const QByteArray validator = rangeValidator(outcome.etag, outcome.lastModified);
        const bool resumeLater = resumable && writing && !validator.isEmpty() && QFileInfo(partPath).size() > 0;
        auto cut = [&](const QString &why) {
            keepPart = resumeLater;
            if (keepPart)
                outcome.partValidator = validator;
            return fail(why);
        };
        if (m_aborted) {
            outcome.cancelled = true;
            return cut(yb::problemText(yb::Problem::DownloadCancelled));
        }
        if (!run.stopReason().isEmpty())
            return fail(run.stopReason());
        if (run.timedOut())
            return cut(
                yb::problemText(yb::Problem::DownloadTooSlow, {QString::number(m_limits.packageDeadlineMs / 1000.0)}));
        const QNetworkReply::NetworkError netError = reply->error();
        const QString netErrorText = networkProblem(reply, m_limits.stallTimeoutMs);
        if (outcome.status == 0)
            return fail(netErrorText);
        if (outcome.status == 304 && offset == 0 && (!request.etag.isEmpty() || !request.lastModified.isEmpty())) {
            // The kept package is the server's current one; it is checked as a new download would be.
            if (const QString problem = accept ? accept(targetPath) : QString(); !problem.isEmpty())
                return fail(problem);
            outcome.etag = usableValidator(request.etag);
            outcome.lastModified = usableValidator(request.lastModified);
            outcome.ok = true;
            emit succeeded();
            return outcome;
        }
        if (outcome.status == 416 && offset > 0 && redirects < MaxRedirects) {
            // The part already holds all there is (cut just before its end): it comes again whole.
            QFile::remove(partPath);
            partValidator.clear();
            continue;
        }
        if (outcome.status >= 300 && outcome.status < 400) {
            const QUrl location = url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            if (!isFollowedRedirect(outcome.status) || !location.isValid())
                return fail(yb::problemText(yb::Problem::ServerAnswered, {statusText(reply)}));
            if (redirects >= MaxRedirects)
                return fail(yb::problemText(yb::Problem::TooManyRedirects));
            if (!isAcceptableRedirect(url, location))
                return fail(yb::problemText(yb::Problem::RedirectNotAllowed,
                                            {location.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)}));
            url = location;
            continue;
        }
        if (outcome.status < 200 || outcome.status >= 300)
            return fail(yb::problemText(yb::Problem::ServerAnswered, {statusText(reply)}));
        if (netError != QNetworkReply::NoError)
            return cut(netErrorText);
        if (m_declared > 0 && m_received != m_declared)
            return cut(yb::problemText(yb::Problem::TransferCutOff,
                                       {QString::number(m_received), QString::number(m_declared)}));
        if (outcome.status == 206 && offset > 0) {
            // A server may change a package and keep its ETag: the two halves would then be of two
            // packages. When it says the whole package's digest, the joined part must match it.
            const QByteArray digest = reprDigestSha256(reply->rawHeader("Repr-Digest"));
            if (!digest.isEmpty() && sha256Of(partPath) != digest) {
                if (redirects >= MaxRedirects)
                    return fail(yb::problemText(yb::Problem::DigestMismatch));
                QFile::remove(partPath);
                partValidator.clear();
                continue; // afresh, whole
            }
        }
        if (const QString problem = accept ? accept(partPath) : QString(); !problem.isEmpty())
            return fail(problem);
        if (::rename(partPathBytes.constData(), QFile::encodeName(targetPath).constData()) != 0)
            return fail(yb::problemText(yb::Problem::CantReplace,
                                        {targetPath, QString::fromStdString(yb::systemReason(errno))}));
        outcome.ok = true;
        emit succeeded();
        return outcome;
    }
}

QNetworkRequest PageHttp::requestFor(const QUrl &url, const TransferLimits &limits)
{
    QNetworkRequest request = ::requestFor(url, limits);
    request.setRawHeader("Accept", Accept);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgent));
    return request;
}

PageHttp::PageHttp(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

void PageHttp::abort()
{
    m_aborted = true;
    if (m_current)
        m_current->abort();
}

HttpOutcome PageHttp::get(const QUrl &url, QBuffer *stream)
{
    HttpOutcome outcome;
    m_aborted = false;
    QNetworkReply *reply = startGet(m_network, requestFor(url, m_limits));
    m_current = reply;
    ReplyRun run(reply, m_limits.pageDeadlineMs);
    qint64 received = 0, declared = 0;
    bool begun = false;
    auto begin = [&] {
        if (!begun) {
            begun = true;
            declared = declaredLength(reply);
            emit workBegin(declared);
        }
    };
    auto tooLarge = [&] {
        return yb::problemText(yb::Problem::PageTooLargeToDownload, {mebibytes(m_limits.maxPageBytes)});
    };
    connect(reply, &QNetworkReply::metaDataChanged, run.context(), [&] {
        begin();
        if (declared > m_limits.maxPageBytes)
            run.stop(tooLarge());
    });
    connect(reply, &QNetworkReply::readyRead, run.context(), [&] {
        begin();
        while (reply->bytesAvailable() > 0 && run.stopReason().isEmpty()) {
            const QByteArray block = reply->read(PackageHttp::BlockSize);
            received += block.size();
            if (received > m_limits.maxPageBytes) {
                run.stop(tooLarge());
                return;
            }
            stream->write(block);
            emit work(received);
        }
    });
    run.exec();
    m_current = nullptr;
    begin();

    outcome.status = statusOf(reply);
    if (m_aborted) {
        outcome.cancelled = true;
        outcome.error = yb::problemText(yb::Problem::DownloadCancelled);
    } else if (!run.stopReason().isEmpty())
        outcome.error = run.stopReason();
    else if (run.timedOut())
        outcome.error = yb::problemText(yb::Problem::PageTooSlow, {QString::number(m_limits.pageDeadlineMs / 1000.0)});
    else if (outcome.status == 0)
        outcome.error = networkProblem(reply, m_limits.stallTimeoutMs);
    else if (outcome.status < 200 || outcome.status >= 300)
        outcome.error = yb::problemText(yb::Problem::ServerAnswered, {statusText(reply)});
    else if (reply->error() != QNetworkReply::NoError)
        outcome.error = networkProblem(reply, m_limits.stallTimeoutMs);
    else if (declared > 0 && received != declared)
        outcome.error =
            yb::problemText(yb::Problem::TransferCutOff, {QString::number(received), QString::number(declared)});
    outcome.ok = outcome.error.isEmpty();
    m_ok = outcome.ok;
    emit workEnd();
    m_ok = false;
    return outcome;
}

PageFetchAhead::PageFetchAhead(QNetworkAccessManager *network, QObject *parent) : QObject(parent), m_network(network) {}

PageFetchAhead::~PageFetchAhead()
{
    abort();
}

void PageFetchAhead::start(int key, const QUrl &url)
{
    if (const auto it = m_fetches.find(key); it != m_fetches.end()) {
        if (it->second.url == url)
            return;
        keepOnly({}); // another book's page of that number: start afresh
    }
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
            f->body += reply->read(m_limits.maxPageBytes + 1 - f->body.size());
            if (f->body.size() > m_limits.maxPageBytes)
                return finish(key, false);
            emit progress(key);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] {
        if (Fetch *f = fetchOf(key, reply)) {
            f->body += reply->read(m_limits.maxPageBytes + 1 - f->body.size());
            const int status = statusOf(reply);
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
    return it != m_fetches.end() && it->second.reply == reply ? &it->second : nullptr;
}

void PageFetchAhead::finish(int key, bool ok)
{
    const auto it = m_fetches.find(key);
    if (it == m_fetches.end() || it->second.done)
        return;
    Fetch &f = it->second;
    f.done = true;
    f.ok = ok;
    if (!ok)
        f.body.clear();
    if (QNetworkReply *reply = f.reply) {
        f.reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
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
            return;
        }
}

void PageFetchAhead::keepOnly(const QList<int> &keys)
{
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
    return it != m_fetches.end() && it->second.url == url && !it->second.done;
}

bool PageFetchAhead::busy() const
{
    return std::any_of(m_fetches.begin(), m_fetches.end(), [](const auto &f) { return !f.second.done; });
}

std::optional<QByteArray> PageFetchAhead::take(int key, const QUrl &url)
{
    const auto it = m_fetches.find(key);
    if (it == m_fetches.end() || it->second.url != url || !it->second.done)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    if (it->second.ok)
        bytes = std::move(it->second.body);
    m_fetches.erase(it);
    return bytes;
}

void PageFetchAhead::wait(int key)
{
    const auto it = m_fetches.find(key);
    if (it == m_fetches.end() || it->second.done)
        return;
    QEventLoop loop;
    connect(this, &PageFetchAhead::ended, &loop, [&loop, key](int ended) {
        if (ended == key)
            loop.quit();
    });
    // A fetch that is forgotten meanwhile (the viewer closing) ends the wait through ended().
    loop.exec();
}

std::pair<qint64, qint64> PageFetchAhead::progressOf(int key) const
{
    const auto it = m_fetches.find(key);
    return it == m_fetches.end() ? std::pair<qint64, qint64>{0, 0}
                                 : std::pair<qint64, qint64>{it->second.body.size(), it->second.declared};
}

const QByteArray *PageFetchAhead::bytesOf(int key) const
{
    const auto it = m_fetches.find(key);
    return it != m_fetches.end() && it->second.done && it->second.ok ? &it->second.body : nullptr;
}

QUrl PageFetchAhead::urlOf(int key) const
{
    const auto it = m_fetches.find(key);
    return it != m_fetches.end() ? it->second.url : QUrl();
}
