/*
 * Tests of the host shell: serving assets from a brotli-compressed table, the bridge's routing,
 * refusals and logging, the request budget, reading a body in steps on a GLib main loop, the
 * opener's URL patterns and download naming. Most tests are table-driven, each case run under
 * SCOPED_TRACE so that a failure names its case. Bridge tests use executors that either run work
 * at once on threads (ThreadExecutor) or hold it in queues (HeldExecutor), so the test decides
 * when the background and main-thread steps run.
 */
#include "plugins/opener/opener.h"
#include "quillora/testing/bridge_driver.h"
#include "shell/args.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/downloads.h"
#include "shell/page_scripts.h"
#include "shell/request_body.h"
#include "shell/request_budget.h"

#include <brotli/encode.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace quillora;
using nlohmann::json;

namespace {

// Copies the characters as bytes, one for one, with no terminator and no change of encoding.
std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

// Compresses at quality 5 into a buffer sized by the encoder's worst-case bound plus some slack.
// size goes in as the room and comes back as the compressed length, which the buffer is trimmed
// to; a failed compression marks the test failed but still returns.
std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      data.data(), &size, out.data()));
    out.resize(size);
    return out;
}

// A small asset table with one file of each kind the page carries.
class AssetTable : public ::testing::Test {
protected:
    // Each asset is stored compressed, as the served table holds it, and kept beside its plain
    // text so that answers can be compared; /broken.js alone is stored as raw bytes, so that it
    // stands for an asset that does not decompress.
    void SetUp() override {
        add("/index.html",
            "<!doctype html>\n<html lang=\"en\"><body><div id=\"root\"></div></body></html>");
        add("/about.html", "<!DOCTYPE html><html><body>about</body></html>");
        add("/docs/index.html", "<html><body>docs</body></html>");
        add("/assets/index-abc.js", "export const x = 1;\n");
        add("/assets/index-abc.css", "body { margin: 0 }\n");
        add("/fonts/MaterialIcons-Regular.woff2", std::string("wOF2\x00\x01\x00\x00rest", 12));
        add("/IBMPlexSans-VariableFont_wdth,wght.ttf",
            std::string("\x00\x01\x00\x00\x00\x10rest", 10));
        add("/qrplatba.png", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16));
        add("/invtemplate.dotx", std::string("PK\x03\x04....word/document.xml", 27));
        add("/quillora.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
        add("/data.json", "{\"a\": 1}");
        add("/notes.txt", "plain words");
        add("/README", "no extension");
        m_stored["/broken.js"] = {0xde, 0xad, 0xbe, 0xef, 0x01};
        // The table is built from the map after every add, so its entries come in the map's sorted
        // path order.
        for (const auto& [path, data] : m_stored)
            m_table.push_back({path, data});
        // The policy comes from the built configuration, so the policy test below checks the real
        // directives rather than ones made up for the test.
        m_context.csp = config::build_context().csp;
        m_context.extraScriptHashes = {{"/index.html", {}}};
        m_context.assets = m_table;
    }

    void add(const std::string& path, const std::string& content) {
        m_stored[path] = brotli(bytesOf(content));
        m_plain[path] = content;
    }

    std::map<std::string, std::vector<std::uint8_t>> m_stored; // sorted by path
    std::map<std::string, std::string> m_plain;
    std::vector<config::EmbeddedAsset> m_table;
    config::Context m_context;
};

// The served body as text, for comparing with the plain content of the asset.
std::string bodyText(const shell::AssetResponse& r) {
    return {r.body.begin(), r.body.end()};
}

// Returns the first header with exactly this name, or an empty string when there is none, so an
// empty result also stands for an absent header, which the policy test relies on.
std::string header(const shell::AssetResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name)
            return v;
    return {};
}

} // namespace

// Every case names the asset whose plain text must come back, which need not be the one asked for;
// the two hashes given to the server appear at the end of script-src in the next test.
TEST_F(AssetTable, PathRulesAndContentTypes) {
    shell::AssetServer server(m_context, {"'sha256-one'", "'sha256-two'"});
    struct Case {
        std::string request;
        std::string servedAsset; // which file's bytes come back
        std::string contentType;
    };
    const std::vector<Case> cases{
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        {"/fonts/MaterialIcons-Regular.woff2", "/fonts/MaterialIcons-Regular.woff2",
         "application/font-woff"},
        // The comma of the font's name arrives percent-escaped.
        {"/IBMPlexSans-VariableFont_wdth%2Cwght.ttf", "/IBMPlexSans-VariableFont_wdth,wght.ttf",
         "application/font-sfnt"},
        {"/qrplatba.png", "/qrplatba.png", "image/png"},
        // A trailing slash is dropped before the lookup.
        {"/invtemplate.dotx/", "/invtemplate.dotx",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"/quillora.svg", "/quillora.svg", "image/svg+xml"},
        {"/data.json", "/data.json", "application/json"},
        // Plain text gives no signature: the extension decides, unknown ones read as HTML.
        {"/notes.txt", "/notes.txt", "text/html"},
        {"/README", "/README", "application/octet-stream"},
        // ".html" and "/index.html" fallbacks, then the page itself.
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/no/such/page", "/index.html", "text/html"},
        // The type is judged on the requested path: an unknown .js path gets the page, typed by its
        // bytes.
        {"/assets/missing.js", "/index.html", "text/html"},
        // Stored bytes that do not decompress count as missing.
        {"/broken.js", "/index.html", "text/html"},
        // Lookups are exact and case-sensitive.
        {"/INDEX.HTML", "/index.html", "text/html"},
    };
    // Every path, including each fallback to the page, answers 200 with the allow-origin header;
    // no case here gets a 404.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // serve takes the path as the scheme hands it over, still percent-escaped and possibly
        // empty.
        auto r = server.serve(c.request);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(bodyText(r), m_plain[c.servedAsset]);
        EXPECT_EQ(r.contentType, c.contentType);
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quillora://localhost");
    }
}

// The expected policy is assembled from the configuration's origin functions rather than literal
// origins, so it holds whichever origins the build uses; the hashes given to the server close the
// script-src list in order.
TEST_F(AssetTable, ContentSecurityPolicyOnHtmlOnly) {
    shell::AssetServer server(m_context, {"'sha256-one'", "'sha256-two'"});
    const std::string csp = header(server.serve("/"), "Content-Security-Policy");
    const std::string product(config::productWebOrigin());
    const std::string maker(config::makerWebOrigin());
    EXPECT_EQ(csp, "default-src 'self' blob: data: " + product + " " + maker +
                       "; frame-src 'self' blob: data: webkit-pdfjs-viewer:"
                       "; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval' " +
                       product + " " + maker +
                       " 'sha256-one' 'sha256-two'"
                       "; style-src 'self' 'unsafe-inline' " +
                       product + " " + maker + "; img-src 'self' blob: data: https: " + product +
                       " " + maker + "; font-src 'self' data: " + product + " " + maker +
                       "; connect-src 'self' " + product + ";");
    // Every fallback to the page carries the policy too; other files do not.
    EXPECT_EQ(header(server.serve("/no/such/page"), "Content-Security-Policy"), csp);
    // A page reached through the .html fallback is HTML too, so it carries a policy as well.
    EXPECT_FALSE(header(server.serve("/about"), "Content-Security-Policy").empty());
    EXPECT_TRUE(header(server.serve("/assets/index-abc.js"), "Content-Security-Policy").empty());
    EXPECT_TRUE(header(server.serve("/qrplatba.png"), "Content-Security-Policy").empty());
}

TEST(AssetConfig, OriginsAreHttpsWithoutPath) {
    for (auto origin : {config::productWebOrigin(), config::makerWebOrigin()}) {
        SCOPED_TRACE(std::string(origin));
        EXPECT_TRUE(std::regex_match(std::string(origin), std::regex("https://[a-z0-9.-]+")));
    }
}

