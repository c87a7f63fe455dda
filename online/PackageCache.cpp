#include "PackageCache.h"

#include "PageFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <map>
#include <signal.h>

namespace {

const char *const MetaSuffix = ".ini";

QString settingText(const QByteArray &value)
{
    return QString::fromLatin1(usableValidator(value));
}

QByteArray settingBytes(const QSettings &meta, const char *key)
{
    return usableValidator(meta.value(QLatin1String(key)).toString().toLatin1());
}

} // namespace

PackageCache::PackageCache(QString folder, qint64 maxBytes) : m_folder(std::move(folder)), m_maxBytes(maxBytes) {}

PackageCache::~PackageCache() = default;

bool PackageCache::ready(QString *why)
{
    if (m_folder.isEmpty()) {
        *why = QStringLiteral("there is no cache folder");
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
    lock->setStaleLockTime(0); // a lock of a viewer that died is taken over
    QSettings meta(s + QLatin1String(MetaSuffix), QSettings::IniFormat);
    if (QFileInfo(c.request.targetPath).isFile()) {
        c.request.etag = settingBytes(meta, "etag");
        c.request.lastModified = settingBytes(meta, "lastModified");
    }
    if (lock->tryLock(0)) {
        c.lock = lock;
        c.request.partPath = s + QStringLiteral(".part");
        c.request.partValidator = settingBytes(meta, "partValidator");
    }
    return c;
}

PackageCache::Fetched PackageCache::fetch(PackageHttp &http, const QUrl &url,
                                          const std::function<QString(const QString &)> &accept) const
{
    Claim claim = this->claim(url);
    HttpOutcome outcome = http.get(url, claim.request, accept);
    if (!outcome.ok && outcome.status == 304) {
        // The kept package is current but no longer usable (changed on disk): afresh.
        forget(url);
        claim = this->claim(url);
        outcome = http.get(url, claim.request, accept);
    }
    remember(url, outcome);
    if (outcome.ok)
        evict(url);
    return {outcome, claim.request.targetPath, claim.lock};
}

void PackageCache::remember(const QUrl &url, const HttpOutcome &outcome) const
{
    QSettings meta(stem(url) + QLatin1String(MetaSuffix), QSettings::IniFormat);
    meta.setValue(QStringLiteral("opened"), QDateTime::currentMSecsSinceEpoch());
    if (outcome.ok) {
        meta.setValue(QStringLiteral("etag"), settingText(outcome.etag));
        meta.setValue(QStringLiteral("lastModified"), settingText(outcome.lastModified));
        meta.remove(QStringLiteral("partValidator"));
    } else {
        meta.setValue(QStringLiteral("partValidator"), settingText(outcome.partValidator));
    }
    meta.sync();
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
        if (isNumber && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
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
            const QSettings meta(s + QLatin1String(MetaSuffix), QSettings::IniFormat);
            h = {s, meta.value(QStringLiteral("opened"), 0).toLongLong(), 0};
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
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        removeStem(h.stem);
        total -= h.bytes;
    }
}
