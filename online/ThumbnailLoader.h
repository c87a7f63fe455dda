#pragma once

#include "core/CancelToken.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PageHttp;
class QNetworkAccessManager;
struct TransferLimits;

// The page overview's thumbnails: decoded on workers of their own at thumbnail size, only for the
// pages the overview asks for (those in view, then a screen ahead), into a cache bounded in pages
// and bytes. Pages of a package are read on the workers; web pages are fetched a few at once, in
// the order asked for, each within its own deadline, so a slow page holds up only its own cell. A
// page that can't be had is marked missing.
class ThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    // The bytes of a page of the package; runs on a worker (nothing when it can't be read).
    using PageReader = std::function<std::optional<QByteArray>(int pageIndex)>;
    // A web page's address; runs on the window's thread (nothing when the catalogue gives none).
    using PageAddress = std::function<std::optional<QUrl>(int pageIndex)>;

    static constexpr int MaxThumbnails = 2000;
    static constexpr qint64 MaxThumbnailBytes = 96LL << 20;
    static constexpr int MaxWanted = 600; // pages asked for at once: a screenful and one ahead
    // Web pages fetched at once: enough that one slow page leaves the rest flowing, few enough to
    // leave the page network's connections to the host free for the reader's own page.
    static constexpr int MaxFetchesAtOnce = 4;
    // A thumbnail's page is given up after this (or the reader's page deadline, when shorter): a
    // page that trickles shows as missing instead of a placeholder for minutes.
    static constexpr int FetchDeadlineMs = 20 * 1000;

    ThumbnailLoader(QNetworkAccessManager *network, const TransferLimits &limits, qint64 maxPixels,
                    QObject *parent = nullptr);
    ~ThumbnailLoader() override; // ends the fetches, drops waiting work and waits for the running

    // The book whose thumbnails are made; what was made stays while `book` (its identity) and the
    // page count stay the same. Web pages that could not be had are asked for again.
    void setPackageBook(const QString &book, int pageCount, PageReader read);
    void setWebBook(const QString &book, int pageCount, PageAddress address);
    // Thumbnails are made to fit this box (device pixels); a new box makes them anew.
    void setBox(QSize box);
    // The pages wanted, most wanted first; work on others that has not started is dropped.
    void want(const std::vector<int> &pages);

    enum class State { Waiting, Ready, Missing };
    State state(int pageIndex) const;
    QImage thumbnail(int pageIndex) const;
    int pageCount() const { return m_pageCount; }

signals:
    void ready(int pageIndex); // ready or missing

private:
    void reset(int pageCount);
    void pump();
    void decode(int pageIndex, QByteArray bytes);
    void done(quint64 generation, int pageIndex, const QImage &image);
    void fetched(quint64 generation, int pageIndex, const QByteArray &bytes);
    void endFetches(const QSet<int> &keep);
    void startJob(int pageIndex, std::function<QImage()> make);
    void dropWaitingJobs();

    QThreadPool m_pool;
    PageHttp *m_http = nullptr;
    qint64 m_maxPixels;
    quint64 m_generation = 0;
    QString m_book;
    int m_pageCount = 0;
    PageReader m_read;
    PageAddress m_address;
    QSize m_box;
    std::vector<int> m_wanted;
    QSet<int> m_working;                                  // decoding or being fetched
    QHash<int, std::shared_ptr<std::atomic_bool>> m_jobs; // handed to the workers: whether begun
    QHash<int, yb::CancelToken> m_fetching;               // web pages on their way; cancelling one ends it
    QCache<int, QImage> m_cache;
    QSet<int> m_missing;
};
