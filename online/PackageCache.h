#pragma once

#include "online/HttpClients.h"

#include <QFileInfoList>
#include <QString>
#include <QUrl>
#include <memory>

class QLockFile;

// Downloaded packages kept in the user's cache folder, one per address (so per yearbook and per
// server), each with the validators its server sent, so the next start asks whether it changed
// instead of downloading it again, and a download cut off midway goes on where it stopped. Past
// the size limit the packages opened least recently go first.
// The folder for a QNetworkDiskCache when it and the folders Qt makes in it are this user's own,
// private folders (made when missing); empty when they can't be.
QString privateDiskCacheFolder(const QString &folder);

class PackageCache
{
public:
    PackageCache(QString folder, qint64 maxBytes);
    ~PackageCache();
    PackageCache(const PackageCache &) = delete;
    PackageCache &operator=(const PackageCache &) = delete;

    // Creates the folder, private to the user, when it is not there; false (and why) when it
    // can't be used.
    bool ready(QString *why);

    // What a download of url may reuse. While the returned claim lives, this viewer alone writes
    // the package's part file; another viewer downloading the same package meanwhile gets a
    // request without a kept part.
    struct Claim
    {
        PackageRequest request;
        std::shared_ptr<QLockFile> lock;
    };
    Claim claim(const QUrl &url) const;
    // Downloads url into its kept package: asked for conditionally, a kept part resumed, a kept
    // package found unusable on a 304 fetched afresh once. The outcome is remembered and room is
    // made. done gets it, as PackageHttp::start() answers, with the claim, to be held while the
    // package is read. A download ended by token is remembered too, so its part is resumed next time.
    struct Fetched
    {
        HttpOutcome outcome;
        QString path;
        std::shared_ptr<QLockFile> claim;
    };
    void start(PackageHttp &http, const QUrl &url, std::function<QString(const QString &)> accept,
               yb::CancelToken token, std::function<void(const Fetched &)> done) const;
    // Records a download's outcome: the validators of a complete package, or those of a part kept
    // to resume; a failure with neither forgets what was kept. The package counts as opened now.
    void remember(const QUrl &url, const HttpOutcome &outcome) const;
    // The package and what is known of it go (a kept package found unusable).
    void forget(const QUrl &url) const;
    // Removes the packages opened least recently until the cache fits its limit; keep stays.
    void evict(const QUrl &keep) const;

    // The folder for the page disk cache (QNetworkDiskCache), checked with the folders Qt keeps in
    // it to be real folders of this user's, private; empty when they are not (then pages are not kept).
    QString pagesFolder() const;

    QString packagePath(const QUrl &url) const;
    qint64 bytesHeld() const;

private:
    static void download(const std::shared_ptr<const PackageCache> &cache, PackageHttp &http, const QUrl &url,
                         std::function<QString(const QString &)> accept, yb::CancelToken token,
                         std::function<void(const Fetched &)> done, bool first);
    QString stem(const QUrl &url) const;
    QFileInfoList heldFiles() const;
    static void removeStem(const QString &stem);
    QString m_folder;
    qint64 m_maxBytes;
};
