#pragma once

#include "book/JpegDecoder.h"

#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace yb {

// Which decoded page: the package (its path and the identity of the file, so a package replaced on
// disk is never answered from what was decoded of the old one), the page's index and the device
// size it was decoded at.
struct PageKey
{
    QString package;
    qint64 fileIdentity = 0;
    int index = -1;
    QSize size;
    bool operator==(const PageKey &) const = default;
};

// A small cache of decoded pages, filled by worker threads: the pages of the spread being shown
// and of its neighbours, bounded in pages and in bytes. The owner says which pages it still wants
// (keepOnly); everything else is dropped, and work on it that has not started is cancelled. The work the reader waits
// for is put ahead of work done ahead. Used from one thread; the loaders run on the workers.
class PageCache
{
public:
    using Loader = std::function<DecodedPage()>;

    // The most pages held: the current spread and the two around it.
    static constexpr int DefaultCapacity = 6;
    // The most bytes held: six pages filling a 4K screen; an installation may change it.
    static constexpr qint64 DefaultMaxBytes = 256LL << 20;

    // urgentWorkers decode what the reader waits for; aheadWorkers, at the system's idle priority,
    // the rest, so work ahead never takes the processor from drawing the spread just turned to.
    explicit PageCache(int capacity = DefaultCapacity, int urgentWorkers = 2, int aheadWorkers = 2);
    ~PageCache();
    PageCache(const PageCache &) = delete;
    PageCache &operator=(const PageCache &) = delete;

    // The page for key: the one held or being made, or one made now by load. `urgent` puts its work
    // (new or already waiting) ahead of work done ahead, and makes room for it by dropping the oldest
    // pages; work ahead that would not fit beside what is held is not done (its page says so). A
    // failed load is not kept. `ready` runs once the page's work is over, however it ended (at once
    // when it already is), on whichever thread ends it: it should only post a note to its owner.
    std::shared_future<DecodedPage> request(const PageKey &key, Loader load, bool urgent,
                                            std::function<void()> ready = {});
    // Whether key is held or being made (a page whose making failed is not held).
    bool holds(const PageKey &key) const;
    // Drops every page not in wanted (and cancels its work when it has not started).
    void keepOnly(const std::vector<PageKey> &wanted);
    void clear() { keepOnly({}); }
    int size() const { return static_cast<int>(m_entries.size()); }
    int capacity() const { return m_capacity; }
    void setMaxBytes(qint64 bytes) { m_maxBytes = std::max<qint64>(0, bytes); }
    qint64 maxBytes() const { return m_maxBytes; }
    // What the pages held take: their bitmaps, and for pages being made the most they can take.
    qint64 bytes() const;
    // The most a page decoded for key can take.
    static qint64 estimatedBytes(const PageKey &key);

private:
    struct Job
    {
        Loader load;
        std::promise<DecodedPage> result;
        std::atomic<bool> cancelled{false};
        bool done = false;                       // under m_readyMutex
        std::vector<std::function<void()>> ready; // under m_readyMutex
    };
    void finish(Job &job, DecodedPage page);
    void whenDone(Job &job, std::function<void()> ready);
    struct Entry
    {
        PageKey key;
        std::shared_ptr<Job> job;
        std::shared_future<DecodedPage> page;
    };
    void work(bool urgentWorker);
    void forgetFailures();
    static bool failed(const Entry &e);
    static qint64 bytesOf(const Entry &e);
    void dropOldest();

    int m_capacity;
    qint64 m_maxBytes = DefaultMaxBytes;
    std::vector<Entry> m_entries; // oldest first
    std::mutex m_mutex;
    std::mutex m_readyMutex;
    std::condition_variable m_wakeUrgent, m_wakeAhead;
    std::deque<std::shared_ptr<Job>> m_urgent, m_ahead;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace yb