// Checks the page really embedded in the build rather than the test's table: it must hold the
// expected markup, and the script it links under /assets must be served as JavaScript.
TEST(AssetConfig, EmbeddedPageIsTheBuiltIndex) {
    auto context = config::build_context();
    auto page = shell::loadAsset(context.assets, "/index.html");
    ASSERT_TRUE(page);
    std::string html(page->begin(), page->end());
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Ridoved - Invoicing System</title>"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
    std::smatch m;
    // The capture is the first /assets/index-*.js source path in the page; it is then asked of a
    // server built on the same context.
    ASSERT_TRUE(std::regex_search(html, m, std::regex("src=\"(/assets/index-[^\"]+\\.js)\"")));
    shell::AssetServer server(context, {});
    EXPECT_EQ(server.serve(m[1].str()).contentType, "text/javascript");
}

// ---- bridge -------------------------------------------------------------------

namespace {

using quillora::testing::BridgeDriver;

// Holds the one reply that a dispatch produced; while it is empty, no answer has come yet.
struct Captured {
    std::optional<shell::Reply> reply;
};

// The responder keeps a reference to c, so c must outlive every answer; the tests join or drain
// their executors before they read it.
shell::Responder capture(Captured& c) {
    return shell::Responder([&c](shell::Reply r) { c.reply = std::move(r); });
}

// A plugin whose commands cover one behaviour each: a JSON answer, a thrown exception, a handler
// that promises an answer and never gives one, bytes with metadata, work on a worker, a returned
// error, an answer from a thread of its own, and text that is not UTF-8.
class EchoPlugin final : public shell::Plugin {
public:
    std::string name() const override { return "echo"; }
    shell::CommandTable commands() override {
        return {
            {"say",
             [](shell::Invocation& inv) {
                 // requireString throws an argument error when text is missing or not a string;
                 // the wrong-type case below shows the text that results.
                 return shell::Answer::json(shell::requireString(inv.args, "text", inv.command));
             }},
            {"boom",
             [](shell::Invocation&) -> shell::CommandResult {
                 // The exception's message is what reaches the page, as the case "exception
                 // becomes text" expects.
                 throw std::runtime_error("the echo broke");
             }},
            // Says it answers later but never takes the responder.
            {"forget", [](shell::Invocation&) { return shell::Answer::later(); }},
            {"file",
             [](shell::Invocation&) {
                 // The metadata object travels with the bytes and comes back as the reply's text,
                 // compact, as in the case "bytes with their metadata".
                 return shell::Answer::bytes({'%', 'P'}, {{"fileName", "a b.pdf"}});
             }},
            {"later",
             [](shell::Invocation&) {
                 // Answers true only when the thread running it differs from the one stored in
                 // mainThread, which proves that the command ran off the dispatching thread.
                 return shell::Answer::json(std::this_thread::get_id() != mainThread);
             },
             shell::RunsOn::Worker},
            {"later-boom",
             [](shell::Invocation& inv) {
                 // Argument checking on a worker must fail with the same text it gives on the
                 // calling thread.
                 shell::requireString(inv.args, "text", inv.command);
                 return shell::Answer::json(nullptr);
             },
             shell::RunsOn::Worker},
            {"fail",
             [](shell::Invocation&) -> shell::CommandResult {
                 // The fields are message, cause and place: the log test shows the cause in
                 // parentheses and the place in brackets, while the page receives only the
                 // message.
                 return Error{"The file cannot be read", "disk on fire", "/tmp/a.pdf"};
             }},
            // Answers from a thread of its own, as the SQL and lookup plugins do.
            {"own-thread",
             [](shell::Invocation& inv) {
                 // The thread is joined before the handler returns, so the answer is given even
                 // before Answer::later() is returned; the test expects that early answer to reach
                 // the page.
                 std::thread([responder = std::move(inv.responder)]() mutable {
                     responder.answer(Error{"too late", "the queue was closed"});
                 }).join();
                 return shell::Answer::later();
             }},
            // A lone 0xFF byte, as a damaged file name or document text holds one.
            {"ill-formed", [](shell::Invocation&) { return shell::Answer::json("a\xFF b"); }},
            {"ill-formed-meta",
             [](shell::Invocation&) {
                 return shell::Answer::bytes({'%'}, {{"fileName", "a\xFF b"}});
             }},
        };
    }
    // Set by the test just before dispatching; it is static because the command lambdas capture
    // nothing.
    static inline std::thread::id mainThread;
};

// Background work on a thread of its own, joined before the answer is read.
class ThreadExecutor final : public shell::Executor {
public:
    // Joins any thread that join() left behind, since destroying a std::thread that is still
    // joinable ends the program.
    ~ThreadExecutor() override {
        for (auto& t : m_threads)
            t.join();
    }
    // Every background job gets a new thread, started at once.
    void runInBackground(std::function<void()> work) override {
        m_threads.emplace_back(std::move(work));
    }
    // Runs main-thread work on the calling thread, so the answer of a worker command is delivered
    // on that worker.
    void postToMain(std::function<void()> work) override { work(); }
    // Clears the list after joining, so the destructor does not join the same threads a second
    // time.
    void join() {
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    std::vector<std::thread> m_threads;
};

// A well-formed call by default: a JSON content type, an empty object as the body, and the page's
// own origin.
shell::BridgeRequest request(std::string command, std::string body = "{}",
                             std::string origin = "quillora://localhost") {
    shell::BridgeRequest r;
    r.origin = std::move(origin);
    r.command = std::move(command);
    r.contentType = "application/json";
    r.body = bytesOf(body);
    return r;
}

} // namespace

// The driver's list is the set of grants: a command outside it is refused as not allowed, while a
// granted name that neither a plugin nor the host serves is answered as not found.
TEST(Bridge, RoutesAndRefuses) {
    BridgeDriver bridge({"plugin:echo|say", "plugin:echo|boom", "plugin:echo|forget",
                         "plugin:echo|later", "plugin:echo|later-boom", "plugin:echo|file",
                         "plugin:echo|fail", "plugin:echo|own-thread", "plugin:echo|ill-formed",
                         "plugin:echo|ill-formed-meta", "plugin:echo|missing", "plugin:ghost|x",
                         "greet", "ghost"});
    bridge.add(std::make_unique<EchoPlugin>());
    ThreadExecutor executor;
    bridge.runOn(&executor);
    EchoPlugin::mainThread = std::this_thread::get_id();
    // The host's own handler returns false for every command it does not own, so dispatch goes on
    // to the other handlers or to not found.
    bridge.handleCommands([](shell::Invocation& inv) {
        if (inv.command != "greet")
            return false;
        inv.responder.answer(
            shell::Answer::json("hi " + shell::requireString(inv.args, "name", inv.command)));
        return true;
    });
    struct Case {
        std::string name;
        shell::BridgeRequest req;
        shell::Reply::Kind kind;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({"plugin command", request("plugin:echo|say", R"({"text":"x"})"),
                     shell::Reply::Kind::Json, "\"x\""});
    cases.push_back({"host command", request("greet", R"({"name":"Ann"})"),
                     shell::Reply::Kind::Json, "\"hi Ann\""});
    // fs is neither registered nor granted; the refusal names the grants rather than the missing
    // plugin.
    cases.push_back({"not granted", request("plugin:fs|open"), shell::Reply::Kind::Error,
                     "Command plugin:fs|open not allowed by ACL"});
    cases.push_back({"granted but unknown to its plugin", request("plugin:echo|missing"),
                     shell::Reply::Kind::Error, "Command plugin:echo|missing not found"});
    cases.push_back({"granted but no such plugin", request("plugin:ghost|x"),
                     shell::Reply::Kind::Error, "Command plugin:ghost|x not found"});
    // The host's own commands are under the grants too.
    cases.push_back({"host command not granted", request("Greet", R"({"name":"Ann"})"),
                     shell::Reply::Kind::Error, "Command Greet not allowed by ACL"});
    cases.push_back({"granted but unknown to the host", request("ghost"), shell::Reply::Kind::Error,
                     "Command ghost not found"});
    // The argument error text names the key twice, once in backticks as the argument and once in
    // the missing-key message.
    cases.push_back(
        {"missing key", request("greet"), shell::Reply::Kind::Error,
         "invalid args `name` for command `greet`: command greet missing required key name"});
    cases.push_back(
        {"wrong type", request("plugin:echo|say", R"({"text":5})"), shell::Reply::Kind::Error,
         "invalid args `text` for command `say`: invalid type: integer `5`, expected a string"});
    cases.push_back({"exception becomes text", request("plugin:echo|boom"),
                     shell::Reply::Kind::Error, "the echo broke"});
    // A handler that returns later() and then drops its responder still yields one answer, an
    // error, so the page is never left waiting.
    cases.push_back({"handler that never answers", request("plugin:echo|forget"),
                     shell::Reply::Kind::Error, "command ended without an answer"});
    cases.push_back({"bytes with their metadata", request("plugin:echo|file"),
                     shell::Reply::Kind::Bytes, R"({"fileName":"a b.pdf"})"});
    // The page reads the message alone; where and cause are for the log.
    cases.push_back({"an error is its message", request("plugin:echo|fail"),
                     shell::Reply::Kind::Error, "The file cannot be read"});
    cases.push_back({"an answer from a thread of the handler's own",
                     request("plugin:echo|own-thread"), shell::Reply::Kind::Error, "too late"});
    // Bytes that are not UTF-8 used to make the JSON answer throw.
    cases.push_back({"ill-formed UTF-8 in a JSON answer", request("plugin:echo|ill-formed"),
                     shell::Reply::Kind::Json, "\"a\xEF\xBF\xBD b\""});
    // The expected texts hold the UTF-8 encoding of U+FFFD where the 0xFF byte stood, both in a
    // JSON answer and in the metadata sent with bytes.
    cases.push_back({"ill-formed UTF-8 in the metadata of bytes",
                     request("plugin:echo|ill-formed-meta"), shell::Reply::Kind::Bytes,
                     "{\"fileName\":\"a\xEF\xBF\xBD b\"}"});
    // With ThreadExecutor this command runs on a new thread, so its answer is true only when the
    // bridge handed it to runInBackground.
    cases.push_back({"background command runs off the dispatching thread",
                     request("plugin:echo|later"), shell::Reply::Kind::Json, "true"});
    cases.push_back({"background argument error", request("plugin:echo|later-boom"),
                     shell::Reply::Kind::Error,
                     "invalid args `text` for command `later-boom`: command later-boom missing "
                     "required key text"});
    // A body that is not JSON and a body that is JSON but not an object get the same refusal.
    cases.push_back({"malformed body", request("greet", "{not json"), shell::Reply::Kind::Error,
                     "Command greet refused: the arguments are not a JSON object"});
    cases.push_back({"body not an object", request("greet", "[1]"), shell::Reply::Kind::Error,
                     "Command greet refused: the arguments are not a JSON object"});
    // An origin other than the page's and an empty origin get the same refusal, which names the
    // page's origin.
    cases.push_back({"foreign origin", request("greet", R"({"name":"x"})", "https://evil.example"),
                     shell::Reply::Kind::Error,
                     "Command greet refused: the caller is not a page of quillora://localhost"});
    cases.push_back({"no origin", request("greet", R"({"name":"x"})", ""),
                     shell::Reply::Kind::Error,
                     "Command greet refused: the caller is not a page of quillora://localhost"});
    // The web view's PDF viewer runs in the preview's frame under its own scheme.
    cases.push_back({"the PDF viewer's frame",
                     request("plugin:echo|say", R"({"text":"x"})", "webkit-pdfjs-viewer://pdfjs"),
                     shell::Reply::Kind::Error,
                     "Command plugin:echo|say refused: the caller is not a page of "
                     "quillora://localhost"});
    // The executor is joined after each dispatch, so the threads of worker commands have answered
    // before the reply is read.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Captured got;
        bridge.dispatch(std::move(c.req), capture(got));
        executor.join();
        ASSERT_TRUE(got.reply);
        EXPECT_EQ(got.reply->kind, c.kind);
        EXPECT_EQ(got.reply->text, c.text);
    }
}

// A failure reaches the log with its place and cause, which the page never sees; a
// success leaves no line.
TEST(Bridge, LogsEveryFailureDescribed) {
    // None of these commands is marked for a worker, and the threaded one joins its thread, so
    // each log line is written before dispatch returns and is in the captured stderr.
    BridgeDriver bridge({"plugin:echo|say", "plugin:echo|fail", "plugin:echo|own-thread"});
    bridge.add(std::make_unique<EchoPlugin>());
    // A failure logs one line, prefixed with the program name and the command, with the place in
    // brackets and the cause in parentheses after the message; the last case succeeds and must log
    // nothing.
    const std::vector<std::pair<shell::BridgeRequest, std::string>> cases = {
        {request("plugin:echo|fail"), "quillora: plugin:echo|fail failed: The file cannot be read "
                                      "[/tmp/a.pdf] (disk on fire)\n"},
        {request("plugin:echo|own-thread"),
         "quillora: plugin:echo|own-thread failed: too late (the queue was closed)\n"},
        {request("plugin:echo|say", R"({"text":5})"),
         "quillora: plugin:echo|say failed: invalid args `text` for command `say`: invalid type: "
         "integer `5`, expected a string\n"},
        {request("plugin:echo|say", R"({"text":"x"})"), ""},
    };
    for (const auto& [req, logged] : cases) {
        SCOPED_TRACE(req.command);
        Captured got;
        ::testing::internal::CaptureStderr();
        bridge.dispatch(req, capture(got));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), logged);
        ASSERT_TRUE(got.reply);
    }
}

