// The SQL plugin through the shell's bridge, as the page reaches it, on real
// SQLite files in a private configuration folder per test.
#include "plugins/sql/database.h"
#include "plugins/sql/sql.h"
#include "quillora/config.h"
#include "quillora/testing/bridge_driver.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

using namespace quillora;
using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

class SqlPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.path();
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_oldXdg = old;
        setConfigHome(m_root / "config");
        startHost();
    }

    void TearDown() override {
        stopHost();
        if (m_oldXdg) {
            setenv("XDG_CONFIG_HOME", m_oldXdg->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    void setConfigHome(const fs::path& path) {
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        m_folder = path / std::string(config::kIdentifier);
    }

    void startHost() {
        m_bridge = std::make_unique<quillora::testing::BridgeDriver>(std::vector<std::string>{
            "plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close"});
        m_bridge->add(std::make_unique<plugins::SqlPlugin>());
    }

    void stopHost() {
        if (!m_bridge)
            return;
        m_bridge->bridge().shutdown();
        m_bridge.reset();
    }

    // Sends a call without waiting for its answer.
    std::future<shell::Reply> send(const std::string& command, const json& args) {
        return m_bridge->post(quillora::testing::jsonRequest("plugin:sql|" + command, args));
    }

    static shell::Reply wait(std::future<shell::Reply>& answer) {
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {shell::Reply::Kind::Error, "timeout", {}};
        }
        return answer.get();
    }

    // The answer's JSON text, or "ERR: message".
    std::string call(const std::string& command, const json& args) {
        auto answer = send(command, args);
        shell::Reply reply = wait(answer);
        return reply.kind == shell::Reply::Kind::Error ? "ERR: " + reply.text : reply.text;
    }

    ordered_json ok(const std::string& command, const json& args) {
        std::string text = call(command, args);
        if (text.starts_with("ERR: ")) {
            ADD_FAILURE() << command << " " << args.dump() << " failed: " << text;
            return nullptr;
        }
        return ordered_json::parse(text);
    }

    ordered_json exec(const std::string& db, const std::string& query,
                      json values = json::array()) {
        return ok("execute", {{"db", db}, {"query", query}, {"values", values}});
    }
    ordered_json select(const std::string& db, const std::string& query,
                        json values = json::array()) {
        return ok("select", {{"db", db}, {"query", query}, {"values", values}});
    }
    std::string load(const std::string& db) { return call("load", {{"db", db}}); }

    std::string journalMode(const std::string& db) {
        return select(db, "PRAGMA journal_mode")[0]["journal_mode"].get<std::string>();
    }

    quillora::testing::TempDir m_dir;
    fs::path m_root;
    fs::path m_folder;
    std::optional<std::string> m_oldXdg;
    std::unique_ptr<quillora::testing::BridgeDriver> m_bridge;
};

// Opens a file directly, without the plugin, for arranging and checking files.
struct RawDb {
    explicit RawDb(const fs::path& path) { sqlite3_open(path.c_str(), &db); }
    ~RawDb() { sqlite3_close(db); }
    std::string exec(const std::string& sql) {
        char* message = nullptr;
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        std::string out = message ? message : "";
        sqlite3_free(message);
        return out;
    }
    std::string text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        std::string out;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(stmt, 0);
            out = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(stmt);
        return out;
    }
    sqlite3* db = nullptr;
};

} // namespace

