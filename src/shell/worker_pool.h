#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillora::shell {

// A fixed set of worker threads for slow work. Each thread takes the oldest job
// queued, so a pool of one thread runs its jobs one after another in the order
// they were submitted. Jobs still queued when the pool is destroyed, and those
// they submit meanwhile, are run before the threads are joined.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Jobs may own move-only state (a responder), hence no std::function. A
    // packaged task keeps what its job throws to itself, so nothing ends a
    // thread early.
    using Job = std::packaged_task<void()>;
    template <typename F> void submit(F&& job) { push(Job(std::forward<F>(job))); }

private:
    void push(Job job);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace quillora::shell
