/*
 * Runs submitted jobs on a fixed set of threads that share one mutex-guarded queue, with a
 * condition variable that wakes a thread on each push and all of them at shutdown.
 */
#include "shell/worker_pool.h"

namespace quillora::shell {

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        // Setting the flag under the mutex keeps a thread that is just about to wait from missing
        // the wake-up.
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void WorkerPool::push(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void WorkerPool::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // A thread leaves only when stopping and the queue is empty, so queued jobs still run
            // before the destructor joins.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // A job answers its own caller, and its responder, dropped unanswered, rejects the call.
        job();
    }
}

} // namespace quillora::shell
