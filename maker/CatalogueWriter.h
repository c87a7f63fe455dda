#pragma once

#include <QSqlDatabase>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace yb::maker {

// The SQL catalogue's connection of one yb publish, on a thread of its own. Each step the run asks
// for is given the same time limit: a server that stops answering (frozen, while its kernel still
// acknowledges every packet, so neither TCP keepalives nor timeouts on the socket end the wait) ends
// the step on time. The run then cleans up what it staged and ends; the thread, stuck in the
// driver, is left to the end of the process.
class CatalogueWriter
{
public:
    enum class Outcome { Done, Failed, TimedOut };
    using Step = std::function<bool(QSqlDatabase &db, std::string &why)>;

    explicit CatalogueWriter(int limitSeconds);
    ~CatalogueWriter();
    CatalogueWriter(const CatalogueWriter &) = delete;
    CatalogueWriter &operator=(const CatalogueWriter &) = delete;

    // Runs step on the connection's thread (the first step opens the connection into db) and waits
    // at most the limit for it. After a step that timed out no other runs.
    Outcome run(Step step, std::string &why);
    int limitSeconds() const { return m_limitSeconds; }
    // The name the first step gives the connection it adds (QSqlDatabase::addDatabase).
    static QString connectionName();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    int m_limitSeconds;
    bool m_abandoned = false;
};

} // namespace yb::maker
