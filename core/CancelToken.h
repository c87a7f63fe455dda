#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace yb {

// The one way to end work that is under way: a shared flag that long jobs on workers poll, and the
// ends that transfers register (an abort) which cancel() runs once. Copies share one state; a token
// made by default can be cancelled too. Work that ends because its token was cancelled reports
// nothing, so no answer reaches an owner that has gone.
class CancelToken
{
public:
    CancelToken() : m_state(std::make_shared<State>()) {}

    void cancel() const
    {
        std::vector<std::pair<std::size_t, std::function<void()>>> ends;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->cancelled.exchange(true))
                return;
            ends.swap(m_state->ends);
        }
        for (const auto &end : ends)
            end.second();
    }
    bool cancelled() const { return m_state->cancelled.load(std::memory_order_relaxed); }
    // Runs end when the token is cancelled (at once when it already is); the number returned
    // forgets it again, once the work it would end is over.
    std::size_t onCancel(std::function<void()> end) const
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->cancelled) {
                m_state->ends.emplace_back(++m_state->lastId, std::move(end));
                return m_state->lastId;
            }
        }
        end();
        return 0;
    }
    void forget(std::size_t id) const
    {
        std::lock_guard lock(m_state->mutex);
        std::erase_if(m_state->ends, [id](const auto &e) { return e.first == id; });
    }
    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    struct State
    {
        std::atomic_bool cancelled{false};
        std::mutex mutex;
        std::size_t lastId = 0;
        std::vector<std::pair<std::size_t, std::function<void()>>> ends;
    };
    std::shared_ptr<State> m_state;
};

} // namespace yb