namespace {

// A plugin of the given name whose commands answer "<plugin> <command>".
class TablePlugin final : public shell::Plugin {
public:
    // A plugin built from a list of names, whose commands answer the JSON string "<plugin>
    // <command>", so each reply shows which plugin served it.
    TablePlugin(std::string name, std::vector<std::string> commands)
        : m_name(std::move(name)), m_commands(std::move(commands)) {}
    std::string name() const override { return m_name; }
    shell::CommandTable commands() override {
        shell::CommandTable table;
        for (const auto& command : m_commands) {
            // The answer text is built once for each command and captured by value, so the lambda
            // does not depend on the plugin object.
            table.push_back({command, [answer = m_name + " " + command](shell::Invocation&) {
                                 return shell::Answer::json(answer);
                             }});
        }
        return table;
    }

private:
    std::string m_name;
    std::vector<std::string> m_commands;
};

} // namespace

// A plugin or command listed twice used to replace the first one without a
// word; registration now refuses it whole and the bridge serves what it had.
TEST(Bridge, RefusesPluginsAndCommandsListedTwice) {
    // The grants cover a|x, a|y and b|x, so a refusal below comes from registration rather than
    // from the grants.
    BridgeDriver driver({"plugin:a|x", "plugin:a|y", "plugin:b|x"});
    shell::Bridge& bridge = driver.bridge();
    struct Case {
        std::string name;
        std::string plugin;
        std::vector<std::string> commands;
        std::string error; // empty when the plugin joins
    };
    // The cases run in order and build on one another: the second finds the name a taken, the
    // third lists x twice within b, and the fourth shows that b may reuse a command name of plugin
    // a.
    const std::vector<Case> cases = {
        {"first plugin", "a", {"x"}, ""},
        {"plugin name taken", "a", {"y"}, "plugin a is registered twice"},
        {"command twice in one table", "b", {"x", "y", "x"}, "plugin b lists the command x twice"},
        {"a command name of another plugin", "b", {"x"}, ""},
    };
    std::vector<std::string> joined;
    std::vector<std::string> served;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = std::make_unique<TablePlugin>(c.plugin, c.commands);
        if (c.error.empty()) {
            // Only plugins expected to join update the running lists; after every case the
            // bridge's plugins and commands are compared with them.
            bridge.addPlugin(std::move(plugin));
            joined.push_back(c.plugin);
            for (const auto& command : c.commands)
                served.push_back("plugin:" + c.plugin + "|" + command);
        } else {
            // addPlugin must throw std::logic_error with exactly this text, and the comparisons
            // that follow show that a refused plugin left nothing behind.
            try {
                bridge.addPlugin(std::move(plugin));
                ADD_FAILURE() << "no error";
            } catch (const std::logic_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
        std::vector<std::string> names;
        for (const auto& p : bridge.plugins())
            names.push_back(p->name());
        EXPECT_EQ(names, joined);
        // The commands are compared as a sorted list, so the expected list is sorted before each
        // comparison.
        std::sort(served.begin(), served.end());
        EXPECT_EQ(bridge.pluginCommands(), served);
    }
    // The first plugin of a name still answers, and the refused one added nothing.
    for (const auto& [command, kind, text] :
         std::vector<std::tuple<std::string, shell::Reply::Kind, std::string>>{
             {"plugin:a|x", shell::Reply::Kind::Json, "\"a x\""},
             {"plugin:b|x", shell::Reply::Kind::Json, "\"b x\""},
             {"plugin:a|y", shell::Reply::Kind::Error, "Command plugin:a|y not found"}}) {
        SCOPED_TRACE(command);
        Captured got;
        bridge.dispatch(request(command), capture(got));
        ASSERT_TRUE(got.reply);
        EXPECT_EQ(got.reply->kind, kind);
        EXPECT_EQ(got.reply->text, text);
    }
}

// Deep nesting used to overflow the stack in whichever plugin copied or dumped
// the value; the bridge refuses it before any parse, in the body or a header.
TEST(Bridge, RefusesDeeplyNestedArguments) {
    BridgeDriver bridge({"plugin:echo|say"});
    bridge.add(std::make_unique<EchoPlugin>());
    const std::string refused =
        "Command plugin:echo|say refused: the arguments are nested deeper than 256 levels";
    // Builds depth openers, a 1, then depth closers; depth 2 with "[" and "]" gives [[1]].
    auto nested = [](size_t depth, std::string_view open, std::string_view close) {
        std::string s;
        for (size_t i = 0; i < depth; ++i)
            s += open;
        s += "1";
        for (size_t i = 0; i < depth; ++i)
            s += close;
        return s;
    };
    struct Case {
        std::string name;
        shell::BridgeRequest req;
        std::string want;
    };
    std::vector<Case> cases;
    // Inside the outer object, depth N puts the innermost value at level N + 1: 255 lists reach
    // 256 and pass, while 256 objects reach 257 and are refused.
    cases.push_back(
        {"a million levels of lists",
         request("plugin:echo|say", R"({"text":"x","deep":)" + nested(1000000, "[", "]") + "}"),
         refused});
    cases.push_back(
        {"objects one level too deep",
         request("plugin:echo|say", R"({"text":"x","deep":)" + nested(256, "{\"a\":", "}") + "}"),
         refused});
    // Only depth is counted, not balance: a body of 100000 "[" and nothing else is refused for its
    // depth, not as malformed JSON.
    cases.push_back({"unclosed brackets count too",
                     request("plugin:echo|say", std::string(100000, '[')), refused});
    cases.push_back(
        {"at the limit",
         request("plugin:echo|say", R"({"text":"x","deep":)" + nested(255, "[", "]") + "}"),
         "\"x\""});
    // Brackets inside a string are text, not structure; the escaped quote checks that an escape
    // does not end the string early.
    cases.push_back(
        {"brackets inside strings do not count",
         request("plugin:echo|say", R"({"text":")" + std::string(1000, '[') + R"(\"]"})"),
         json(std::string(1000, '[') + "\"]").dump()});
    // A byte call's body is not JSON, but its options header is checked for depth too, so 300
    // levels there are refused.
    shell::BridgeRequest raw = request("plugin:echo|say", "bytes");
    raw.contentType = "application/octet-stream";
    raw.headers["options"] = nested(300, "[", "]");
    cases.push_back({"a header of a byte call", std::move(raw), refused});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Captured got;
        bridge.dispatch(std::move(c.req), capture(got));
        ASSERT_TRUE(got.reply);
        EXPECT_EQ(got.reply->text, c.want);
    }
}

