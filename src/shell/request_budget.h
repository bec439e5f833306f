// The bytes the host holds for the page's requests in flight, bounded in all. A
// request takes its share (the most its body may be) before its body is read and
// gives it back once it is answered, so that many large calls at once never take
// the host's memory: those that do not fit wait until enough is given back. A
// request either holds its whole share or waits holding nothing, so waiting never
// stops the calls that hold theirs, and one that fits goes at once, even past
// larger ones still waiting: a small call never waits behind large ones.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace quillora::shell {

// The bytes of requests the program holds at once: two of the largest request.
inline constexpr std::size_t kMaxRequestBytesInFlight = 128u * 1024 * 1024;

class RequestBudget {
    struct State;

public:
    // Bytes of the budget, given back when it goes (or is reset). Movable, not copyable.
    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share() { reset(); }

        std::size_t bytes() const { return m_bytes; }
        void reset();

    private:
        friend class RequestBudget;
        Share(std::shared_ptr<State> state, std::size_t bytes)
            : m_state(std::move(state)), m_bytes(bytes) {}
        std::shared_ptr<State> m_state;
        std::size_t m_bytes = 0;
    };

    explicit RequestBudget(std::size_t total = kMaxRequestBytesInFlight);

    // Calls `granted` with a share of `bytes` (at most the whole budget): at once,
    // on this thread, when that much is free; else on the thread that gives enough
    // back, without a lock held, once the requests that asked before it and fit
    // then have theirs. Safe from any thread; shares may outlive the budget.
    void take(std::size_t bytes, std::function<void(Share)> granted);

    // The bytes held by shares now, and the number of requests waiting.
    std::size_t held() const;
    std::size_t waiting() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace quillora::shell