TEST_F(SqlPluginTest, ValuesAreBoundAndReadBackByStorageClass) {
    const std::string db = "sqlite:values.db";
    ASSERT_EQ(load(db), "\"sqlite:values.db\"");
    exec(db, "CREATE TABLE v (id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, d DATE, x)");

    struct Case {
        std::string name;
        std::string column;
        json value;
        std::string want; // the JSON the page receives
    };
    const std::vector<Case> cases = {
        {"whole number into INTEGER reads back as integer", "i", 3, "3"},
        {"whole float into INTEGER reads back as integer", "i", 3.0, "3"},
        {"fraction into INTEGER stays a float", "i", 2.5, "2.5"},
        {"whole number into REAL reads back as float", "r", 3, "3.0"},
        {"number is bound as REAL, so TEXT affinity writes 5.0", "t", 5, "\"5.0\""},
        {"number into an untyped column stays REAL", "x", 7, "7.0"},
        {"true is stored as text", "i", true, "\"true\""},
        {"false is stored as text", "t", false, "\"false\""},
        {"null is NULL", "r", nullptr, "null"},
        {"text into a DATE column stays text", "d", "2024-01-31", "\"2024-01-31\""},
        {"list is stored as its JSON", "t", json::array({1, "a"}), "\"[1,\\\"a\\\"]\""},
        {"object is stored as its JSON", "x", json{{"k", true}}, "\"{\\\"k\\\":true}\""},
        {"non-ASCII text round-trips", "t", "Čaj ž", "\"Čaj ž\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inserted = exec(db, "INSERT INTO v (" + c.column + ") VALUES (?)", {c.value});
        const auto id = inserted[1].get<std::int64_t>();
        auto rows = select(db, "SELECT " + c.column + " AS value FROM v WHERE id = ?", {id});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["value"].dump(), c.want);
    }

    // A number compares with an integer key by value however it was bound.
    EXPECT_EQ(select(db, "SELECT id FROM v WHERE id = ?", {2}).dump(), "[{\"id\":2}]");
    EXPECT_EQ(select(db, "SELECT COUNT(*) AS n, MAX(id) AS m FROM v").dump(),
              "[{\"n\":" + std::to_string(cases.size()) + ",\"m\":" + std::to_string(cases.size()) +
                  "}]");
    EXPECT_EQ(select(db, "SELECT X'0001FF' AS b, zeroblob(0) AS e").dump(),
              "[{\"b\":[0,1,255],\"e\":[]}]");
}

TEST_F(SqlPluginTest, RowsKeepResultColumnOrder) {
    const std::string db = "sqlite:order.db";
    load(db);
    exec(db, "CREATE TABLE t (zeta TEXT, alpha INTEGER, mid REAL)");
    exec(db, "INSERT INTO t VALUES ('z', 1, 1.5), ('y', 2, 0.25)");
    // The exact text, not a parsed map: key order is what is checked.
    EXPECT_EQ(
        call("select", {{"db", db}, {"query", "SELECT * FROM t ORDER BY alpha"}}),
        "[{\"zeta\":\"z\",\"alpha\":1,\"mid\":1.5},{\"zeta\":\"y\",\"alpha\":2,\"mid\":0.25}]");
    EXPECT_EQ(call("select", {{"db", db}, {"query", "SELECT mid, zeta FROM t WHERE alpha = 9"}}),
              "[]");
}

// The rows are written as JSON text directly; each case is a value or a name
// that must come out as the JSON writer would put it.
TEST_F(SqlPluginTest, RowTextIsValidJsonForEveryValueAndName) {
    const std::string db = "sqlite:text.db";
    load(db);
    struct Case {
        std::string name;
        std::string query;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"a repeated name keeps its first place and takes the later value",
         "SELECT 1 AS a, 2 AS b, 3 AS a", R"([{"a":3,"b":2}])"},
        {"each statement of a call has its own columns",
         "SELECT 1 AS a; SELECT 'x' AS b, 2 AS c; SELECT 4 AS a",
         R"([{"a":1},{"b":"x","c":2},{"a":4}])"},
        {"quotes, backslashes and control characters are escaped",
         R"(SELECT 'q"b\' || char(10) || char(1) AS s)", R"([{"s":"q\"b\\\n\u0001"}])"},
        {"a name is escaped like a value", R"(SELECT 1 AS "a""b\")", R"([{"a\"b\\":1}])"},
        {"bytes that are not UTF-8 become U+FFFD", "SELECT CAST(X'61FF62' AS TEXT) AS s",
         "[{\"s\":\"a\xEF\xBF\xBD"
         "b\"}]"},
        {"an infinite REAL is null", "SELECT 9e999 AS r, -9e999 AS n", R"([{"r":null,"n":null}])"},
        {"integers keep all their digits",
         "SELECT -9223372036854775808 AS lo, 9223372036854775807 AS hi",
         R"([{"lo":-9223372036854775808,"hi":9223372036854775807}])"},
        {"a float keeps its shortest exact digits", "SELECT 0.1 + 0.2 AS f, 1e20 AS e",
         R"([{"f":0.30000000000000004,"e":1e+20}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("select", {{"db", db}, {"query", c.query}}), c.want);
    }
}