// Each JSON kind maps to the words used after "invalid type:" in an argument error; numbers and
// strings show their value, while arrays and objects show only their kind.
TEST(Bridge, ArgumentTypeDescriptions) {
    struct Case {
        json value;
        std::string want;
    };
    const std::vector<Case> cases{{nullptr, "null"},      {true, "boolean `true`"},
                                  {-3, "integer `-3`"},   {1.5, "floating point `1.5`"},
                                  {"x", "string \"x\""},  {json::array(), "sequence"},
                                  {json::object(), "map"}};
    for (const auto& c : cases) {
        EXPECT_EQ(shell::describeJsonValue(c.value), c.want);
    }
}

TEST(Bridge, ArgumentHelpers) {
    // One value of each kind, so each helper can be given a key of the right kind, of the wrong
    // kind, null or absent.
    const json args = {{"s", "x"}, {"o", {{"a", 1}}}, {"l", {1, 2}}, {"n", nullptr}, {"i", 5}};
    const std::string prefix = "invalid args `i` for command `cmd`: invalid type: integer `5`, ";
    struct Case {
        std::string name;
        std::function<void()> run;
        std::string error; // empty: no error
    };
    // The optional helpers treat an absent key and a null alike, giving an empty array or no
    // string, but a value of another kind still fails as the required helpers do.
    const std::vector<Case> cases = {
        {"object", [&] { EXPECT_EQ(shell::requireObject(args, "o", "cmd"), args["o"]); }, ""},
        {"array", [&] { EXPECT_EQ(shell::requireArray(args, "l", "cmd"), args["l"]); }, ""},
        {"optional array absent",
         [&] { EXPECT_EQ(shell::optionalArray(args, "z", "cmd"), json::array()); }, ""},
        {"optional array null",
         [&] { EXPECT_EQ(shell::optionalArray(args, "n", "cmd"), json::array()); }, ""},
        {"optional string null", [&] { EXPECT_FALSE(shell::optionalString(args, "n", "cmd")); },
         ""},
        {"object of another type", [&] { shell::requireObject(args, "i", "cmd"); },
         prefix + "expected a map"},
        {"array of another type", [&] { shell::requireArray(args, "i", "cmd"); },
         prefix + "expected a sequence"},
        {"optional array of another type", [&] { shell::optionalArray(args, "i", "cmd"); },
         prefix + "expected a sequence"},
        {"optional string of another type", [&] { shell::optionalString(args, "i", "cmd"); },
         prefix + "expected a string"},
        {"missing object", [&] { shell::requireObject(args, "z", "cmd"); },
         "invalid args `z` for command `cmd`: command cmd missing required key z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Only ArgError is caught: any other exception escapes and fails the test, and an empty
        // error means that the helper returned normally.
        try {
            c.run();
        } catch (const shell::ArgError& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error);
    }
}

TEST(Bridge, OriginOfUrl) {
    struct Case {
        std::string url;
        std::string want;
    };
    // The scheme and host come back lowercased and a port is kept; a URL with user information
    // before its host, data:, about: and an empty URL all give an empty origin.
    const std::vector<Case> cases{
        {"quillora://localhost/", "quillora://localhost"},
        {"quillora://localhost/index.html?x#y", "quillora://localhost"},
        {"QUILLORA://LOCALHOST/a", "quillora://localhost"},
        {"quillora://localhost", "quillora://localhost"},
        {"https://example.com:8443/a", "https://example.com:8443"},
        {"quillora://localhost@evil.example/", ""},
        {"webkit-pdfjs-viewer://pdfjs/web/viewer.html?file=data%3Aapplication%2Fpdf",
         "webkit-pdfjs-viewer://pdfjs"},
        {"data:text/html,hi", ""},
        {"data:application/pdf;base64,JVBERi0=", ""},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(shell::originOfUrl(c.url), c.want);
    }
}

// Checked before anything else, so that no caller makes the host hold more.
TEST(Bridge, RefusesBodiesOverTheRequestLimit) {
    BridgeDriver bridge({"plugin:echo|file"});
    bridge.add(std::make_unique<EchoPlugin>());
    // The limit appears in whole MiB, as requestTooLarge prints it.
    const std::string refused =
        "Command plugin:echo|file refused: the request is larger than 64 MiB";
    // Builds a byte call of the given size; with the octet-stream type the body is passed on as
    // bytes, not parsed as JSON.
    auto sized = [](std::size_t size, std::string origin = "quillora://localhost") {
        shell::BridgeRequest r = request("plugin:echo|file", "", std::move(origin));
        r.contentType = "application/octet-stream";
        r.body.assign(size, 'x');
        return r;
    };
    struct Case {
        std::string name;
        shell::BridgeRequest req;
        std::string want; // the rejection, or "" for the command's answer
    };
    std::vector<Case> cases;
    // At exactly kMaxRequestBytes the call reaches the command, which answers with bytes; a single
    // byte more is refused.
    cases.push_back({"at the limit", sized(kMaxRequestBytes), ""});
    cases.push_back({"one byte over", sized(kMaxRequestBytes + 1), refused});
    // The size refusal comes even from a foreign origin, which shows that the size is checked
    // before the origin.
    cases.push_back({"one byte over from another origin",
                     sized(kMaxRequestBytes + 1, "https://evil.test"), refused});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Captured got;
        bridge.dispatch(std::move(c.req), capture(got));
        ASSERT_TRUE(got.reply);
        EXPECT_EQ(got.reply->kind,
                  c.want.empty() ? shell::Reply::Kind::Bytes : shell::Reply::Kind::Error);
        // A reply that is not an error compares as empty text, so one expectation covers both
        // outcomes.
        EXPECT_EQ(got.reply->kind == shell::Reply::Kind::Error ? got.reply->text : "", c.want);
    }
}

