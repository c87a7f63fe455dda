/*
 * Decodes pages on worker threads and keeps the results for one owner thread. A request adds an
 * entry to m_entries and a job to the urgent or the ahead queue; a worker of that queue runs the
 * loader, and finish fulfils the future and runs the callbacks. m_entries has no lock, as the
 * owner thread alone touches it. m_mutex guards the queues and m_stopping, m_readyMutex a job's
 * done flag and callbacks; where both are held, m_mutex is taken first. Whoever takes a job off
 * its queue finishes it, so its promise is set once.
 */
#include "book/PageCache.h"

#include "book/PageArithmetic.h"

#include <algorithm>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace yb {

namespace {

DecodedPage cancelledPage()
{
    // The null image makes failed() count this as a failure.
    return DecodedPage{QImage(), {Problem::DecodingCancelled, {}}, false, QSize()};
}

void runAtIdlePriority()
{
#ifdef __linux__
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
#endif
}

} // namespace

PageCache::PageCache(int capacity, int urgentWorkers, int aheadWorkers) : m_capacity(std::max(1, capacity))
{
    // Each worker serves one queue, so both kinds need at least one thread or that queue would not
    // drain.
    for (int i = 0; i < std::max(1, urgentWorkers); ++i)
        m_workers.emplace_back([this] { work(true); });
    for (int i = 0; i < std::max(1, aheadWorkers); ++i)
        m_workers.emplace_back([this] {
            runAtIdlePriority();
            work(false);
        });
}

PageCache::~PageCache()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto *queue : {&m_urgent, &m_ahead}) {
            // Finishing the queued jobs gives anyone waiting on their futures a cancelled page
            // instead of a broken promise. Loads already running are not interrupted; the joins
            // below wait for them.
            for (const auto &job : *queue)
                finish(*job, cancelledPage());
            queue->clear();
        }
    }
    m_wakeUrgent.notify_all();
    m_wakeAhead.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

