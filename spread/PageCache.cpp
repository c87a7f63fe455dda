/*
 * Loads pages on worker threads and hands each out as a shared future, so that repeated requests
 * for a held page share one load. A job belongs to an entry in m_entries and waits in m_queue
 * until a worker takes it. m_mutex guards m_queue and m_stopping but not m_entries, so request,
 * holds and keepOnly must not run at the same time. Whoever takes a job off the queue for good
 * fulfils its promise, which keeps set_value to one call a job.
 */
#include "PageCache.h"

#include <algorithm>

namespace yb {

PageCache::PageCache(int capacity, int workers) : m_capacity(std::max(1, capacity))
{
    for (int i = 0; i < std::max(1, workers); ++i)
        m_workers.emplace_back([this] { work(); });
}

PageCache::~PageCache()
{
    {
        // Fulfilling the waiting jobs here keeps holders of their futures from meeting a broken
        // promise.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const auto &job : m_queue)
            job->result.set_value(DecodedPage{QImage(), QStringLiteral("cancelled"), false, QSize()});
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

void PageCache::work()
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The flag is looked at before the load only; a load under way runs to its end.
        if (job->cancelled) {
            job->result.set_value(DecodedPage{QImage(), QStringLiteral("cancelled"), false, QSize()});
            continue;
        }
        DecodedPage page;
        try {
            page = job->load();
        } catch (...) {
            page.error = QStringLiteral("the page could not be read");
        }
        job->load = nullptr; // what the loader holds (the page's bytes) goes with the work
        job->result.set_value(std::move(page));
    }
}

void PageCache::forgetFailures()
{
    std::erase_if(m_entries, failed);
}

std::shared_future<DecodedPage> PageCache::request(const PageKey &key, Loader load, bool urgent)
{
    // With failures dropped first, a page that failed earlier is loaded again instead of handing
    // back its old error.
    forgetFailures();
    const auto held = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    if (held != m_entries.end()) {
        if (urgent) {
            std::lock_guard lock(m_mutex);
            const auto queued = std::find(m_queue.begin(), m_queue.end(), held->job);
            if (queued != m_queue.end()) {
                m_queue.erase(queued);
                m_queue.push_front(held->job);
            }
        }
        return held->page;
    }
    auto job = std::make_shared<Job>();
    job->load = std::move(load);
    Entry entry{key, job, job->result.get_future().share()};
    // The oldest entry goes, not the least recently used: with a capacity of 2 and A, B held, C
    // pushes out A even if A was just asked for again.
    if (static_cast<int>(m_entries.size()) >= m_capacity) {
        m_entries.front().job->cancelled = true;
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back(entry);
    {
        std::lock_guard lock(m_mutex);
        if (urgent)
            m_queue.push_front(job);
        else
            m_queue.push_back(job);
    }
    m_wake.notify_one();
    return entry.page;
}

bool PageCache::holds(const PageKey &key) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key && !failed(e); });
}

bool PageCache::failed(const Entry &e)
{
    // The wait of zero seconds tests first, so get never blocks on a load still running.
    return e.page.wait_for(std::chrono::seconds(0)) == std::future_status::ready && e.page.get().image.isNull();
}

void PageCache::keepOnly(const std::vector<PageKey> &wanted)
{
    std::erase_if(m_entries, [&](const Entry &e) {
        if (std::find(wanted.begin(), wanted.end(), e.key) != wanted.end())
            return false;
        e.job->cancelled = true;
        return true;
    });
    // Cancelled work still waiting is dropped at once, so the reader's work never queues behind it.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_queue, [](const std::shared_ptr<Job> &job) {
        if (!job->cancelled)
            return false;
        job->result.set_value(DecodedPage{QImage(), QStringLiteral("cancelled"), false, QSize()});
        return true;
    });
}

} // namespace yb
