#include "plugins/sql/database.h"

#include "shell/json_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <system_error>
#include <vector>

namespace quillora::plugins::sql {

using nlohmann::json;

namespace {

using Statement = Handle<sqlite3_stmt, sqlite3_finalize>;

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
        return bindText(stmt, index, shell::dumpJson(value));
    }
}

// The text of a JSON value as the host writes it (shell::dumpJson).
void appendDump(std::string& out, const json& value) {
    out += shell::dumpJson(value);
}

// Most stored text (and every column name) is plain printable ASCII, which
// JSON carries between quotes as it stands; anything else goes through the
// JSON writer.
void appendString(std::string& out, std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
            appendDump(out, json(std::string(text)));
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

void appendColumnValue(std::string& out, sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        char digits[24];
        const auto end =
            std::to_chars(std::begin(digits), std::end(digits),
                          static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
        out.append(digits, end.ptr);
        return;
    }
    case SQLITE_FLOAT:
        appendDump(out, json(sqlite3_column_double(stmt, column)));
        return;
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        appendString(out, text ? std::string_view(text, static_cast<size_t>(size)) : "");
        return;
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        out += '[';
        for (int i = 0; i < size; ++i) {
            if (i > 0)
                out += ',';
            out += std::to_string(data[i]);
        }
        out += ']';
        return;
    }
    default:
        out += "null";
        return;
    }
}

// The keys of a statement's rows: each distinct column name once, in the place
// of its first column, valued by its last column (as a JSON reader keeps a
// repeated key).
struct RowShape {
    std::vector<std::pair<std::string, int>> keys; // "\"name\":" and the column
};

void shapeRows(RowShape& shape, sqlite3_stmt* stmt) {
    shape.keys.clear();
    std::vector<std::string> names;
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        names.emplace_back(name ? name : "");
    }
    for (int c = 0; c < columns; ++c) {
        if (std::find(names.begin(), names.begin() + c, names[static_cast<size_t>(c)]) !=
            names.begin() + c)
            continue; // placed already, by its first column
        int last = c;
        for (int later = c + 1; later < columns; ++later) {
            if (names[static_cast<size_t>(later)] == names[static_cast<size_t>(c)])
                last = later;
        }
        std::string key;
        appendString(key, names[static_cast<size_t>(c)]);
        key += ':';
        shape.keys.emplace_back(std::move(key), last);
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
        for (bool firstRow = true;; firstRow = false) {
            rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_ROW) {
                onRow(stmt.get(), firstRow);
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
    if (Status done = run(query, values, result.rowsAffected, [](sqlite3_stmt*, bool) {}); !done)
        return done.error();
    result.lastInsertId = sqlite3_last_insert_rowid(m_db.get());
    return result;
}

Result<std::string> Database::select(std::string_view query, const json& values) {
    // Written straight into the answer's text: a JSON tree of many rows would
    // cost more to build and write out than the statement takes to run.
    std::string rows = "[";
    RowShape shape;
    std::int64_t changed = 0;
    Status done = run(query, values, changed, [&](sqlite3_stmt* stmt, bool firstRow) {
        if (firstRow)
            shapeRows(shape, stmt);
        if (rows.size() > 1)
            rows += ',';
        rows += '{';
        bool first = true;
        for (const auto& [key, column] : shape.keys) {
            if (!first)
                rows += ',';
            first = false;
            rows += key;
            appendColumnValue(rows, stmt, column);
        }
        rows += '}';
    });
    if (!done)
        return done.error();
    rows += ']';
    return rows;
}

} // namespace quillora::plugins::sql