// What the host stores follows the rule of what it answers: a bound list or object is written as
// JSON with ill-formed UTF-8 as U+FFFD (the bridge's JSON cannot carry such bytes; the host's own
// values can).
TEST_F(SqlPluginTest, BoundJsonKeepsIllFormedUtf8AsReplacement) {
    auto opened = plugins::sql::Database::open(m_root / "direct.db");
    ASSERT_TRUE(opened) << opened.error().describe();
    plugins::sql::Database& db = *opened.value();
    ASSERT_TRUE(db.execute("CREATE TABLE t (v TEXT)", json::array()));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?), (?)",
                           json::array({json::array({"a\xFF"}), json{{"k", "\xFF"}}})));
    const auto rows = db.select("SELECT v FROM t", json::array());
    ASSERT_TRUE(rows);
    const std::string replacement = "\xEF\xBF\xBD"; // U+FFFD
    EXPECT_EQ(rows.value(), R"([{"v":"[\"a)" + replacement + R"(\"]"},{"v":"{\"k\":\")" +
                                replacement + R"(\"}"}])");
}

TEST_F(SqlPluginTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
    const std::string db = "sqlite:exec.db";
    load(db);
    EXPECT_EQ(exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER)").dump(),
              "[0,0]");
    EXPECT_EQ(exec(db, "INSERT INTO t (n) VALUES (?), (?)", {1, 2}).dump(), "[2,2]");
    EXPECT_EQ(exec(db, "UPDATE t SET n = n + 1").dump(), "[2,2]");
    // A statement that changes no row must not repeat the previous count.
    EXPECT_EQ(exec(db, "CREATE INDEX t_n ON t (n)").dump(), "[0,2]");
    EXPECT_EQ(exec(db, "DELETE FROM t WHERE n = ?", {99}).dump(), "[0,2]");
    // Values left out of an execute or select are an empty list.
    EXPECT_EQ(ok("select", {{"db", db}, {"query", "SELECT count(*) AS c FROM t"}}).dump(),
              "[{\"c\":2}]");
    EXPECT_EQ(call("execute", {{"db", db}, {"query", "SELECT 1"}, {"values", "x"}}),
              "ERR: invalid args `values` for command `execute`: invalid type: string \"x\", "
              "expected a sequence");
}

TEST_F(SqlPluginTest, ErrorsCarryExtendedCodesAndChangeNothing) {
    const std::string db = "sqlite:errors.db";
    load(db);
    exec(db, "CREATE TABLE parent (id INTEGER PRIMARY KEY, code TEXT UNIQUE, name TEXT NOT NULL)");
    exec(db, "CREATE TABLE child (id INTEGER PRIMARY KEY, "
             "parent_id INTEGER NOT NULL REFERENCES parent(id))");
    exec(db, "INSERT INTO parent (id, code, name) VALUES (1, 'a', 'A'), (2, 'b', 'B')");
    exec(db, "INSERT INTO child (parent_id) VALUES (1)");

    struct Case {
        std::string name;
        std::string query;
        json values;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"unique",
         "INSERT INTO parent (code, name) VALUES (?, ?)",
         {"a", "X"},
         "ERR: error returned from database: (code: 2067) UNIQUE constraint failed: parent.code"},
        {"unique on the second row of a multi-row update",
         "UPDATE parent SET code = 'z'",
         {},
         "ERR: error returned from database: (code: 2067) UNIQUE constraint failed: parent.code"},
        {"not null",
         "INSERT INTO parent (code, name) VALUES (?, ?)",
         {"c", nullptr},
         "ERR: error returned from database: (code: 1299) NOT NULL constraint failed: parent.name"},
        {"foreign key on insert",
         "INSERT INTO child (parent_id) VALUES (?)",
         {42},
         "ERR: error returned from database: (code: 787) FOREIGN KEY constraint failed"},
        {"foreign key on delete",
         "DELETE FROM parent WHERE id = ?",
         {1},
         "ERR: error returned from database: (code: 787) FOREIGN KEY constraint failed"},
        {"syntax",
         "SELEC 1",
         {},
         "ERR: error returned from database: (code: 1) near \"SELEC\": syntax error"},
        {"missing table",
         "SELECT * FROM nowhere",
         {},
         "ERR: error returned from database: (code: 1) no such table: nowhere"},
    };
    const std::string before = select(db, "SELECT * FROM parent ORDER BY id").dump() +
                               select(db, "SELECT * FROM child ORDER BY id").dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("execute", {{"db", db}, {"query", c.query}, {"values", c.values}}), c.want);
    }
    EXPECT_EQ(select(db, "SELECT * FROM parent ORDER BY id").dump() +
                  select(db, "SELECT * FROM child ORDER BY id").dump(),
              before);

    EXPECT_EQ(call("select", {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}}),
              "ERR: database sqlite:never.db not loaded");
    EXPECT_EQ(call("execute", {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}}),
              "ERR: database sqlite:never.db not loaded");
    EXPECT_FALSE(fs::exists(m_folder / "never.db"));
}

