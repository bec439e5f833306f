// The SQL plugin: the page's SQLite databases, each named by a connection
// string "sqlite:FILE" for a plain file in the application configuration
// folder. Commands: load, execute, select, close.
//
// Each connection string has exactly one connection and one worker thread
// that runs its statements in the order they arrive, so a transaction the page
// begins covers every later statement on that string until it ends. Answers go
// back through the responders. Every database is closed at shutdown().
#pragma once

#include "plugins/sql/database.h"
#include "shell/invocation.h"
#include "shell/worker_pool.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillora::plugins {

class SqlPlugin final : public shell::Plugin {
public:
    SqlPlugin() = default;
    ~SqlPlugin() override;
    SqlPlugin(const SqlPlugin&) = delete;
    SqlPlugin& operator=(const SqlPlugin&) = delete;

    std::string name() const override { return "sql"; }
    // Every command runs on the dispatching thread and only queues its work on
    // the connection's own worker, which keeps the order of arrival.
    shell::CommandTable commands() override;
    // Rolls back every transaction the previous page left open, after the
    // statements it had already sent and before any of the new page's.
    void onPageCommitted() override;
    void shutdown() override;

private:
    struct Connection {
        // Touched only by the worker's thread, and after it has stopped.
        std::unique_ptr<sql::Database> db;
        // One thread, so the jobs run in the order they were posted. Declared
        // after db so that it runs what is queued and stops before the
        // database closes.
        shell::WorkerPool worker{1};
    };

    shell::CommandResult load(shell::Invocation& inv);
    shell::CommandResult run(shell::Invocation& inv, bool rows);
    shell::CommandResult close(shell::Invocation& inv);
    // Queues job(connection) on the string's worker, which answers the
    // responder with the job's result; answers Answer::later(). Without a
    // connection for the string, `create` makes one; otherwise the call fails
    // "not loaded".
    template <typename Job>
    shell::CommandResult post(const std::string& connectionString, bool create,
                              shell::Responder& responder, Job job);

    std::mutex m_mutex;
    // Entries live until shutdown: a closed database keeps its worker, so a
    // later load of the same string is ordered after everything sent before.
    std::map<std::string, std::unique_ptr<Connection>> m_connections;
    bool m_shutDown = false;
};

} // namespace quillora::plugins
