#include "plugins/sql/database.h"

#include <cctype>
#include <system_error>

namespace quillora::plugins::sql {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string lastError(sqlite3* db, int code) {
    return databaseError(code, sqlite3_errmsg(db));
}

int bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

int bindValue(sqlite3_stmt* stmt, int index, const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return sqlite3_bind_null(stmt, index);
    case json::value_t::string:
        return bindText(stmt, index, value.get_ref<const std::string&>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return sqlite3_bind_double(stmt, index, value.get<double>());
    case json::value_t::boolean:
        return bindText(stmt, index, value.get<bool>() ? "true" : "false");
    default:
        return bindText(stmt, index, value.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

ordered_json columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        return text ? std::string(text, static_cast<size_t>(size)) : std::string();
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        ordered_json bytes = ordered_json::array();
        for (int i = 0; i < size; ++i)
            bytes.push_back(data[i]);
        return bytes;
    }
    default:
        return nullptr;
    }
}

// The page names its databases only by plain file names in the configuration
// folder; ATTACH (and VACUUM, which attaches the file it writes) would name any
// other file by its path.
int refuseOtherFiles(void* /*unused*/, int action, const char* /*unused*/, const char* /*unused*/,
                     const char* /*unused*/, const char* /*unused*/) {
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

bool onlySpace(std::string_view text) {
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

std::string databaseError(int extendedCode, std::string_view message) {
    return "error returned from database: (code: " + std::to_string(extendedCode) + ") " +
           std::string(message);
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(file, ec);
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<Database> db(new Database(raw));
    if (rc != SQLITE_OK) {
        if (raw == nullptr)
            return Error{databaseError(rc, sqlite3_errstr(rc))};
        return Error{lastError(raw, sqlite3_extended_errcode(raw))};
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    // Some builds default these off; the stored statements rely on them.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 1, static_cast<int*>(nullptr));
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 1, static_cast<int*>(nullptr));

    // The page's SQL reaches this file only, and cannot corrupt it on purpose.
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
    int guarded = sqlite3_set_authorizer(raw, &refuseOtherFiles, nullptr);
    if (guarded == SQLITE_OK)
        guarded = sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
    if (guarded != SQLITE_OK)
        return Error{databaseError(guarded, "cannot restrict the connection to its own file")};

    std::string setup = "PRAGMA foreign_keys = ON;";
    if (!existed)
        setup += "PRAGMA journal_mode = WAL;";
    // Reading the schema here makes a file that is no database fail the load,
    // not the first statement sent after it.
    setup += "SELECT count(*) FROM sqlite_schema;";
    auto done = db->execute(setup, json::array());
    if (!done.ok())
        return done.error();
    return db;
}

template <typename OnRow>
Status Database::run(std::string_view query, const json& values, std::int64_t& rowsAffected,
                     OnRow&& onRow) {
    // SQLite reads a statement only up to a NUL, so the text after one would
    // never be run, nor could the loop below get past it.
    if (query.find('\0') != std::string_view::npos)
        return Error{"invalid query: SQL text cannot hold a NUL character (U+0000)"};
    const bool transactionWasOpen = sqlite3_get_autocommit(m_db.get()) == 0;
    Status done = runStatements(query, values, rowsAffected, onRow);
    // A failed call leaves no transaction of its own behind: the page's later
    // statements would join it, and closing would undo them.
    if (!done && !transactionWasOpen)
        (void)rollbackOpenTransaction();
    return done;
}

template <typename OnRow>
Status Database::runStatements(std::string_view query, const json& values,
                               std::int64_t& rowsAffected, OnRow& onRow) {
    sqlite3* db = m_db.get();
    const char* const start = query.data();
    const size_t valueCount = values.is_array() ? values.size() : 0;
    size_t nextValue = 0;
    while (!onlySpace(query)) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &raw, &tail);
        Statement stmt(raw);
        if (rc != SQLITE_OK)
            return Error{lastError(db, rc)};
        // Trying the same text again would give the same answer for ever.
        if (tail == nullptr || tail <= query.data()) {
            return Error{"invalid query: SQLite reads nothing at byte " +
                         std::to_string(query.data() - start)};
        }
        query.remove_prefix(static_cast<size_t>(tail - query.data()));
        if (!stmt)
            continue; // a comment or a lone semicolon

        const int params = sqlite3_bind_parameter_count(stmt.get());
        for (int i = 1; i <= params; ++i, ++nextValue) {
            if (nextValue >= valueCount)
                continue;
            rc = bindValue(stmt.get(), i, values[nextValue]);
            if (rc != SQLITE_OK)
                return Error{lastError(db, rc)};
        }

        const sqlite3_int64 changesBefore = sqlite3_total_changes64(db);
        for (;;) {
            rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_ROW) {
                onRow(stmt.get());
            } else if (rc == SQLITE_DONE) {
                break;
            } else {
                return Error{lastError(db, rc)};
            }
        }
        // sqlite3_changes() keeps the count of the last INSERT, UPDATE or
        // DELETE, so a statement that changed nothing must not report it.
        if (sqlite3_total_changes64(db) != changesBefore)
            rowsAffected += sqlite3_changes64(db);
    }
    return {};
}

Status Database::rollbackOpenTransaction() {
    sqlite3* db = m_db.get();
    if (sqlite3_get_autocommit(db) != 0)
        return {};
    if (sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error{lastError(db, sqlite3_extended_errcode(db))};
    return {};
}

Result<ExecuteResult> Database::execute(std::string_view query, const json& values) {
    ExecuteResult result;
    if (Status done = run(query, values, result.rowsAffected, [](sqlite3_stmt*) {}); !done)
        return done.error();
    result.lastInsertId = sqlite3_last_insert_rowid(m_db.get());
    return result;
}

Result<ordered_json> Database::select(std::string_view query, const json& values) {
    ordered_json rows = ordered_json::array();
    std::int64_t changed = 0;
    Status done = run(query, values, changed, [&](sqlite3_stmt* stmt) {
        ordered_json row = ordered_json::object();
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(stmt, c);
            // A repeated name keeps its first place and takes the later value,
            // as the page's JSON reader would.
            row[name ? name : ""] = columnValue(stmt, c);
        }
        rows.push_back(std::move(row));
    });
    if (!done)
        return done.error();
    return rows;
}

} // namespace quillora::plugins::sql