TEST_F(SqlPluginTest, DoubleQuotedWordsThatNameNoColumnAreText) {
    const std::string db = "sqlite:dqs.db";
    load(db);
    // In a column default (DDL) and in a statement (DML).
    exec(db, "CREATE TABLE company (id INTEGER PRIMARY KEY, name TEXT)");
    exec(db, "ALTER TABLE company ADD COLUMN pdf_layout TEXT DEFAULT \"classic\"");
    exec(db, "INSERT INTO company (id, name) VALUES (1, 'Firm')");
    EXPECT_EQ(select(db, "SELECT pdf_layout FROM company").dump(),
              "[{\"pdf_layout\":\"classic\"}]");
    exec(db, "CREATE TABLE seen (at DATETIME)");
    exec(db, "INSERT INTO seen (at) VALUES (datetime(\"now\"))");
    auto at = select(db, "SELECT at FROM seen")[0]["at"].get<std::string>();
    EXPECT_EQ(at.size(), 19u) << at; // YYYY-MM-DD HH:MM:SS
    // A double-quoted word that does name a column stays the column.
    EXPECT_EQ(select(db, "SELECT \"name\" AS v FROM company").dump(), "[{\"v\":\"Firm\"}]");
}

TEST_F(SqlPluginTest, OnlyNewFilesUseTheWriteAheadLog) {
    fs::create_directories(m_folder);
    {
        RawDb existing(m_folder / "old.db");
        existing.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1)");
        ASSERT_EQ(existing.text("PRAGMA journal_mode"), "delete");
    }
    ASSERT_EQ(load("sqlite:old.db"), "\"sqlite:old.db\"");
    EXPECT_EQ(journalMode("sqlite:old.db"), "delete");
    EXPECT_EQ(select("sqlite:old.db", "SELECT n FROM t").dump(), "[{\"n\":1}]");

    ASSERT_EQ(load("sqlite:new.db"), "\"sqlite:new.db\"");
    EXPECT_EQ(journalMode("sqlite:new.db"), "wal");
    exec("sqlite:new.db", "CREATE TABLE t (n INTEGER)");
    exec("sqlite:new.db", "INSERT INTO t VALUES (?)", {7});
    EXPECT_EQ(select("sqlite:new.db", "PRAGMA foreign_keys").dump(), "[{\"foreign_keys\":1}]");
    EXPECT_EQ(select("sqlite:new.db", "PRAGMA busy_timeout").dump(), "[{\"timeout\":5000}]");

    // Loading again answers the same and keeps the one connection.
    ASSERT_EQ(load("sqlite:new.db"), "\"sqlite:new.db\"");
    EXPECT_EQ(select("sqlite:new.db", "SELECT n FROM t").dump(), "[{\"n\":7}]");

    // Closing the window checkpoints the log into the file and removes it.
    EXPECT_TRUE(fs::exists(m_folder / "new.db-wal"));
    stopHost();
    EXPECT_FALSE(fs::exists(m_folder / "new.db-wal"));
    RawDb reopened(m_folder / "new.db");
    EXPECT_EQ(reopened.text("SELECT n FROM t"), "7");
    EXPECT_EQ(reopened.text("PRAGMA journal_mode"), "wal");
}