// A header of hundreds of megabytes reached the commands (a download saved under a name that
// long); each header and all of them together are now held to a few kibibytes, refused as a
// body over its limit is.
TEST(Bridge, RefusesHeadersOverTheirLimits) {
    // The bridge is built directly with the page's origin and the grants, without the driver.
    shell::Bridge bridge("quillora://localhost", {"plugin:echo|file", "plugin:echo|say"});
    bridge.addPlugin(std::make_unique<EchoPlugin>());
    auto withHeaders = [](std::map<std::string, std::string> headers,
                          std::string origin = "quillora://localhost") {
        shell::BridgeRequest r = request("plugin:echo|file", "", std::move(origin));
        r.contentType = "application/octet-stream";
        r.body = bytesOf("bytes");
        r.headers = std::move(headers);
        return r;
    };
    // Headers of `count` values, each `size` bytes, under one-letter names.
    auto many = [](int count, std::size_t size) {
        std::map<std::string, std::string> headers;
        for (int i = 0; i < count; ++i)
            headers[std::string(1, static_cast<char>('a' + i))] = std::string(size, 'x');
        return headers;
    };
    const std::string refused =
        "Command plugin:echo|file refused: the request is larger than 64 MiB";
    struct Case {
        std::string name;
        shell::BridgeRequest req;
        std::string want; // the rejection, or "" for the command's answer
    };
    std::vector<Case> cases;
    // kMaxHeaderBytes bounds a single value; one byte more is refused with the same text as a body
    // over its limit.
    cases.push_back({"a header at its limit", withHeaders(many(1, shell::kMaxHeaderBytes)), ""});
    cases.push_back(
        {"a header one byte over", withHeaders(many(1, shell::kMaxHeaderBytes + 1)), refused});
    // A long name counts just as a long value does.
    cases.push_back(
        {"a name of a megabyte", withHeaders({{"name", std::string(1 << 20, 'x')}}), refused});
    // Four values a byte short of the limit and their one-letter names fill the allowance.
    cases.push_back(
        {"all headers within theirs", withHeaders(many(4, shell::kMaxHeaderBytes - 1)), ""});
    cases.push_back(
        {"all headers past theirs", withHeaders(many(5, shell::kMaxHeaderBytes - 1)), refused});
    cases.push_back({"from another origin too",
                     withHeaders(many(1, shell::kMaxHeaderBytes + 1), "https://evil.test"),
                     refused});
    // A JSON call's headers are held to the same limit as a byte call's.
    shell::BridgeRequest withJson = request("plugin:echo|say", R"({"text":"x"})");
    withJson.headers["args"] = std::string(shell::kMaxHeaderBytes + 1, ' ');
    cases.push_back({"beside JSON arguments", std::move(withJson),
                     "Command plugin:echo|say refused: the request is larger than 64 MiB"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Captured got;
        bridge.dispatch(std::move(c.req), capture(got));
        ASSERT_TRUE(got.reply);
        EXPECT_EQ(got.reply->kind == shell::Reply::Kind::Error ? got.reply->text : "", c.want);
    }
}

namespace {

// Keeps the work handed to it until the test runs it, each kind in its own queue.
class HeldExecutor final : public shell::Executor {
public:
    // Work is only queued, never run, until the test calls runFirst.
    void runInBackground(std::function<void()> work) override {
        background.push_back(std::move(work));
    }
    void postToMain(std::function<void()> work) override { main.push_back(std::move(work)); }
    // Runs the first job of `queue`, taken out of it.
    static void runFirst(std::vector<std::function<void()>>& queue) {
        ASSERT_FALSE(queue.empty());
        auto job = std::move(queue.front());
        // The job is taken out before it runs, so any work it posts lands in a queue that the
        // caller can still inspect.
        queue.erase(queue.begin());
        job();
    }
    std::vector<std::function<void()>> background;
    std::vector<std::function<void()>> main;
};

} // namespace

// Large JSON arguments were parsed on the main thread, which kept the window and every other
// call waiting; they are parsed on a worker and the call goes on from the main thread.
TEST(Bridge, ParsesLargeArgumentsOffTheMainThread) {
    shell::Bridge bridge("quillora://localhost", {"plugin:echo|say"});
    bridge.addPlugin(std::make_unique<EchoPlugin>());
    HeldExecutor executor;
    bridge.setExecutor(&executor);
    // Arguments of kMaxInlineParseBytes characters are enough to move the parse to a worker; the
    // small body is parsed and answered within dispatch.
    const std::string large(shell::kMaxInlineParseBytes, 'x');
    struct Case {
        std::string name;
        std::string body;
        bool onWorker;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"small arguments, where the call arrives", R"({"text":"x"})", false, "\"x\""},
        {"large arguments, on a worker", R"({"text":")" + large + "\"}", true, "\"" + large + "\""},
        {"large arguments that are no JSON object", "[\"" + large + "\"]", true,
         "Command plugin:echo|say refused: the arguments are not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Captured got;
        bridge.dispatch(request("plugin:echo|say", c.body), capture(got));
        // A large call must have posted exactly one background job, and nothing to main, before
        // that job runs.
        if (c.onWorker) {
            EXPECT_FALSE(got.reply);
            ASSERT_EQ(executor.background.size(), 1u);
            EXPECT_TRUE(executor.main.empty());
            HeldExecutor::runFirst(executor.background);
            // The refusal comes from the worker; an answer waits for the main thread.
            if (!got.reply) {
                ASSERT_EQ(executor.main.size(), 1u);
                HeldExecutor::runFirst(executor.main);
            }
        }
        // Both queues must end empty, so no step was left over or posted twice.
        EXPECT_TRUE(executor.background.empty() && executor.main.empty());
        ASSERT_TRUE(got.reply);
        EXPECT_EQ(got.reply->text, c.want);
    }
}

