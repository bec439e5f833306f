// One SQLite database file opened with the program's connection settings, and
// the statement runner behind the SQL plugin: values bound from JSON, rows
// mapped to JSON by storage class. Not thread-safe: one thread owns an object.
#pragma once

#include "quillora/common/handle.h"
#include "quillora/common/result.h"

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillora::plugins::sql {

struct ExecuteResult {
    std::int64_t rowsAffected = 0;
    std::int64_t lastInsertId = 0;
};

// "error returned from database: (code: N) MESSAGE" with SQLite's extended code.
std::string databaseError(int extendedCode, std::string_view message);

class Database {
public:
    // Opens (creating when missing) the file with foreign keys enforced, a
    // 5-second busy timeout, extended result codes and double-quoted words
    // that name no column read as text. Only a file created by this call is
    // switched to the WAL journal; an existing file keeps its journal mode.
    // The connection reaches no other file: ATTACH and DETACH are refused (so
    // VACUUM, which attaches its copy, is too), and SQLite's defensive mode
    // keeps statements from corrupting the file (no writable schema).
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file);

    // Runs every statement of `query` in order. Parameters are numbered across
    // the statements: the first takes its values from the front of `values`,
    // the next continues where it stopped. Binding: null -> NULL, text -> TEXT,
    // any number -> REAL, true/false -> TEXT "true"/"false", list or object ->
    // TEXT of its JSON. A parameter without a value stays NULL.
    // A query holding a NUL character is refused before anything runs. When a
    // statement fails, a transaction that this call began is rolled back; one
    // that was open before the call stays open.
    Result<ExecuteResult> execute(std::string_view query, const nlohmann::json& values);
    // As execute, answering the rows of every statement as the JSON text of a
    // list of objects whose keys are the result columns in order, valued by the
    // storage class of each stored value (INTEGER -> integer, REAL -> float,
    // TEXT -> text, BLOB -> list of bytes, NULL -> null). A repeated column
    // name keeps its first place and takes the later value. Text that is not
    // valid UTF-8 has its bad bytes replaced by U+FFFD.
    Result<std::string> select(std::string_view query, const nlohmann::json& values);

    // Rolls back the open transaction, if any, so that the connection is in
    // autocommit mode again.
    Status rollbackOpenTransaction();

    sqlite3* handle() const { return m_db.get(); }

private:
    explicit Database(sqlite3* db) : m_db(db) {}

    // Calls onRow(statement, first row of the statement) for each row of each statement and adds up
    // the rows the statements changed; on a failure, ends a transaction the call began.
    template <typename OnRow>
    Status run(std::string_view query, const nlohmann::json& values, std::int64_t& rowsAffected,
               OnRow&& onRow);
    template <typename OnRow>
    Status runStatements(std::string_view query, const nlohmann::json& values,
                         std::int64_t& rowsAffected, OnRow& onRow);

    Handle<sqlite3, sqlite3_close_v2> m_db;
};

} // namespace quillora::plugins::sql
