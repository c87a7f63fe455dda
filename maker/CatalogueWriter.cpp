/*
 * Runs database steps one at a time on a dedicated thread and gives up waiting when a step exceeds
 * its limit. run() puts the step into the shared state and wakes the thread, which executes it and
 * posts the result back. One mutex guards that state and one condition variable signals both
 * directions. After a timeout the thread is abandoned.
 */
#include "maker/CatalogueWriter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace yb::maker {

namespace {

const char *const ConnectionName = "yb-publish";

} // namespace

// What the run and the thread share; the thread holds it too, so an abandoned thread that wakes
// up at last finds it still there.
struct CatalogueWriter::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    Step step;
    bool stepWaiting = false;
    bool stop = false;
    bool done = false;
    bool ok = false;
    std::string why;
};

CatalogueWriter::CatalogueWriter(int limitSeconds) : m_shared(std::make_shared<Shared>()), m_limitSeconds(limitSeconds)
{
    m_thread = std::thread([shared = m_shared] {
        {
            // The inner scope destroys this handle before removeDatabase below, which needs the
            // connection to be out of use.
            QSqlDatabase db;
            for (;;) {
                Step step;
                {
                    std::unique_lock lock(shared->mutex);
                    shared->changed.wait(lock, [&] { return shared->stepWaiting || shared->stop; });
                    if (!shared->stepWaiting)
                        break;
                    step = std::move(shared->step);
                    shared->stepWaiting = false;
                }
                std::string why;
                // Runs without the mutex: wait_until must take it again to return, so holding it
                // here would defeat the time limit.
                const bool ok = step(db, why);
                std::lock_guard lock(shared->mutex);
                shared->ok = ok;
                shared->why = why;
                shared->done = true;
                shared->changed.notify_all();
            }
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(QString::fromLatin1(ConnectionName));
    });
}

CatalogueWriter::~CatalogueWriter()
{
    if (m_abandoned) {
        // Joining would wait for the stuck step, so the thread is let go.
        m_thread.detach();
        return;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->changed.notify_all();
    }
    m_thread.join();
}

// After TimedOut the step may still be running, so it must not refer to the caller's locals.
CatalogueWriter::Outcome CatalogueWriter::run(Step step, std::string &why)
{
    if (m_abandoned)
        return Outcome::TimedOut;
    std::unique_lock lock(m_shared->mutex);
    m_shared->step = [step = std::move(step)](QSqlDatabase &db, std::string &why) {
        // Looked up here, on the connection's own thread, because Qt ties a connection to the
        // thread that created it.
        if (!db.isValid())
            db = QSqlDatabase::database(QString::fromLatin1(ConnectionName), false);
        return step(db, why);
    };
    m_shared->stepWaiting = true;
    // Left over from the previous step, a true value would end the wait at once with the old
    // result.
    m_shared->done = false;
    m_shared->changed.notify_all();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(m_limitSeconds);
    if (!m_shared->changed.wait_until(lock, until, [&] { return m_shared->done; })) {
        m_abandoned = true;
        return Outcome::TimedOut;
    }
    why = m_shared->why;
    return m_shared->ok ? Outcome::Done : Outcome::Failed;
}

QString CatalogueWriter::connectionName()
{
    return QString::fromLatin1(ConnectionName);
}

} // namespace yb::maker