// A call with bytes carries arguments of any size in its body, ahead of the bytes, as long as
// the header says how many bytes they are.
TEST(Bridge, ArgumentsAheadOfBytes) {
    struct Seen {
        json args;
        std::string body;
    };
    // Records the arguments and the bytes as the command received them, so each case can compare
    // both.
    class Recorder final : public shell::Plugin {
    public:
        explicit Recorder(Seen& seen) : m_seen(seen) {}
        std::string name() const override { return "rec"; }
        shell::CommandTable commands() override {
            return {{"take", [this](shell::Invocation& inv) {
                         m_seen = {inv.args, std::string(inv.body.begin(), inv.body.end())};
                         return shell::Answer::json(nullptr);
                     }}};
        }

    private:
        Seen& m_seen;
    };
    Seen seen;
    shell::Bridge bridge("quillora://localhost", {"plugin:rec|take"});
    bridge.addPlugin(std::make_unique<Recorder>(seen));
    HeldExecutor executor;
    bridge.setExecutor(&executor);
    // One refusal text covers every header value that is not a usable length.
    const std::string refused = "Command plugin:rec|take refused: the X-Quillora-Args-Length "
                                "header is not the length of JSON arguments ahead of the bytes";
    const std::string large =
        R"({"items":")" + std::string(shell::kMaxInlineParseBytes, 'i') + "\"}";
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> length;
        std::string want;  // the rejection, or "" when taken
        json args;         // as the command saw them
        std::string bytes; // as the command saw them
    };
    // The header gives the length of the leading JSON; the rest of the body is the bytes. With no
    // header, the arguments are an empty object and the whole body is bytes. 22 is the UTF-8
    // length of the second case's JSON, in which č takes two bytes.
    const std::vector<Case> cases = {
        {"no arguments", "PK bytes", std::nullopt, "", json::object(), "PK bytes"},
        {"arguments and bytes",
         R"({"invoice":{"n":"č"}})"
         "PK bytes",
         "22",
         "",
         {{"invoice", {{"n", "č"}}}},
         "PK bytes"},
        {"arguments and no bytes", R"({"a":1})", "7", "", {{"a", 1}}, ""},
        {"large arguments", large + "PK", std::to_string(large.size()), "", json::parse(large),
         "PK"},
        {"a length past the body", R"({"a":1})", "8", refused, {}, ""},
        {"a length that is no number", R"({"a":1})", "7 ", refused, {}, ""},
        {"a negative length", R"({"a":1})", "-1", refused, {}, ""},
        {"arguments that are no object",
         "[1]PK",
         "3",
         "Command plugin:rec|take refused: the arguments are not a JSON object",
         {},
         ""},
        {"a length that cuts the arguments",
         R"({"a":1})",
         "5",
         "Command plugin:rec|take refused: the arguments are not a JSON object",
         {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = {};
        shell::BridgeRequest r = request("plugin:rec|take", c.body);
        r.contentType = "application/octet-stream";
        if (c.length)
            r.headers["x-quillora-args-length"] = *c.length;
        Captured got;
        bridge.dispatch(std::move(r), capture(got));
        // Runs background jobs before main ones until a reply arrives or both queues are empty,
        // whichever path the call takes.
        while (!got.reply && !(executor.background.empty() && executor.main.empty()))
            HeldExecutor::runFirst(executor.background.empty() ? executor.main
                                                               : executor.background);
        ASSERT_TRUE(got.reply);
        EXPECT_EQ(got.reply->kind == shell::Reply::Kind::Error ? got.reply->text : "", c.want);
        if (c.want.empty()) {
            EXPECT_EQ(seen.args, c.args);
            EXPECT_EQ(seen.body, c.bytes);
        }
    }
}

// The page's bridge refuses a call over the host's limits before WebKit takes it into the
// host; it must hold the same numbers.
TEST(Bridge, PageScriptHoldsTheHostsLimits) {
    // Each constant must appear in the injected script declared exactly as "const NAME =
    // <bytes>;", so the page and the host refuse at the same sizes.
    const std::string_view script = shell::bridgeScript();
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::size_t>>{
             {"MAX_REQUEST_BYTES", kMaxRequestBytes},
             {"MAX_HEADER_BYTES", shell::kMaxHeaderBytes},
             {"MAX_HEADERS_BYTES", shell::kMaxHeadersBytes}}) {
        SCOPED_TRACE(name);
        EXPECT_NE(script.find("const " + name + " = " + std::to_string(bytes) + ";"),
                  std::string_view::npos);
    }
    // The refusal states the limit in whole MiB, kMaxRequestBytes divided by 1048576.
    EXPECT_EQ(shell::requestTooLarge("x"), "Command x refused: the request is larger than " +
                                               std::to_string(kMaxRequestBytes / 1048576) + " MiB");
}

// ---- the requests' budget -----------------------------------------------------

// 32 bodies of 60 MiB at once took the host to gigabytes: the requests in flight now hold the
// budget between them, a request that does not fit waits, and a small one never waits behind
// a large one.
TEST(RequestBudget, HoldsRequestsInFlightToTheBudget) {
    constexpr std::size_t kMiB = 1024 * 1024;
    shell::RequestBudget budget;
    ASSERT_EQ(shell::kMaxRequestBytesInFlight, 128 * kMiB);
    std::map<std::string, std::optional<shell::RequestBudget::Share>> shares;
    // Each name is entered in the map empty first, so an empty optional marks a request that is
    // still waiting, and granted() lists only those that hold a share.
    auto take = [&](const std::string& name, std::size_t bytes) {
        shares[name];
        budget.take(
            bytes, [&shares, name](shell::RequestBudget::Share s) { shares[name] = std::move(s); });
    };
    auto granted = [&] {
        std::vector<std::string> names;
        for (const auto& [name, share] : shares) {
            if (share)
                names.push_back(name);
        }
        return names;
    };
    using Names = std::vector<std::string>;
    take("a 60 MiB", 60 * kMiB);
    take("b 60 MiB", 60 * kMiB);
    take("c 60 MiB", 60 * kMiB);
    take("d 60 MiB", 60 * kMiB);
    // Out of 128 MiB, the first two requests of 60 MiB fit, holding 120 MiB, and the next two
    // wait.
    EXPECT_EQ(granted(), (Names{"a 60 MiB", "b 60 MiB"}));
    EXPECT_EQ(budget.held(), 120 * kMiB);
    EXPECT_EQ(budget.waiting(), 2u);
    // What is left goes to calls that fit in it, at once.
    take("e small", 2000);
    take("f 8 MiB", 8 * kMiB - 2000);
    take("g small", 1);
    // The 8 MiB left go at once to e (2000 bytes) and f (8 MiB less 2000), which fills the budget
    // exactly, so g's single byte waits behind c and d.
    EXPECT_EQ(granted(), (Names{"a 60 MiB", "b 60 MiB", "e small", "f 8 MiB"}));
    EXPECT_EQ(budget.held(), 128 * kMiB);
    // A share given back goes to those waiting, in the order they asked, as far as it reaches.
    shares["a 60 MiB"].reset();
    // Freeing a's 60 MiB grants c, the first waiter; after c nothing is free, so d and g both keep
    // waiting.
    EXPECT_EQ(granted(), (Names{"b 60 MiB", "c 60 MiB", "e small", "f 8 MiB"}));
    EXPECT_EQ(budget.waiting(), 2u);
    shares["e small"].reset();
    // e's 2000 bytes do not fit d but do fit g's one byte, so g goes ahead of the larger d.
    EXPECT_EQ(granted(), (Names{"b 60 MiB", "c 60 MiB", "f 8 MiB", "g small"}));
    shares["b 60 MiB"].reset();
    shares["f 8 MiB"].reset();
    EXPECT_EQ(granted(), (Names{"c 60 MiB", "d 60 MiB", "g small"}));
    // b and f free 68 MiB less 2000 bytes, d takes 60 MiB of it, and c, d and g hold 120 MiB and
    // one byte.
    EXPECT_EQ(budget.held(), 120 * kMiB + 1);
    EXPECT_EQ(budget.waiting(), 0u);
    // More than the whole budget is the whole budget, granted once nothing else is held.
    take("h 1 GiB", 1024 * kMiB);
    // The 1 GiB request is capped at 128 MiB, so it waits until c, d and then g are all gone;
    // erasing an entry destroys its Share, which gives its bytes back.
    shares.erase("c 60 MiB");
    shares.erase("d 60 MiB");
    EXPECT_EQ(granted(), Names{"g small"});
    shares.erase("g small");
    EXPECT_EQ(granted(), Names{"h 1 GiB"});
    // A capped request holds exactly the whole budget, not the amount it asked for.
    EXPECT_EQ(budget.held(), shell::kMaxRequestBytesInFlight);
    // Clearing the map destroys every remaining share, so the held count returns to zero.
    shares.clear();
    EXPECT_EQ(budget.held(), 0u);
}

