/*
 * Keeps one shared State, which holds a count of held bytes and a queue of waiters, behind a
 * mutex. take grants at once when the bytes fit and otherwise queues the callback. Each Share
 * holds the State and, when reset or destroyed, calls giveBack, which returns its bytes and grants
 * every queued request that now fits. Grant callbacks run with the lock released.
 */
#include "shell/request_budget.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace quillora::shell {

struct RequestBudget::State : std::enable_shared_from_this<State> {
    struct Waiter {
        std::size_t bytes;
        std::function<void(Share)> granted;
    };

    explicit State(std::size_t bytes) : total(bytes) {}

    // Gives `bytes` back and grants, in order, every waiting request that then fits.
    void giveBack(std::size_t bytes) {
        std::vector<Waiter> ready;
        {
            std::lock_guard lock(mutex);
            held -= bytes;
            // The whole queue is scanned, not only its head: with 8 bytes free and waiters of 60
            // and then 2 bytes, the 60 stays queued and the 2 is granted.
            for (auto it = waiters.begin(); it != waiters.end();) {
                if (it->bytes <= total - held) {
                    held += it->bytes;
                    ready.push_back(std::move(*it));
                    it = waiters.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& w : ready)
            w.granted(Share(shared_from_this(), w.bytes));
    }

    const std::size_t total;
    mutable std::mutex mutex;
    std::size_t held = 0;
    std::deque<Waiter> waiters;
};

RequestBudget::Share::Share(Share&& other) noexcept
    : m_state(std::move(other.m_state)), m_bytes(std::exchange(other.m_bytes, 0)) {}

RequestBudget::Share& RequestBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void RequestBudget::Share::reset() {
    if (auto state = std::exchange(m_state, nullptr))
        state->giveBack(std::exchange(m_bytes, 0));
}

RequestBudget::RequestBudget(std::size_t total) : m_state(std::make_shared<State>(total)) {}

void RequestBudget::take(std::size_t bytes, std::function<void(Share)> granted) {
    // Capping at total lets a larger request run once the whole budget is free, instead of never
    // fitting.
    bytes = std::min(bytes, m_state->total);
    {
        std::lock_guard lock(m_state->mutex);
        if (bytes > m_state->total - m_state->held) {
            m_state->waiters.push_back({bytes, std::move(granted)});
            return;
        }
        m_state->held += bytes;
    }
    granted(Share(m_state, bytes));
}

std::size_t RequestBudget::held() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

std::size_t RequestBudget::waiting() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->waiters.size();
}

} // namespace quillora::shell
