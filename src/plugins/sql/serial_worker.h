#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace quillora::plugins::sql {

// One thread running its jobs one after another in the order they were posted.
// stop() runs the jobs still queued, then joins the thread.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Jobs may own move-only state (a responder), hence no std::function.
    using Job = std::packaged_task<void()>;
    void post(Job job);
    void stop();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quillora::plugins::sql