// ---- request bodies -----------------------------------------------------------

namespace {

// A stream of `size` bytes, byte i being i % 251, made as they are read: a body of any size
// costs the test nothing. Past `failAfter` bytes a read fails. It counts what it hands out.
struct PatternStream {
    // The GInputStream instance comes first, as GObject requires, so that a pointer to it is also
    // a pointer to the whole struct for the casts below.
    GInputStream parent;
    std::uint64_t size;
    std::uint64_t failAfter;
    std::uint64_t given;
    gsize largestRead;
};
struct PatternStreamClass {
    GInputStreamClass parent;
};
// The macro defines pattern_stream_get_type and expects pattern_stream_class_init and
// pattern_stream_init, given below.
G_DEFINE_TYPE(PatternStream, pattern_stream, G_TYPE_INPUT_STREAM)

gssize patternRead(GInputStream* in, void* buffer, gsize count, GCancellable*, GError** error) {
    auto* s = reinterpret_cast<PatternStream*>(in);
    s->largestRead = std::max(s->largestRead, count);
    // Once failAfter bytes have been handed out, every read fails; a stream that should never fail
    // uses the largest uint64 value.
    if (s->given >= s->failAfter) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, "the page went away");
        return -1;
    }
    // Gives min(count, remaining) bytes, so a read at the end returns 0, which the reader takes as
    // the end of the body.
    const auto n = static_cast<gsize>(std::min<std::uint64_t>(count, s->size - s->given));
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Each byte is its offset modulo 251; 251 does not divide the power-of-two buffer and step
    // sizes, so bytes placed at a wrong offset show up in the comparison.
    for (gsize i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((s->given + i) % 251);
    s->given += n;
    return static_cast<gssize>(n);
}

void pattern_stream_class_init(PatternStreamClass* c) {
    // Only the synchronous read is supplied; the asynchronous reads the reader makes fall back to
    // GInputStream's default, which is built on it.
    G_INPUT_STREAM_CLASS(c)->read_fn = patternRead;
}
void pattern_stream_init(PatternStream*) {}

struct BodyOutcome {
    std::optional<Result<std::vector<std::uint8_t>>> body;
    std::uint64_t given = 0;
    gsize largestRead = 0;
    int loopTurns = 0; // of another source on the main loop, before the body was done
};

// Runs one readRequestBody to its end on a new main loop and reports the result, the bytes handed
// out, the largest read asked for and the turns taken by another source.
BodyOutcome readPattern(std::uint64_t size, std::uint64_t failAfter) {
    auto* stream = static_cast<PatternStream*>(g_object_new(pattern_stream_get_type(), nullptr));
    stream->size = size;
    stream->failAfter = failAfter;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int turns = 0;
    // An idle source at the same priority counts the turns the loop gives it while the body is
    // read; a count above zero shows that the reader let the loop run between reads.
    const guint other = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer n) -> gboolean {
            ++*static_cast<int*>(n);
            return G_SOURCE_CONTINUE;
        },
        &turns, nullptr);
    BodyOutcome out;
    // done records the result and the turn count at that moment, then stops the loop, so run
    // returns once the body is finished.
    shell::readRequestBody(G_INPUT_STREAM(stream), "plugin:fs|write_file",
                           [&](Result<std::vector<std::uint8_t>> body) {
                               out.body = std::move(body);
                               out.loopTurns = turns;
                               g_main_loop_quit(loop);
                           });
    // What the reader holds keeps the stream alive until it is done.
    g_object_unref(stream);
    // done must not have run yet, since readRequestBody never calls it before returning.
    EXPECT_FALSE(out.body) << "answered before the main loop ran";
    g_main_loop_run(loop);
    g_source_remove(other);
    g_main_loop_unref(loop);
    out.given = stream->given;
    out.largestRead = stream->largestRead;
    return out;
}

} // namespace

