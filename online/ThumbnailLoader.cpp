#include "online/ThumbnailLoader.h"

#include "book/OverviewGrid.h"
#include "online/HttpClients.h"

#include <QThread>

namespace {

// Work handed to the workers at once; the rest waits in the wanted list, so dropping it costs nothing.
constexpr int QueuedPerWorker = 2;

// The cache counts KiB; no thumbnail counts less than its share of the page bound.
qint64 costOf(const QImage &image)
{
    constexpr qint64 least = ThumbnailLoader::MaxThumbnailBytes / 1024 / ThumbnailLoader::MaxThumbnails;
    return std::max<qint64>(least, image.sizeInBytes() / 1024);
}

} // namespace

ThumbnailLoader::ThumbnailLoader(QNetworkAccessManager *network, const TransferLimits &limits, qint64 maxPixels,
                                 QObject *parent)
    : QObject(parent), m_http(new PageHttp(network, this)), m_maxPixels(maxPixels)
{
    m_pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), 4)));
    TransferLimits own = limits;
    own.pageDeadlineMs = std::min(limits.pageDeadlineMs, FetchDeadlineMs);
    m_http->setLimits(own);
    m_cache.setMaxCost(MaxThumbnailBytes / 1024);
}

ThumbnailLoader::~ThumbnailLoader()
{
    endFetches({});
    m_pool.clear();
    m_pool.waitForDone();
}

void ThumbnailLoader::reset(int pageCount)
{
    ++m_generation;
    m_pool.clear();
    m_jobs.clear();
    endFetches({});
    m_working.clear();
    m_cache.clear();
    m_missing.clear();
    m_wanted.clear();
    m_pageCount = std::max(0, pageCount);
}

void ThumbnailLoader::setPackageBook(const QString &book, int pageCount, PageReader read)
{
    if (book == m_book && pageCount == m_pageCount && m_read) {
        m_read = std::move(read);
        return;
    }
    reset(pageCount);
    m_book = book;
    m_read = std::move(read);
    m_address = nullptr;
}

void ThumbnailLoader::setWebBook(const QString &book, int pageCount, PageAddress address)
{
    if (book == m_book && pageCount == m_pageCount && m_address) {
        m_address = std::move(address);
        // A page given up (slow, or not there then) is worth another try when the overview opens again.
        m_missing.clear();
        return;
    }
    reset(pageCount);
    m_book = book;
    m_read = nullptr;
    m_address = std::move(address);
}

void ThumbnailLoader::setBox(QSize box)
{
    if (box == m_box)
        return;
    const int count = m_pageCount;
    reset(count);
    m_box = box;
}

void ThumbnailLoader::want(const std::vector<int> &pages)
{
    m_wanted.clear();
    for (const int page : pages) {
        if (int(m_wanted.size()) >= MaxWanted)
            break;
        if (page >= 0 && page < m_pageCount)
            m_wanted.push_back(page);
    }
    dropWaitingJobs();
    endFetches(QSet<int>(m_wanted.begin(), m_wanted.end()));
    pump();
}

void ThumbnailLoader::endFetches(const QSet<int> &keep)
{
    for (auto it = m_fetching.begin(); it != m_fetching.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        // Cancelling ends the transfer at once; it answers nothing afterwards.
        const yb::CancelToken token = it.value();
        m_working.remove(it.key());
        it = m_fetching.erase(it);
        token.cancel();
    }
}

ThumbnailLoader::State ThumbnailLoader::state(int pageIndex) const
{
    if (m_cache.contains(pageIndex))
        return State::Ready;
    return m_missing.contains(pageIndex) ? State::Missing : State::Waiting;
}

QImage ThumbnailLoader::thumbnail(int pageIndex) const
{
    const QImage *image = m_cache.object(pageIndex);
    return image ? *image : QImage();
}

void ThumbnailLoader::pump()
{
    if (m_box.isEmpty())
        return;
    const int room = m_pool.maxThreadCount() * QueuedPerWorker;
    for (const int page : m_wanted) {
        // In the order asked for: the next page starts only when there is room for it.
        if (m_read ? m_working.size() >= room : m_fetching.size() >= MaxFetchesAtOnce)
            return;
        if (m_working.contains(page) || m_cache.contains(page) || m_missing.contains(page))
            continue;
        if (m_read) {
            m_working.insert(page);
            const QSize box = m_box;
            const qint64 maxPixels = m_maxPixels;
            startJob(page, [read = m_read, page, box, maxPixels] {
                const std::optional<QByteArray> bytes = read(page);
                return bytes ? yb::decodeThumbnail(*bytes, box, maxPixels) : QImage();
            });
        } else if (m_address) {
            const std::optional<QUrl> url = m_address(page);
            if (!url) {
                m_missing.insert(page);
                emit ready(page);
                continue;
            }
            m_working.insert(page);
            const yb::CancelToken token;
            m_fetching.insert(page, token);
            // The transfer answers through its owner, a child of this loader, and never once the
            // token is cancelled: the answer finds this loader and this fetch.
            m_http->start(*url, token,
                          [this, page, gen = m_generation](const HttpOutcome &outcome, const QByteArray &body) {
                              fetched(gen, page, outcome.ok ? body : QByteArray());
                          });
        }
    }
}

void ThumbnailLoader::fetched(quint64 generation, int pageIndex, const QByteArray &bytes)
{
    if (generation != m_generation || !m_fetching.remove(pageIndex))
        return;
    if (bytes.isEmpty()) {
        done(generation, pageIndex, QImage());
        return;
    }
    startJob(pageIndex,
             [bytes, box = m_box, maxPixels = m_maxPixels] { return yb::decodeThumbnail(bytes, box, maxPixels); });
    pump();
}

void ThumbnailLoader::startJob(int pageIndex, std::function<QImage()> make)
{
    auto started = std::make_shared<std::atomic_bool>(false);
    m_jobs.insert(pageIndex, started);
    m_pool.start([this, pageIndex, make = std::move(make), started, gen = m_generation] {
        started->store(true);
        const QImage image = make();
        // The loader waits for its workers before it goes, so it is there to receive this.
        QMetaObject::invokeMethod(
            this, [this, gen, pageIndex, image] { done(gen, pageIndex, image); }, Qt::QueuedConnection);
    });
}

void ThumbnailLoader::dropWaitingJobs()
{
    // Work not started yet is dropped; work under way reports as usual.
    m_pool.clear();
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it.value()->load()) {
            ++it;
        } else {
            m_working.remove(it.key());
            it = m_jobs.erase(it);
        }
    }
}

void ThumbnailLoader::done(quint64 generation, int pageIndex, const QImage &image)
{
    if (generation != m_generation)
        return;
    m_working.remove(pageIndex);
    m_jobs.remove(pageIndex);
    if (image.isNull())
        m_missing.insert(pageIndex);
    else
        m_cache.insert(pageIndex, new QImage(image), costOf(image));
    emit ready(pageIndex);
    pump();
}
