/*
 * Maps the four SQL commands onto one Connection per connection string, each with a single-thread
 * worker. Commands run on the dispatching thread: they read their arguments, take m_mutex only to
 * find or create the Connection, and queue a job whose result later answers the invocation's
 * responder. A Connection's database is opened, used and reset only inside jobs on its worker, so
 * one string's jobs keep their order while different strings can run at the same time. shutdown()
 * sets m_shutDown so that later commands fail, then destroys every Connection outside the lock.
 */
#include "plugins/sql/sql.h"

#include "platform/folders.h"
#include "plugins/sql/location.h"
#include "shell/args.h"

#include <atomic>

namespace quillora::plugins {

using nlohmann::json;

namespace {

std::string notLoaded(const std::string& connectionString) {
    return "database " + connectionString + " not loaded";
}

} // namespace

SqlPlugin::~SqlPlugin() {
    shutdown();
}

shell::CommandTable SqlPlugin::commands() {
    return {
        {"load", [this](shell::Invocation& inv) { return load(inv); }, shell::RunsOn::Main},
        {"execute", [this](shell::Invocation& inv) { return run(inv, false); },
         shell::RunsOn::Main},
        {"select", [this](shell::Invocation& inv) { return run(inv, true); }, shell::RunsOn::Main},
        {"close", [this](shell::Invocation& inv) { return close(inv); }, shell::RunsOn::Main},
    };
}

template <typename Job>
shell::CommandResult SqlPlugin::post(const std::string& connectionString, bool create,
                                     shell::Responder& responder, Job job) {
    // The lookup and the submit share one lock, so jobs for a string are queued in the order their
    // calls took it, and none is queued after shutdown() has swapped the map out.
    std::lock_guard lock(m_mutex);
    if (m_shutDown)
        return Error{"the SQL plugin has been shut down"};
    auto it = m_connections.find(connectionString);
    if (it == m_connections.end()) {
        if (!create)
            return Error{notLoaded(connectionString)};
        it = m_connections.emplace(connectionString, std::make_unique<Connection>()).first;
    }
    Connection* connection = it->second.get();
    connection->worker.submit(
        [connection, job = std::move(job), responder = std::move(responder)]() mutable {
            responder.answer(job(*connection));
        });
    return shell::Answer::later();
}

shell::CommandResult SqlPlugin::load(shell::Invocation& inv) {
    std::string db = shell::requireString(inv.args, "db", inv.command);
    auto fileName = sql::fileNameOf(db);
    if (!fileName.ok())
        return fileName.error();
    return post(db, true, inv.responder,
                [db, file = fileName.value()](Connection& connection) -> shell::CommandResult {
                    // A second load of the same string finds the database open and just answers
                    // the string again.
                    if (!connection.db) {
                        auto folder = platform::ensureConfigFolder();
                        if (!folder.ok())
                            return folder.error();
                        auto opened = sql::Database::open(folder.value() / file);
                        if (!opened.ok())
                            return opened.error();
                        connection.db = std::move(opened.value());
                    }
                    return shell::Answer::json(db);
                });
}

shell::CommandResult SqlPlugin::run(shell::Invocation& inv, bool rows) {
    std::string db = shell::requireString(inv.args, "db", inv.command);
    std::string query = shell::requireString(inv.args, "query", inv.command);
    json values = shell::optionalArray(inv.args, "values", inv.command);
    return post(db, false, inv.responder,
                [rows, db, query = std::move(query),
                 values = std::move(values)](Connection& connection) -> shell::CommandResult {
                    // A loaded-then-closed string still has its Connection, so post() accepts it
                    // and the open database is checked here, on the worker, after the close has
                    // run.
                    if (!connection.db)
                        return Error{notLoaded(db)};
                    if (rows) {
                        auto result = connection.db->select(query, values);
                        if (!result.ok())
                            return result.error();
                        return shell::Answer::jsonText(std::move(result.value()));
                    }
                    auto result = connection.db->execute(query, values);
                    if (!result.ok())
                        return result.error();
                    // For example, one INSERT that got rowid 42 answers [1, 42].
                    return shell::Answer::json(
                        json::array({result.value().rowsAffected, result.value().lastInsertId}));
                });
}

shell::CommandResult SqlPlugin::close(shell::Invocation& inv) {
    std::optional<std::string> db = shell::optionalString(inv.args, "db", inv.command);
    std::lock_guard lock(m_mutex);
    if (m_shutDown)
        return Error{"the SQL plugin has been shut down"};
    std::vector<Connection*> targets;
    if (db) {
        auto it = m_connections.find(*db);
        if (it != m_connections.end())
            targets.push_back(it->second.get());
    } else {
        for (auto& [key, connection] : m_connections)
            targets.push_back(connection.get());
    }
    // A named string with no Connection fails; closing everything when nothing exists answers true
    // at once.
    if (db && targets.empty())
        return Error{notLoaded(*db)};
    if (targets.empty())
        return shell::Answer::json(true);
    // Each database closes on its own worker, after the statements already
    // queued for it; the answer comes once the last one is closed.
    struct Pending {
        std::atomic<size_t> left;
        shell::Responder responder;
    };
    // The shared state lets the workers finish in any order; whichever brings left to zero
    // answers, and only that one.
    auto pending = std::make_shared<Pending>();
    pending->left = targets.size();
    pending->responder = std::move(inv.responder);
    for (Connection* connection : targets) {
        connection->worker.submit([connection, pending] {
            // Only the database is dropped; the entry stays in m_connections, so later execute or
            // select calls fail "not loaded" from the worker.
            connection->db.reset();
            if (--pending->left == 0)
                pending->responder.answer(shell::Answer::json(true));
        });
    }
    return shell::Answer::later();
}

void SqlPlugin::onPageCommitted() {
    std::lock_guard lock(m_mutex);
    for (auto& [key, connection] : m_connections) {
        Connection* target = connection.get();
        target->worker.submit([target] {
            // Between jobs no statement is pending, the one thing that would
            // make ROLLBACK fail.
            if (target->db)
                (void)target->db->rollbackOpenTransaction();
        });
    }
}

// After the swap, post() and close() see m_shutDown and fail, and the destructor's later call
// finds an empty map.
void SqlPlugin::shutdown() {
    std::map<std::string, std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(m_mutex);
        m_shutDown = true;
        connections.swap(m_connections);
    }
    // A connection's worker runs what is still queued and stops before its
    // database closes; closing the last connection to a WAL database
    // checkpoints it and removes its -wal and -shm files.
    for (auto& [key, connection] : connections)
        connection.reset();
}

} // namespace quillora::plugins