// The body arrives in steps of at most a mebibyte while the main loop runs on, and a body
// over the limit is refused with at most one byte more than the limit ever read.
TEST(RequestBody, ReadInStepsAndRefusedPastTheLimit) {
    // A failAfter that no stream reaches, so reads never fail.
    constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    const std::string refused =
        "Command plugin:fs|write_file refused: the request is larger than 64 MiB";
    struct Case {
        std::string name;
        std::uint64_t size;
        std::uint64_t failAfter;
        std::string want; // the rejection, or "" for the whole body
    };
    // Sizes around kMaxRequestBytes with the default limits, up to a gigabyte, which must be
    // refused after at most the limit plus one byte has been handed out.
    const std::vector<Case> cases{
        {"empty", 0, kNever, ""},
        {"a few bytes", 300, kNever, ""},
        {"exactly at the limit", kMaxRequestBytes, kNever, ""},
        {"one byte over", kMaxRequestBytes + 1, kNever, refused},
        {"a gigabyte", std::uint64_t{1} << 30, kNever, refused},
        {"a stream that breaks", 8u << 20, 3u << 20,
         "Command plugin:fs|write_file failed: the request could not be read: the page went "
         "away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BodyOutcome got = readPattern(c.size, c.failAfter);
        ASSERT_TRUE(got.body);
        // No read asks for more than the default step of 1 MiB, and no stream hands out more than
        // the limit plus one byte, whatever its size.
        EXPECT_LE(got.largestRead, 1u << 20);
        EXPECT_LE(got.given, kMaxRequestBytes + 1);
        if (!c.want.empty()) {
            ASSERT_FALSE(*got.body);
            EXPECT_EQ(got.body->error().message, c.want);
            continue;
        }
        ASSERT_TRUE(*got.body) << got.body->error().message;
        // A complete body must match the pattern byte for byte, so any lost, repeated or misplaced
        // step fails the check.
        const std::vector<std::uint8_t>& body = got.body->value();
        ASSERT_EQ(body.size(), c.size);
        bool same = true;
        for (std::size_t i = 0; i < body.size() && same; ++i)
            same = body[i] == i % 251;
        EXPECT_TRUE(same);
        // Only a body longer than one step needs several reads, so only then must the idle source
        // have had a turn.
        if (c.size > (1u << 20)) {
            EXPECT_GT(got.loopTurns, 0);
        }
    }
}

TEST(Opener, UrlPatterns) {
    // Each pattern is a prefix followed by "*".
    plugins::OpenerPlugin opener({"mailto:*", "tel:*", "http://*", "https://*"});
    struct Case {
        std::string url;
        bool allowed;
    };
    // The refused cases show that a URL must start with one of the prefixes exactly, case
    // included: "https:example.com" lacks the slashes, and upper-case HTTPS does not match.
    const std::vector<Case> cases{
        {"mailto:ann@example.com?subject=INV-1", true},
        {"tel:+421900000000", true},
        {"http://example.com", true},
        {"https://example.com/a?b", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"https:example.com", false},
        {"HTTPS://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(opener.allowed(c.url), c.allowed);
    }
}

// ---- downloads ----------------------------------------------------------------

TEST(Downloads, NamesStayInsideTheFolderAndNeverOverwrite) {
    namespace fs = std::filesystem;
    // Repeats part the given number of times, to build names of a known byte length.
    auto repeat = [](const std::string& part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += part;
        return out;
    };
    // A folder named by the process id keeps parallel runs apart; it is removed first in case an
    // earlier run left it behind.
    fs::path dir = fs::temp_directory_path() / ("quillora-dl-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };

    struct Case {
        std::string suggested;
        std::string want;
    };
    // Expected names in an empty folder, so no counter is added. Separators and control characters
    // become "_", a leading dot becomes "_", bidirectional controls are dropped, ".", ".." and
    // empty names become "download", and a byte that is not UTF-8 becomes U+FFFD. Names past 255
    // bytes lose stem bytes: 251 x and ".pdf" make 255, while "a", 124 č of two bytes and ".docx"
    // make 254, since a 125th č would reach 256.
    const std::vector<Case> fresh{
        {"INV-0001.pdf", "INV-0001.pdf"},
        // An invoice number is kept whole: a separator in it becomes "_" and
        // can never lead out of the folder.
        {"FV-7/2025.pdf", "FV-7_2025.pdf"},
        {"FA/2025/7.isdoc", "FA_2025_7.isdoc"},
        {"a\\b.md", "a_b.md"},
        {"FA:2025/7 č.docx", "FA:2025_7 č.docx"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"..\\..\\INV-2.md", "_._.._INV-2.md"},
        {"/", "_"},
        {"dir/", "dir_"},
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        // Never a hidden file: in a downloads folder that was home, ".bash_aliases"
        // would be the shell's.
        {".bash_aliases", "_bash_aliases"},
        {".config.pdf", "_config.pdf"},
        {"..hidden", "_.hidden"},
        // Bidirectional controls are dropped: a name must read as what it is.
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u2066FA\u2067-1\u2068/2025\u2069.pdf", "FA-1_2025.pdf"},
        {"\u202A\u202B\u202C\u202D\u200E\u200FINV-3.pdf", "INV-3.pdf"},
        {"\u202E.bashrc", "_bashrc"},
        {"\u200F..\u200E", "download"},
        {"\u2069", "download"},
        {"bad\nname.isdoc", "bad_name.isdoc"},
        {"tab\tand\x7f\u0085.pdf", "tab_and__.pdf"},
        {"bad \xff byte.pdf", "bad \uFFFD byte.pdf"},
        // Past the file system's 255 bytes the stem is cut, never a character
        // and never the extension.
        {std::string(300, 'x') + ".pdf", std::string(251, 'x') + ".pdf"},
        {"a" + repeat("č", 150) + ".docx", "a" + repeat("č", 124) + ".docx"},
    };
    for (const auto& c : fresh) {
        // Escaped, so that a right-to-left override does not turn the trace around.
        SCOPED_TRACE(json(c.suggested).dump(-1, ' ', true, json::error_handler_t::replace));
        // Whole paths are compared, so the folder part of the result is checked as well.
        EXPECT_EQ(shell::downloadDestination(dir, c.suggested), dir / c.want);
    }

    touch("INV-0001.pdf");
    // With the name taken, " (n)" goes before the extension, counting up from 1.
    EXPECT_EQ(shell::downloadDestination(dir, "INV-0001.pdf"), dir / "INV-0001 (1).pdf");
    touch("INV-0001 (1).pdf");
    EXPECT_EQ(shell::downloadDestination(dir, "INV-0001.pdf"), dir / "INV-0001 (2).pdf");
    // The next invoice of a series gets its own name, not a counter on a cut one.
    touch("FA_2025_7.pdf");
    // FA/2025/8 maps to a name that is still free, so it gets no counter.
    EXPECT_EQ(shell::downloadDestination(dir, "FA/2025/8.pdf"), dir / "FA_2025_8.pdf");
    EXPECT_EQ(shell::downloadDestination(dir, "FA/2025/7.pdf"), dir / "FA_2025_7 (1).pdf");
    touch("notes");
    // A name without an extension takes the counter at its end.
    EXPECT_EQ(shell::downloadDestination(dir, "notes"), dir / "notes (1)");
    const std::string longName = std::string(300, 'y') + ".pdf";
    touch(std::string(251, 'y') + ".pdf");
    // The four bytes of " (1)" come out of the cut stem: 247 + 4 + 4 = 255 bytes.
    EXPECT_EQ(shell::downloadDestination(dir, longName),
              dir / (std::string(247, 'y') + " (1).pdf"));
    touch("_hidden");
    // ".hidden" becomes "_hidden", which is taken, so the counter follows with no extension.
    EXPECT_EQ(shell::downloadDestination(dir, ".hidden"), dir / "_hidden (1)");
    // A dangling symlink occupies its name too: writing through it could land elsewhere.
    fs::create_symlink("/nonexistent/target", dir / "link.pdf");
    // The symlink makes its name taken though its target does not exist, so the result skips to
    // "(1)".
    EXPECT_EQ(shell::downloadDestination(dir, "link.pdf"), dir / "link (1).pdf");
    fs::remove_all(dir);
}

TEST(Downloads, TheWebViewWritesUnderAHiddenNameUntilTheFileIsWhole) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("quillora-dl-side-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto write = [](const fs::path& path, const std::string& text) { std::ofstream(path) << text; };
    auto read = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };

    // The side file is in the same folder and its name starts with a dot, the cleaned name and
    // another dot, so it stays hidden while the web view writes it.
    const shell::PendingDownload download(dir, "Faktúra FA/2025/7.pdf");
    const fs::path side = download.sideFile();
    EXPECT_EQ(side.parent_path(), dir);
    EXPECT_TRUE(side.filename().string().starts_with(".Faktúra FA_2025_7.pdf.")) << side;
    // What the web view has written so far; a program killed now leaves no
    // file under a download's name, only the hidden one.
    write(side, "%PDF-1.4 part");
    // Before finish, only the side file exists in the folder.
    EXPECT_EQ(names(), std::vector<std::string>{side.filename().string()});

    // The name taken meanwhile stays as it is; the whole file takes the next.
    write(dir / "Faktúra FA_2025_7.pdf", "another");
    write(side, "%PDF-1.4 whole");
    // finish chooses the name when it runs: the plain name is now taken, so the whole file moves
    // to "(1)" and the other file keeps its content.
    auto saved = download.finish();
    ASSERT_TRUE(saved) << saved.error().describe();
    EXPECT_EQ(saved.value(), dir / "Faktúra FA_2025_7 (1).pdf");
    EXPECT_EQ(read(saved.value()), "%PDF-1.4 whole");
    EXPECT_EQ(read(dir / "Faktúra FA_2025_7.pdf"), "another");
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Faktúra FA_2025_7 (1).pdf", "Faktúra FA_2025_7.pdf"}));

    // A download that failed leaves nothing; one the web view never wrote is no file.
    const shell::PendingDownload failed(dir, "INV-1.pdf");
    write(failed.sideFile(), "%PDF-1.4 part");
    // abandon removes the side file, so a failed download leaves nothing behind.
    failed.abandon();
    const shell::PendingDownload empty(dir, "INV-2.pdf");
    // finish fails for a side file that was never written, with a message that names its path and
    // then gives the system's reason.
    auto nothing = empty.finish();
    ASSERT_FALSE(nothing);
    // The reason is the system's, in the desktop's language.
    EXPECT_TRUE(
        nothing.error().message.starts_with("failed to write " + empty.sideFile().string() + ": "))
        << nothing.error().message;
    // Only the finished download and the other file remain: neither the abandoned download nor the
    // unwritten one left a file.
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Faktúra FA_2025_7 (1).pdf", "Faktúra FA_2025_7.pdf"}));
    fs::remove_all(dir);
}
