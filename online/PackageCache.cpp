#include "online/PackageCache.h"

#include "book/IniFile.h"
#include "core/PageFile.h"
#include "core/Platform.h"
#include "core/ProblemText.h"
#include "core/RawFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <algorithm>
#include <cerrno>
#include <map>

namespace {

const char *const MetaSuffix = ".ini";
// QLockFile writes a process id, a host and an application name.
constexpr qint64 MaxLockFileBytes = 4096;

QString settingText(const QByteArray &value)
{
    return QString::fromLatin1(usableValidator(value));
}

QByteArray settingBytes(const IniFile &meta, const char *key)
{
    return usableValidator(meta.value(QLatin1String(key)).toLatin1());
}

// What is known of a kept package. A record that is not a small regular file (a pipe, a link, a
// folder, a huge file) is removed and taken as none: at worst the package is downloaded again.
IniFile readMeta(const QString &stem)
{
    IniFile meta;
    const QString path = stem + QLatin1String(MetaSuffix);
    if (meta.read(path) == IniFile::Opened::Refused)
        QFile::remove(path);
    return meta;
}

// QLockFile opens an existing lock by path: a pipe there would block it for ever. The lock file is
// checked first and removed when it can't be a lock; the folder is this user's alone, so only the
// user's own programs could plant another between the check and the lock.
bool tryLock(QLockFile &lock, const QString &path)
{
    bool missing = false;
    if (!yb::RawFile::openBounded(QFile::encodeName(path).toStdString(), MaxLockFileBytes, nullptr, &missing)
             .isOpen() &&
        !missing && !QFile::remove(path))
        return false;
    lock.setStaleLockTime(0); // a lock of a viewer that died is taken over
    return lock.tryLock(0);
}

} // namespace

PackageCache::PackageCache(QString folder, qint64 maxBytes) : m_folder(std::move(folder)), m_maxBytes(maxBytes) {}

PackageCache::~PackageCache() = default;

bool PackageCache::ready(QString *why)
{
    if (m_folder.isEmpty()) {
        *why = yb::problemText(yb::Problem::NoCacheFolder);
        return false;
    }
    // Only this user reads and writes the packages and their part files.
    std::string reason;
    QDir().mkpath(QFileInfo(m_folder).absolutePath());
    if (!yb::ensurePrivateFolder(QFile::encodeName(m_folder).toStdString(), &reason)) {
        *why = QString::fromStdString(reason);
        return false;
    }
    return true;
}

QString privateDiskCacheFolder(const QString &folder)
{
    if (folder.isEmpty())
        return QString();
    // Qt opens the files in these folders by path; as they are private, only this user's own programs
    // could plant anything there.
    for (const QString &f : {folder, folder + QStringLiteral("/data8"), folder + QStringLiteral("/prepared")})
        if (!yb::ensurePrivateFolder(QFile::encodeName(f).toStdString(), nullptr))
            return QString();
    return folder;
}

QString PackageCache::pagesFolder() const
{
    return m_folder.isEmpty() ? QString() : privateDiskCacheFolder(m_folder + QStringLiteral("/pages"));
}

QString PackageCache::stem(const QUrl &url) const
{
    // The address decides the name: no part of it reaches the file system as a path.
    const QByteArray hash = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex().left(24);
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash);
}

QString PackageCache::packagePath(const QUrl &url) const
{
    return stem(url) + QStringLiteral(".yb");
}

PackageCache::Claim PackageCache::claim(const QUrl &url) const
{
    Claim c;
    const QString s = stem(url);
    c.request.targetPath = s + QStringLiteral(".yb");
    auto lock = std::make_shared<QLockFile>(s + QStringLiteral(".lock"));
    const IniFile meta = readMeta(s);
    if (QFileInfo(c.request.targetPath).isFile()) {
        c.request.etag = settingBytes(meta, "etag");
        c.request.lastModified = settingBytes(meta, "lastModified");
    }
    if (tryLock(*lock, s + QStringLiteral(".lock"))) {
        c.lock = lock;
        c.request.partPath = s + QStringLiteral(".part");
        c.request.partValidator = settingBytes(meta, "partValidator");
    }
    return c;
}