TEST_F(SqlPluginTest, StatementsOnOneStringRunInArrivalOrder) {
    const std::string db = "sqlite:order.db";
    load(db);
    exec(db, "CREATE TABLE s (n INTEGER)");

    // Everything below is sent before any answer is awaited, as a page would
    // if it did not wait; only per-string ordering makes the results right.
    std::vector<std::future<shell::Reply>> answers;
    auto sendExec = [&](const std::string& query, json values = json::array()) {
        answers.push_back(send("execute", {{"db", db}, {"query", query}, {"values", values}}));
    };
    sendExec("BEGIN TRANSACTION");
    for (int i = 0; i < 50; ++i)
        sendExec("INSERT INTO s (n) VALUES (?)", {i});
    sendExec("ROLLBACK");
    sendExec("BEGIN TRANSACTION");
    for (int i = 0; i < 100; ++i)
        sendExec("INSERT INTO s (n) VALUES (?)", {i});
    sendExec("COMMIT");
    auto rows = send("select", {{"db", db}, {"query", "SELECT n FROM s ORDER BY rowid"}});
    for (auto& a : answers) {
        auto reply = wait(a);
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Json) << reply.text;
    }
    auto reply = wait(rows);
    auto list = ordered_json::parse(reply.text);
    ASSERT_EQ(list.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(list[static_cast<size_t>(i)]["n"], i);

    // A transaction holds on its own string: another connection does not see
    // uncommitted rows, and the owner does.
    load("sqlite:order.db");
    exec(db, "BEGIN TRANSACTION");
    exec(db, "INSERT INTO s (n) VALUES (1000)");
    RawDb other(m_folder / "order.db");
    EXPECT_EQ(other.text("SELECT count(*) FROM s"), "100");
    EXPECT_EQ(select(db, "SELECT count(*) AS c FROM s").dump(), "[{\"c\":101}]");
    // A failing statement inside it undoes only itself.
    EXPECT_TRUE(call("execute", {{"db", db}, {"query", "INSERT INTO nowhere VALUES (1)"}})
                    .starts_with("ERR: "));
    exec(db, "COMMIT");
    EXPECT_EQ(other.text("SELECT count(*) FROM s"), "101");
}

// Closing the window while writes are still queued loses none of them: each connection runs what
// it was sent before its database closes.
TEST_F(SqlPluginTest, WritesStillQueuedAtShutdownReachTheFile) {
    const std::string db = "sqlite:closing.db";
    load(db);
    exec(db, "CREATE TABLE s (n INTEGER)");
    std::vector<std::future<shell::Reply>> answers;
    for (int i = 0; i < 200; ++i)
        answers.push_back(send(
            "execute", {{"db", db}, {"query", "INSERT INTO s (n) VALUES (?)"}, {"values", {i}}}));
    stopHost();
    RawDb reopened(m_folder / "closing.db");
    EXPECT_EQ(reopened.text("SELECT count(*) FROM s"), "200");
    EXPECT_EQ(reopened.text("SELECT sum(n) FROM s"), "19900");
}

TEST_F(SqlPluginTest, RefusedConnectionStringsCreateNothing) {
    const fs::path outside = m_root / "outside.db";
    const std::string scheme = "only \"sqlite:\" followed by a file name is supported";
    const std::string plain =
        "the database must be a plain file name in the application configuration folder";
    struct Case {
        std::string db, reason;
    };
    const std::vector<Case> cases = {
        {"sqlite:", "the file name is empty"},
        {"sqlite:../escape.db", plain},
        {"sqlite:sub/x.db", plain},
        {"sqlite:" + outside.string(), plain},
        {"sqlite:..", plain},
        {"sqlite:.", plain},
        {"sqlite:./x.db", plain},
        {"mysql:x.db", scheme},
        {"x.db", scheme},
        {"sqlite:a\\/b.db", plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(load(c.db), "ERR: invalid connection string \"" + c.db + "\": " + c.reason);
        EXPECT_EQ(call("select", {{"db", c.db}, {"query", "SELECT 1"}}),
                  "ERR: database " + c.db + " not loaded");
    }
    EXPECT_FALSE(fs::exists(m_root / "config")) << "nothing, not even the folder, was made";
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(m_root / "escape.db"));
}