void PageCache::work(bool urgentWorker)
{
    auto &queue = urgentWorker ? m_urgent : m_ahead;
    auto &wake = urgentWorker ? m_wakeUrgent : m_wakeAhead;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            wake.wait(lock, [&] { return m_stopping || !queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        // keepOnly sets this flag before it locks the queues, so a worker may take a job that was
        // cancelled a moment earlier.
        if (job->cancelled) {
            finish(*job, cancelledPage());
            continue;
        }
        DecodedPage page;
        try {
            page = job->load();
        } catch (...) {
            // The page keeps its null image, so a loader that throws counts as failed and the next
            // request tries again.
            page.problem = {Problem::PageNotRead, {}};
        }
        job->load = nullptr; // what the loader holds (the page's bytes) goes with the work
        finish(*job, std::move(page));
    }
}

void PageCache::finish(Job &job, DecodedPage page)
{
    std::vector<std::function<void()>> ready;
    {
        // Setting done and taking the callbacks under one lock means whenDone either adds its
        // callback before the swap or sees done and runs it itself; none is lost or run twice.
        // They run after this lock is released, but some callers still hold m_mutex, so a callback
        // must not call back into the cache.
        std::lock_guard lock(m_readyMutex);
        job.result.set_value(std::move(page));
        job.done = true;
        ready.swap(job.ready);
    }
    for (const auto &r : ready)
        r();
}

void PageCache::whenDone(Job &job, std::function<void()> ready)
{
    if (!ready)
        return;
    {
        std::lock_guard lock(m_readyMutex);
        if (!job.done) {
            job.ready.push_back(std::move(ready));
            return;
        }
    }
    ready();
}

void PageCache::forgetFailures()
{
    std::erase_if(m_entries, failed);
}

std::shared_future<DecodedPage> PageCache::request(const PageKey &key, Loader load, bool urgent,
                                                   std::function<void()> ready)
{
    // Failed entries go first, so that the search below can't answer with an old failure.
    forgetFailures();
    const auto held = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    if (held != m_entries.end()) {
        if (urgent) {
            // Work ahead that has not started becomes the reader's work.
            std::unique_lock lock(m_mutex);
            // A job that is already running or finished is in neither queue, so nothing is moved
            // and the caller shares its future.
            const auto queued = std::find(m_ahead.begin(), m_ahead.end(), held->job);
            if (queued != m_ahead.end()) {
                m_ahead.erase(queued);
                m_urgent.push_back(held->job);
                lock.unlock();
                m_wakeUrgent.notify_one();
            }
        }
        whenDone(*held->job, std::move(ready));
        return held->page;
    }
    const qint64 cost = estimatedBytes(key);
    // Work ahead does not push pages out to meet the byte limit. The skipped page gets a ready
    // future but no entry, so a later request can try again.
    if (!urgent && bytes() + cost > m_maxBytes) {
        std::promise<DecodedPage> skipped;
        skipped.set_value(DecodedPage{QImage(), {Problem::NoRoomToDecodeAhead, {}}, false, QSize()});
        if (ready)
            ready();
        return skipped.get_future().share();
    }
    // Stops at an empty cache, so an urgent page larger than the whole byte limit is still loaded.
    while (!m_entries.empty() &&
           (static_cast<int>(m_entries.size()) >= m_capacity || (urgent && bytes() + cost > m_maxBytes)))
        dropOldest();
    auto job = std::make_shared<Job>();
    job->load = std::move(load);
    // No lock is needed yet: no worker can see the job until it is queued below.
    if (ready)
        job->ready.push_back(std::move(ready));
    Entry entry{key, job, job->result.get_future().share()};
    m_entries.push_back(entry);
    {
        std::lock_guard lock(m_mutex);
        (urgent ? m_urgent : m_ahead).push_back(job);
    }
    (urgent ? m_wakeUrgent : m_wakeAhead).notify_one();
    return entry.page;
}

void PageCache::dropOldest()
{
    const std::shared_ptr<Job> job = m_entries.front().job;
    m_entries.erase(m_entries.begin());
    // Work ahead not started yet is dropped with its page; the reader's own work goes on for whoever
    // waits on it (the spread being loaded may be larger than the cache).
    std::lock_guard lock(m_mutex);
    if (const auto queued = std::find(m_ahead.begin(), m_ahead.end(), job); queued != m_ahead.end()) {
        m_ahead.erase(queued);
        job->cancelled = true;
        finish(*job, cancelledPage());
    }
}

qint64 PageCache::estimatedBytes(const PageKey &key)
{
    // With no natural size given, only the pixel limit applies: a key of 8192 x 8192 is counted as
    // 4096 x 4096 at 4 bytes, 64 MiB.
    const QSize most = boundedDecodeSize(key.size, QSize());
    return qint64(std::max(0, most.width())) * std::max(0, most.height()) * 4;
}

qint64 PageCache::bytesOf(const Entry &e)
{
    // A zero wait only asks whether the page is done, since get() would block the owner until the
    // decode ended. Once done, the real bitmap size replaces the estimate, and a failed page
    // counts 0.
    if (e.page.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return estimatedBytes(e.key);
    return e.page.get().image.sizeInBytes();
}

qint64 PageCache::bytes() const
{
    qint64 total = 0;
    for (const Entry &e : m_entries)
        total += bytesOf(e);
    return total;
}

bool PageCache::holds(const PageKey &key) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key && !failed(e); });
}

bool PageCache::failed(const Entry &e)
{
    return e.page.wait_for(std::chrono::seconds(0)) == std::future_status::ready && e.page.get().image.isNull();
}

void PageCache::keepOnly(const std::vector<PageKey> &wanted)
{
    std::vector<Entry> dropped;
    std::erase_if(m_entries, [&](Entry &e) {
        if (std::find(wanted.begin(), wanted.end(), e.key) != wanted.end())
            return false;
        // Stops work that has not started; a load already running goes on to its end.
        e.job->cancelled = true;
        dropped.push_back(std::move(e));
        return true;
    });
    // Cancelled work still waiting is dropped at once, so the reader's work never queues behind it.
    std::lock_guard lock(m_mutex);
    // After m_stopping no worker would take the release job.
    if (!dropped.empty() && !m_stopping) {
        // Handing a page's bitmap back to the system takes a while: a worker does it, first thing,
        // so that a turn's drawing never waits on it.
        auto release = std::make_shared<Job>();
        release->load = [dropped = std::move(dropped)]() mutable {
            dropped.clear();
            return DecodedPage{};
        };
        m_urgent.push_front(std::move(release));
        m_wakeUrgent.notify_one();
    }
    // The release job's own flag is unset, so this sweep leaves it queued.
    for (auto *queue : {&m_urgent, &m_ahead})
        std::erase_if(*queue, [this](const std::shared_ptr<Job> &job) {
            if (!job->cancelled)
                return false;
            finish(*job, cancelledPage());
            return true;
        });
}

} // namespace yb