void PackageCache::start(PackageHttp &http, const QUrl &url, std::function<QString(const QString &)> accept,
                         yb::CancelToken token, std::function<void(const Fetched &)> done) const
{
    // The handlers hold a cache of their own over the same folder, never this one, which may go first.
    download(std::make_shared<const PackageCache>(m_folder, m_maxBytes), http, url, std::move(accept), std::move(token),
             std::move(done), true);
}

void PackageCache::download(const std::shared_ptr<const PackageCache> &cache, PackageHttp &http, const QUrl &url,
                            std::function<QString(const QString &)> accept, yb::CancelToken token,
                            std::function<void(const Fetched &)> done, bool first)
{
    Claim claim = cache->claim(url);
    claim.request.whenCancelled = [cache, url](const HttpOutcome &outcome) { cache->remember(url, outcome); };
    const PackageRequest request = claim.request;
    // http answers only while it lives, so the handler may name it.
    http.start(url, request, accept, token,
               [cache, &http, url, accept, token, done = std::move(done), first, claim](const HttpOutcome &outcome) {
                   if (!outcome.ok && outcome.status == 304 && first) {
                       // The kept package is current but no longer usable (changed on disk): afresh.
                       cache->forget(url);
                       return download(cache, http, url, accept, token, done, false);
                   }
                   cache->remember(url, outcome);
                   if (outcome.ok)
                       cache->evict(url);
                   done({outcome, claim.request.targetPath, claim.lock});
               });
}

void PackageCache::remember(const QUrl &url, const HttpOutcome &outcome) const
{
    const QString s = stem(url);
    IniFile meta = readMeta(s);
    meta.setValue(QStringLiteral("opened"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    if (outcome.ok) {
        meta.setValue(QStringLiteral("etag"), settingText(outcome.etag));
        meta.setValue(QStringLiteral("lastModified"), settingText(outcome.lastModified));
        meta.remove(QStringLiteral("partValidator"));
    } else {
        meta.setValue(QStringLiteral("partValidator"), settingText(outcome.partValidator));
    }
    meta.write(s + QLatin1String(MetaSuffix));
}

void PackageCache::forget(const QUrl &url) const
{
    removeStem(stem(url));
}

void PackageCache::removeStem(const QString &stem)
{
    QFile::remove(stem + QStringLiteral(".yb"));
    QFile::remove(stem + QStringLiteral(".part"));
    QFile::remove(stem + QLatin1String(MetaSuffix));
}

QFileInfoList PackageCache::heldFiles() const
{
    return QDir(m_folder).entryInfoList({QStringLiteral("*.yb"), QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

qint64 PackageCache::bytesHeld() const
{
    qint64 total = 0;
    for (const QFileInfo &f : heldFiles())
        total += f.size();
    return total;
}

void PackageCache::evict(const QUrl &keep) const
{
    // Part files of single downloads (".part-PID") whose viewer died before it could remove them.
    for (const QFileInfo &f : QDir(m_folder).entryInfoList({QStringLiteral("*.yb.part-*")}, QDir::Files)) {
        bool isNumber = false;
        const qint64 pid = f.fileName().section(QStringLiteral(".part-"), -1).toLongLong(&isNumber);
        if (isNumber && yb::processGone(pid))
            QFile::remove(f.filePath());
    }
    struct Held
    {
        QString stem;
        qint64 opened, bytes;
    };
    std::map<QString, Held> byStem; // a package and its part count together
    qint64 total = 0;
    const QString kept = stem(keep);
    for (const QFileInfo &f : heldFiles()) {
        total += f.size();
        const QString s = f.absolutePath() + QLatin1Char('/') + f.completeBaseName();
        if (s == kept)
            continue;
        Held &h = byStem[s];
        if (h.stem.isEmpty()) {
            h = {s, readMeta(s).value(QStringLiteral("opened")).toLongLong(), 0};
        }
        h.bytes += f.size();
    }
    std::vector<Held> held;
    for (const auto &entry : byStem)
        held.push_back(entry.second);
    std::sort(held.begin(), held.end(), [](const Held &a, const Held &b) { return a.opened < b.opened; });
    for (const Held &h : held) {
        if (total <= m_maxBytes)
            break;
        // A package another viewer is reading or downloading stays.
        QLockFile lock(h.stem + QStringLiteral(".lock"));
        if (!tryLock(lock, h.stem + QStringLiteral(".lock")))
            continue;
        removeStem(h.stem);
        total -= h.bytes;
    }
}