TEST_F(SqlPluginTest, ConfigurationFolderIsCreatedPrivateWithItsParents) {
    setConfigHome(m_root / "missing" / "parents");
    ASSERT_EQ(load("sqlite:companies_registry.db"), "\"sqlite:companies_registry.db\"");
    struct stat info {};
    ASSERT_EQ(stat(m_folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(m_folder / "companies_registry.db"));

    // A file that is no database fails the load itself, with the engine's code.
    {
        std::ofstream junk(m_folder / "junk.db");
        junk << "this is not a database file, just some text that is long enough";
    }
    EXPECT_EQ(load("sqlite:junk.db"),
              "ERR: error returned from database: (code: 26) file is not a database");
    EXPECT_EQ(call("select", {{"db", "sqlite:junk.db"}, {"query", "SELECT 1"}}),
              "ERR: database sqlite:junk.db not loaded");
}

TEST_F(SqlPluginTest, CloseEndsOneOrEveryConnection) {
    load("sqlite:a.db");
    load("sqlite:b.db");
    exec("sqlite:a.db", "CREATE TABLE t (n INTEGER)");
    EXPECT_EQ(call("close", {{"db", "sqlite:a.db"}}), "true");
    EXPECT_EQ(call("select", {{"db", "sqlite:a.db"}, {"query", "SELECT 1"}}),
              "ERR: database sqlite:a.db not loaded");
    EXPECT_EQ(select("sqlite:b.db", "SELECT 1 AS one").dump(), "[{\"one\":1}]");
    EXPECT_EQ(call("close", {{"db", "sqlite:never.db"}}),
              "ERR: database sqlite:never.db not loaded");

    // Loading again reopens the same file.
    load("sqlite:a.db");
    EXPECT_EQ(select("sqlite:a.db", "SELECT count(*) AS c FROM t").dump(), "[{\"c\":0}]");

    EXPECT_EQ(call("close", json::object()), "true");
    EXPECT_EQ(call("select", {{"db", "sqlite:b.db"}, {"query", "SELECT 1"}}),
              "ERR: database sqlite:b.db not loaded");
}

// A NUL byte used to stop SQLite's parser where the statement loop expected
// more text, so the worker spun for ever and every later call on the string hung.
TEST_F(SqlPluginTest, NulInQueryIsRefusedAndTheConnectionStaysUsable) {
    const std::string db = "sqlite:nul.db";
    load(db);
    exec(db, "CREATE TABLE t (n INTEGER)");
    using namespace std::string_literals;
    const std::vector<std::string> queries = {
        "select 1\0"s,
        "\0"s,
        "INSERT INTO t VALUES (1);\0INSERT INTO t VALUES (2)"s,
        "INSERT INTO t VALUES ('a\0b')"s,
    };
    for (const auto& query : queries) {
        for (const std::string command : {"execute", "select"}) {
            SCOPED_TRACE(command + " " + json(query).dump());
            EXPECT_EQ(call(command, {{"db", db}, {"query", query}}),
                      "ERR: invalid query: SQL text cannot hold a NUL character (U+0000)");
        }
    }
    // Nothing ran, and the worker still answers.
    EXPECT_EQ(select(db, "SELECT count(*) AS c FROM t").dump(), "[{\"c\":0}]");
}

// ATTACH and VACUUM INTO name files by path, past the plain-file-name rule of
// the connection string: they could create files anywhere the user can write
// and read or change any SQLite file the user owns.
TEST_F(SqlPluginTest, NoStatementReachesAnotherFile) {
    const std::string db = "sqlite:main.db";
    load(db);
    exec(db, "CREATE TABLE t (n INTEGER)");
    exec(db, "INSERT INTO t VALUES (1)");
    const fs::path other = m_root / "cookies.sqlite";
    {
        RawDb cookies(other);
        cookies.exec("CREATE TABLE cookies (value TEXT); INSERT INTO cookies VALUES ('secret')");
    }
    const fs::path created = m_root / "profile";
    const fs::path copy = m_root / "copy.db";

    struct Case {
        std::string name;
        std::string command;
        std::string query;
    };
    const std::vector<Case> cases = {
        {"attach creates a file", "execute", "ATTACH DATABASE '" + created.string() + "' AS x"},
        {"attach reads another program's file", "select",
         "ATTACH '" + other.string() + "' AS c; SELECT value FROM c.cookies"},
        {"attach in memory", "execute", "ATTACH ':memory:' AS m"},
        {"attach by URI", "execute", "ATTACH 'file:" + created.string() + "?mode=rwc' AS u"},
        {"vacuum into copies the database out", "execute", "VACUUM INTO '" + copy.string() + "'"},
        {"detach", "execute", "DETACH DATABASE main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = call(c.command, {{"db", db}, {"query", c.query}});
        EXPECT_TRUE(answer.starts_with("ERR: error returned from database: (code: ")) << answer;
        EXPECT_EQ(answer.find("secret"), std::string::npos) << answer;
    }
    EXPECT_FALSE(fs::exists(created));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(RawDb(other).text("SELECT value FROM cookies"), "secret");

    // The schema cannot be written by hand, so the file stays loadable.
    exec(db, "PRAGMA writable_schema = ON");
    EXPECT_TRUE(call("execute", {{"db", db}, {"query", "UPDATE sqlite_schema SET sql = 'junk'"}})
                    .starts_with("ERR: error returned from database: "));
    stopHost();
    startHost();
    load(db);
    EXPECT_EQ(select(db, "SELECT n FROM t").dump(), "[{\"n\":1}]");
}

// A transaction left open by a failed call or by a page that went away used to
// take in the next page's plain writes, refuse its BEGIN, and lose those writes
// when the program closed.
TEST_F(SqlPluginTest, NoTransactionOutlivesTheCallOrPageThatBeganIt) {
    const std::string db = "sqlite:tx.db";
    load(db);
    exec(db, "CREATE TABLE s (n INTEGER)");
    RawDb other(m_folder / "tx.db");
    const auto committed = [&] { return other.text("SELECT group_concat(n) FROM s"); };

    // A multi-statement execute that fails after its BEGIN undoes what it did.
    EXPECT_TRUE(call("execute",
                     {{"db", db},
                      {"query", "BEGIN; INSERT INTO s VALUES (1); INSERT INTO nowhere VALUES (2)"}})
                    .starts_with("ERR: "));
    EXPECT_EQ(exec(db, "INSERT INTO s VALUES (2)").dump(), "[1,1]");
    EXPECT_EQ(committed(), "2");

    // One that fails inside a transaction begun before keeps that transaction.
    exec(db, "BEGIN TRANSACTION");
    EXPECT_TRUE(
        call("execute",
             {{"db", db}, {"query", "INSERT INTO s VALUES (3); INSERT INTO nowhere VALUES (4)"}})
            .starts_with("ERR: "));
    exec(db, "COMMIT");
    EXPECT_EQ(committed(), "2,3");

    // A reload in the middle of a transaction: statements the old page sent
    // before the new page committed still run, then its transaction is undone.
    load("sqlite:untouched.db");
    std::vector<std::future<shell::Reply>> oldPage;
    oldPage.push_back(send("execute", {{"db", db}, {"query", "BEGIN TRANSACTION"}}));
    oldPage.push_back(send("execute", {{"db", db}, {"query", "INSERT INTO s VALUES (99)"}}));
    m_bridge->bridge().plugins().front()->onPageCommitted();
    for (auto& answer : oldPage)
        EXPECT_EQ(wait(answer).kind, shell::Reply::Kind::Json);

    // The new page writes on its own: each write is committed, and its own
    // transaction can begin.
    for (int n : {4, 5, 6})
        exec(db, "INSERT INTO s VALUES (?)", {n});
    EXPECT_EQ(committed(), "2,3,4,5,6");
    exec(db, "BEGIN TRANSACTION");
    exec(db, "INSERT INTO s VALUES (7)");
    exec(db, "COMMIT");
    stopHost();
    EXPECT_EQ(committed(), "2,3,4,5,6,7");
}
