/*
 * Exercises FsScope directly and the fs plugin through a bridge driver, calling read_file,
 * write_file, remove and save_download as the page would. The FsCommands fixture builds a scope
 * from the fixture's user folders, grants the four commands, and routes each call through the
 * driver, so failures arrive as reply text that the tests compare word for word. The cases cover
 * escapes through "..", links and percent escapes, the profile rule below the temporary root, a
 * folder swapped for a link mid-run, download naming and cleanup of side files, and failures from
 * a file size limit or from a file system lacking no-replace renames and hard links.
 */
#include "platform/folders.h"
#include "platform/testing/folder_tree.h"
#include "plugins/fs/fs.h"
#include "plugins/fs/scope.h"
#include "quillora/common/glib_handle.h"
#include "quillora/testing/bridge_driver.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace quillora;
using nlohmann::json;
namespace fs = std::filesystem;

// A file system with neither RENAME_NOREPLACE nor hard links (FAT, some network shares), as the
// plugin meets it: these two calls of the test's own stand in for the C library's while
// g_withoutNoReplaceOrLinks holds, and pass every call to the kernel otherwise.
std::atomic<bool> g_withoutNoReplaceOrLinks{false};

// A definition in the executable interposes on the C library's, so the plugin's renames land here.
// While the flag holds, only renames with flags are refused, with EINVAL; plain renames still
// reach the kernel.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
    if (g_withoutNoReplaceOrLinks && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    // The raw syscall is used so the call goes to the kernel instead of back into this function.
    return static_cast<int>(syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

// While the flag holds, every hard link is refused with EPERM, whatever its flags.
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to,
                      int flags) noexcept {
    if (g_withoutNoReplaceOrLinks) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

namespace {

// Reads the whole file in binary mode so NUL bytes and CRLF stay as written; a file that cannot be
// opened reads as empty.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using FsFolderTree = platform::testing::FolderTree;
using platform::testing::writeText;

using platform::testing::modeOf;

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    // directory_iterator throws when `folder` is missing, so callers use it only on folders that
    // exist.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(FsFolderTree, ScopeAdmitsRootsAndSubtreesOnly) {
    // A base folder that resolved to nothing (unset, "/", $HOME) adds no root.
    EXPECT_TRUE(plugins::FsScope::rootsFor(platform::UserFolders{},
                                           {config::ScopeBase::Temp, config::ScopeBase::Document})
                    .empty());
    auto folders = platform::resolveUserFolders(sources());
    ASSERT_TRUE(folders.temp);
    const fs::path temp = folders.temp.value();
    const fs::path docs = m_home / "Documents";
    // link-out and secret-link.txt lead outside every root, while link-to-temp leads into another
    // root, so following it stays in scope.
    fs::create_directory_symlink(m_root / "outside", docs / "link-out");
    fs::create_symlink(m_root / "outside" / "secret.txt", docs / "secret-link.txt");
    fs::create_symlink(temp, docs / "link-to-temp");
    // Documents2 shares the text prefix of Documents, which a plain string prefix test would
    // wrongly admit.
    fs::create_directories(m_home / "Documents2");
    plugins::FsScope scope(plugins::FsScope::rootsFor(
        folders, {config::ScopeBase::Temp, config::ScopeBase::Desktop, config::ScopeBase::Document,
                  config::ScopeBase::Download}));

    struct Case {
        std::string path;
        bool allowed;
    };
    // Missing files and missing middle folders are expected to resolve, while relative paths, the
    // empty string and a path with an embedded NUL followed by ".." must not.
    const std::vector<Case> cases = {
        {(temp / "INV-1.docx").string(), true}, // not written yet
        {temp.string(), true},
        {docs.string(), true},
        {(docs / "sub" / "deep" / "x.txt").string(), true},
        {(docs / "sub" / "missing" / "x.txt").string(), true},
        {(m_home / "Desktop" / "a.txt").string(), true},
        {(m_home / "Downloads" / "a.pdf").string(), true},
        {(docs / "sub" / ".." / "note.txt").string(), true},
        {(docs / ".." / "Documents" / "note.txt").string(), true},
        {(docs / "link-to-temp" / "x.docx").string(), true},
        {(docs / ".." / "private.txt").string(), false},
        {(docs / "sub" / ".." / ".." / ".." / "outside" / "secret.txt").string(), false},
        {(docs / "missing" / ".." / ".." / "private.txt").string(), false},
        {(docs / "link-out" / "secret.txt").string(), false},
        {(docs / "link-out" / "new.txt").string(), false},
        {(docs / "secret-link.txt").string(), false},
        {(m_home / "Documents2" / "x.txt").string(), false}, // shares the prefix only
        {(m_home / "private.txt").string(), false},
        {m_home.string(), false},
        {"/", false},
        {"/etc/passwd", false},
        {"Documents/note.txt", false},
        {"", false},
        {(docs / "note.txt").string() + std::string(1, '\0') + "/../../x", false},
    };
    // SCOPED_TRACE names the failing path, since every case shares one assertion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(scope.resolve(c.path).has_value(), c.allowed);
    }
    // The answer is the path to act on: links resolved.
    EXPECT_EQ(scope.resolve((docs / "link-to-temp" / "x.docx").string()), temp / "x.docx");
}

TEST_F(FsFolderTree, PickedPathIsAdmittedForThisScopeObjectOnly) {
    const fs::path secret = m_root / "outside" / "secret.txt";
    const fs::path sibling = m_root / "outside" / "other.txt";
    writeText(sibling, "other");
    // Only Documents is a root, so the secret file outside is refused until it is picked.
    plugins::FsScope scope(std::vector<fs::path>{m_home / "Documents"});
    EXPECT_FALSE(scope.resolve(secret.string()));

    // After the pick the file resolves both directly and through a ".." detour that canonicalises
    // to it.
    scope.admit(secret.string());
    EXPECT_EQ(scope.resolve(secret.string()), secret);
    EXPECT_EQ(scope.resolve((m_root / "outside" / ".." / "outside" / "secret.txt").string()),
              secret);
    // The sibling lies in the same folder, yet a picked file admits only its own path.
    EXPECT_FALSE(scope.resolve(sibling.string())) << "a picked file admits itself only";

    // A file picked in a save dialog need not exist yet.
    scope.admit((m_root / "outside" / "new.pdf").string());
    // new.pdf does not exist, so it is admitted as a file, not a folder.
    EXPECT_TRUE(scope.resolve((m_root / "outside" / "new.pdf").string()));

    // The next run starts with a fresh scope.
    plugins::FsScope nextRun(std::vector<fs::path>{m_home / "Documents"});
    // Picks live in the scope object, so a new object built from the same roots refuses the path
    // again.
    EXPECT_FALSE(nextRun.resolve(secret.string()));
}

namespace {

// The fs plugin behind the real bridge, as the page reaches it.
class FsCommands : public FsFolderTree {
protected:
    // The scope is shared with the plugin, so tests can admit picked paths after the plugin has
    // been built.
    void SetUp() override {
        FsFolderTree::SetUp();
        auto folders = platform::resolveUserFolders(sources());
        ASSERT_TRUE(folders.temp);
        m_temp = folders.temp.value();
        m_scope = std::make_shared<plugins::FsScope>(plugins::FsScope::rootsFor(
            folders, {config::ScopeBase::Temp, config::ScopeBase::Desktop,
                      config::ScopeBase::Document, config::ScopeBase::Download}));
        config::Context context;
        context.grantedCommands = {"plugin:fs|read_file", "plugin:fs|write_file",
                                   "plugin:fs|remove", "plugin:fs|save_download"};
        // The driver and the plugin get the same granted list, so each of the four commands passes
        // the bridge's grant check.
        m_bridge = std::make_unique<quillora::testing::BridgeDriver>(context.grantedCommands);
        auto plugin = std::make_unique<plugins::FsPlugin>(m_scope);
        plugin->initialise(context);
        m_bridge->add(std::move(plugin));
    }

    // Sets the page's origin before sending a hand-built request, since the driver's own helpers
    // are bypassed here.
    shell::Reply send(shell::BridgeRequest request) {
        request.origin = "quillora://localhost";
        return m_bridge->send(std::move(request));
    }

    shell::Reply read(const json& args) { return m_bridge->call("plugin:fs|read_file", args); }

    shell::Reply remove(const fs::path& path) {
        return m_bridge->call("plugin:fs|remove", {{"path", path.string()}});
    }

    // `encodedPath` is the header value as the page sends it (percent-encoded).
    shell::Reply write(const std::string& encodedPath, const std::string& content,
                       std::optional<std::string> options = std::nullopt) {
        // The options header is added only when given, so its absence can be tested apart from an
        // empty or invalid one.
        std::map<std::string, std::string> headers{{"path", encodedPath}};
        if (options)
            headers["options"] = *options;
        return m_bridge->callRaw("plugin:fs|write_file", {content.begin(), content.end()},
                                 std::move(headers));
    }

    // Saves a download as the page does; answers the path it was written to, or why not.
    shell::Reply save(const std::string& name, const std::string& content) {
        // The name travels percent-encoded in a header, because the body carries the download's
        // bytes.
        return m_bridge->callRaw("plugin:fs|save_download", {content.begin(), content.end()},
                                 {{"name", encode(name)}});
    }

    // The desktop's user folders as user-dirs.dirs names them (`lines`), for this process.
    void useUserDirs(const std::string& lines) {
        // Points HOME and XDG_CONFIG_HOME at the fixture and makes GLib reread the user folders;
        // the variables stay set for the rest of the process.
        fs::create_directories(m_root / "config");
        writeText(m_root / "config" / "user-dirs.dirs", lines);
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        g_reload_user_special_dirs_cache();
    }

    static std::string encode(const fs::path& p) {
        // No reserved characters are allowed and UTF-8 is escaped too, so "/" becomes %2F and each
        // non-ASCII byte is written as an escape.
        const GCharPtr e(g_uri_escape_string(p.c_str(), nullptr, FALSE));
        return e.get();
    }

    // Byte replies are turned into a string for comparison; other kinds carry their text directly.
    static std::string text(const shell::Reply& r) {
        return r.kind == shell::Reply::Kind::Bytes ? std::string(r.bytes.begin(), r.bytes.end())
                                                   : r.text;
    }

    fs::path m_temp;
    std::shared_ptr<plugins::FsScope> m_scope;
    std::unique_ptr<quillora::testing::BridgeDriver> m_bridge;
};

} // namespace

TEST_F(FsCommands, WriteThenReadWholeFileBytes) {
    // The length is given so the string keeps all 17 bytes, including the embedded NUL.
    const std::string content("PK\x03\x04\x00\xff binary \r\n", 17);
    // Spaces, extra dots and non-ASCII letters in the name test that the path header survives
    // percent encoding.
    const fs::path target = m_temp / "INV 2025.001 čís.docx";
    auto w = write(encode(target), content);
    ASSERT_EQ(w.kind, shell::Reply::Kind::Json) << w.text;
    // A successful write answers JSON null.
    EXPECT_EQ(w.text, "null");
    EXPECT_EQ(readText(target), content);

    auto r = read({{"path", target.string()}});
    ASSERT_EQ(r.kind, shell::Reply::Kind::Bytes) << r.text;
    EXPECT_EQ(text(r), content);

    // Replacing keeps the file's mode and leaves no side file behind.
    chmod(target.c_str(), 0600);
    ASSERT_EQ(write(encode(target), "short").kind, shell::Reply::Kind::Json);
    EXPECT_EQ(readText(target), "short");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_temp), fs::directory_iterator()), 1);

    // A name near the 255-byte limit is replaced too, though its side file's name is cut.
    const fs::path longName = m_temp / (std::string(250, 'n') + ".pdf");
    ASSERT_EQ(write(encode(longName), "first").kind, shell::Reply::Kind::Json);
    auto again = write(encode(longName), "second");
    EXPECT_EQ(again.kind, shell::Reply::Kind::Json) << again.text;
    EXPECT_EQ(readText(longName), "second");
    fs::remove(longName);

    // An empty file is a file too.
    ASSERT_EQ(write(encode(m_temp / "empty.bin"), "").kind, shell::Reply::Kind::Json);
    auto e = read({{"path", (m_temp / "empty.bin").string()}});
    ASSERT_EQ(e.kind, shell::Reply::Kind::Bytes);
    EXPECT_TRUE(e.bytes.empty());
}

TEST_F(FsCommands, WriteOptionsHeader) {
    const fs::path target = m_home / "Documents" / "log.txt";
    writeText(target, "old");
    struct Case {
        std::string name;
        std::optional<std::string> options;
        bool ok;
        std::string after;
    };
    // Options that are not a JSON object are treated as absent, so the write replaces; append adds
    // after "old", and createNew fails and leaves the file alone.
    const std::vector<Case> cases = {
        {"absent: replace", std::nullopt, true, "new"},
        {"invalid JSON counts as absent", "{not json", true, "new"},
        {"not an object counts as absent", "[1]", true, "new"},
        {"empty object", "{}", true, "new"},
        {"append", R"({"append":true})", true, "oldnew"},
        {"createNew on an existing file", R"({"createNew":true})", false, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is reset before each case so results do not build on one another.
        writeText(target, "old");
        auto r = write(encode(target), "new", c.options);
        EXPECT_EQ(r.kind == shell::Reply::Kind::Json, c.ok) << r.text;
        EXPECT_EQ(readText(target), c.after);
    }
    // With create false a missing file is not made, and the error carries the OS message.
    auto r = write(encode(m_home / "Documents" / "absent.txt"), "x", R"({"create":false})");
    EXPECT_EQ(r.text, "failed to write " + (m_home / "Documents" / "absent.txt").string() +
                          ": No such file or directory");
    EXPECT_FALSE(fs::exists(m_home / "Documents" / "absent.txt"));
}

TEST_F(FsCommands, OutOfScopeIsForbiddenAndTouchesNothing) {
    const std::string secret = (m_root / "outside" / "secret.txt").string();
    // The ".." steps climb from the temporary root to the fixture's outside folder.
    const std::string escape = (m_temp / ".." / ".." / "outside" / "secret.txt").string();
    fs::create_directory_symlink(m_root / "outside", m_home / "Downloads" / "out");
    const std::string viaLink = (m_home / "Downloads" / "out" / "secret.txt").string();

    // The last path is relative and must be refused as well; the error repeats each path as sent,
    // not its canonical form.
    for (const auto& path : {secret, escape, viaLink, std::string("outside/secret.txt")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read({{"path", path}}).text, "forbidden path: " + path);
        EXPECT_EQ(write(encode(path), "overwritten").text, "forbidden path: " + path);
    }
    EXPECT_EQ(readText(m_root / "outside" / "secret.txt"), "secret");

    // Percent escapes are decoded once, then checked like any other path.
    const std::string escapedDots = encode(m_home / "Documents") + "%2F..%2F..%2Foutside%2Fnew.txt";
    EXPECT_EQ(write(escapedDots, "x").text,
              "forbidden path: " + (m_home / "Documents").string() + "/../../outside/new.txt");
    EXPECT_FALSE(fs::exists(m_root / "outside" / "new.txt"));
    // "%252F" decodes once to a literal "%2F", so the file lands inside Documents under a name
    // holding percent signs and no escape happens.
    const std::string doubleEscaped = encode(m_home / "Documents") + "%2F%252F..%252Fx.txt";
    auto d = write(doubleEscaped, "x");
    EXPECT_EQ(d.kind, shell::Reply::Kind::Json) << d.text;
    EXPECT_TRUE(fs::exists(m_home / "Documents" / "%2F..%2Fx.txt"));

    // A picked file is readable for this run.
    m_scope->admit(secret);
    auto r = read({{"path", secret}});
    EXPECT_EQ(text(r), "secret");
}

TEST_F(FsCommands, BadRequestsAndFailedFileOperations) {
    const std::string docs = (m_home / "Documents").string();
    struct Case {
        std::string name;
        shell::Reply reply;
        std::string want;
    };
    std::vector<Case> cases;
    // Argument errors name the key and command and follow a fixed wording that the page can match.
    cases.push_back({"read without path", read(json::object()),
                     "invalid args `path` for command `read_file`: command read_file missing "
                     "required key path"});
    cases.push_back({"read with a number", read({{"path", 5}}),
                     "invalid args `path` for command `read_file`: invalid type: integer `5`, "
                     "expected a string"});
    cases.push_back({"read a missing file", read({{"path", docs + "/none.txt"}}),
                     "failed to read " + docs + "/none.txt: No such file or directory"});
    cases.push_back(
        {"read a folder", read({{"path", docs}}), "failed to read " + docs + ": Is a directory"});
    cases.push_back({"write into a missing folder", write(encode(m_temp / "2025" / "1.docx"), "x"),
                     "failed to write " + (m_temp / "2025" / "1.docx").string() +
                         ": No such file or directory"});
    // The FIFO has no reader; the expected error shows the plugin refuses it as not a regular file
    // rather than waiting on it.
    mkfifo((m_home / "Documents" / "pipe").c_str(), 0600);
    cases.push_back({"append to a FIFO without a reader",
                     write(encode(m_home / "Documents" / "pipe"), "x", R"({"append":true})"),
                     "failed to write " + docs + "/pipe: not a regular file"});
    cases.push_back({"write over a folder", write(encode(m_home / "Documents" / "sub"), "x"),
                     "failed to write " + docs + "/sub: Is a directory"});
    // "%zz" is not a valid escape, so the header is refused before any scope check.
    cases.push_back({"write with a broken escape", write(docs + "%2Fx%zz.txt", "x"),
                     "write_file: the \"path\" request header is not a valid percent-encoded "
                     "path: " +
                         docs + "%2Fx%zz.txt"});
    // The BridgeRequest fields are given in order: empty headers, command, content type, one body
    // byte, empty extras.
    cases.push_back({"write without a path header",
                     send({{}, "plugin:fs|write_file", "application/octet-stream", {'x'}, {}}),
                     "write_file needs the file's path in the \"path\" request header"});
    // A JSON body is refused because write_file takes its path from the header and the body as raw
    // bytes.
    const std::string jsonBody = json{{"path", docs + "/x.txt"}}.dump();
    cases.push_back({"write with JSON arguments",
                     send({{},
                           "plugin:fs|write_file",
                           "application/json",
                           {jsonBody.begin(), jsonBody.end()},
                           {}}),
                     "write_file takes the file's bytes as the request body"});
    // A download that cannot be named or has no bytes is refused before anything is written.
    auto save = [&](std::map<std::string, std::string> headers, const std::string& type) {
        // The JSON content type gets a JSON body so the refusal is about the kind of body, not an
        // empty one.
        const std::string body = type == "application/json" ? R"({"name":"a.pdf"})" : "x";
        return send(
            {{}, "plugin:fs|save_download", type, {body.begin(), body.end()}, std::move(headers)});
    };
    cases.push_back({"save a download without its name", save({}, "application/octet-stream"),
                     "save_download needs the file's name in the \"name\" request header"});
    cases.push_back({"save a download with a broken escape",
                     save({{"name", "FA%2F2025%zz.pdf"}}, "application/octet-stream"),
                     "save_download: the \"name\" request header is not percent-encoded text"});
    cases.push_back({"save a download with JSON arguments", save({}, "application/json"),
                     "save_download takes the file's bytes as the request body"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reply.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(c.reply.text, c.want);
    }
    // The failed write into a missing folder must not have created that folder.
    EXPECT_FALSE(fs::exists(m_temp / "2025"));
}

TEST_F(FsCommands, DanglingLinkInScopeNeverCreatesItsTarget) {
    // A link inside Downloads whose target does not exist yet: following it
    // would create a file outside every root (next to the databases, say).
    const fs::path target = m_root / "outside" / "created.txt";
    const fs::path link = m_home / "Downloads" / "evil.txt";
    // The link's target is outside every root and does not yet exist.
    fs::create_symlink(target, link);
    // The link itself is opened, never followed: it is no regular file, and a new file cannot
    // take its name.
    const std::string failed = "failed to write " + link.string() + ": ";
    const std::string notRegular = failed + "not a regular file";
    struct Case {
        std::string name;
        std::optional<std::string> options;
        std::string want;
    };
    // Every mode meets the link itself: those that open the name see something that is not a
    // regular file, and createNew finds the name already taken.
    const std::vector<Case> cases = {
        {"replace", std::nullopt, notRegular},
        {"append", R"({"append":true})", notRegular},
        {"append without create", R"({"append":true,"create":false})", notRegular},
        {"createNew", R"({"createNew":true})", failed + g_strerror(EEXIST)},
        {"replace without create", R"({"create":false})", notRegular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = write(encode(link), "x", c.options);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error) << r.text;
        EXPECT_EQ(r.text, c.want);
        // The target is removed after each case, though it should never have been created, so one
        // slip cannot hide in the next case.
        EXPECT_FALSE(fs::exists(target));
        fs::remove(target);
    }
    // Reading through the dangling link fails as well.
    EXPECT_EQ(read({{"path", link.string()}}).kind, shell::Reply::Kind::Error);
}

TEST_F(FsCommands, FolderSwappedForLinkMeanwhileLandsNothingOutside) {
    // Another local process keeps swapping a folder in Downloads for a link to
    // a folder outside the scope while the page writes and reads below it.
    const fs::path downloads = m_home / "Downloads";
    const fs::path sub = downloads / "sub";
    const fs::path parked = downloads / "sub.real";
    const fs::path outside = m_root / "outside";
    fs::create_directories(sub);
    writeText(sub / "secret.txt", "inside");

    std::atomic<bool> stop{false};
    // Each round parks the real folder, puts a link to outside in its place, then removes the link
    // and moves the folder back, so sub is briefly a link to outside.
    std::thread swapper([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Bounded by both a count and two seconds, so the test ends on slow machines as well as
        // fast ones.
        for (int i = 0; i < 200000 && !stop && std::chrono::steady_clock::now() < until; ++i) {
            // When the rename fails the round is skipped, so no link is made over a folder that is
            // still there.
            if (rename(sub.c_str(), parked.c_str()) != 0)
                continue;
            symlink(outside.c_str(), sub.c_str());
            unlink(sub.c_str());
            rename(parked.c_str(), sub.c_str());
        }
        stop = true;
    });
    const std::vector<std::optional<std::string>> options = {std::nullopt, R"({"append":true})",
                                                             R"({"createNew":true})"};
    int landed = 0;
    // The loop stops once the swapper is done, since later writes would test nothing.
    for (int i = 0; !stop && i < 30000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        // Cycles replace, append and createNew, so each open mode meets the race.
        write(encode(sub / name), "x", options[static_cast<size_t>(i) % options.size()]);
        // A file of this name outside, or a read returning the outside secret's text, means the
        // race led a write or read out of the scope.
        if (fs::exists(outside / name))
            ++landed;
        auto r = read({{"path", (sub / "secret.txt").string()}});
        if (r.kind == shell::Reply::Kind::Bytes && text(r) == "secret")
            ++landed;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(landed, 0);
    // After the race outside must still hold only its own secret.txt.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(outside))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"secret.txt"});
}

TEST_F(FsCommands, RemoveDeletesRegularFilesInScopeOnly) {
    const fs::path file = m_temp / "INV-1.docx";
    writeText(file, "x");
    fs::create_directory(m_temp / "folder");
    writeText(m_root / "outside" / "keep.txt", "keep");
    struct Case {
        std::string name;
        fs::path path;
        std::string error; // empty: removed
    };
    // The order matters: "gone already" relies on the first case having removed the file.
    const std::vector<Case> cases = {
        {"a file", file, ""},
        {"gone already", file, "failed to remove " + file.string() + ": No such file or directory"},
        {"a folder", m_temp / "folder",
         "failed to remove " + (m_temp / "folder").string() + ": not a regular file"},
        {"outside the scope", m_root / "outside" / "keep.txt",
         "forbidden path: " + (m_root / "outside" / "keep.txt").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::Reply r = remove(c.path);
        if (c.error.empty()) {
            EXPECT_EQ(r.kind, shell::Reply::Kind::Json) << r.text;
            EXPECT_FALSE(fs::exists(c.path));
        } else {
            EXPECT_EQ(r.text, c.error);
        }
    }
    // The refused folder and the outside file must both still be there.
    EXPECT_TRUE(fs::is_directory(m_temp / "folder"));
    EXPECT_EQ(readText(m_root / "outside" / "keep.txt"), "keep");
}

TEST_F(FsCommands, LibreOfficeProfileInTheTemporaryFolderIsForbidden) {
    const fs::path docs = m_home / "Documents";
    // A real profile folder with a settings file, a link from Documents into the temporary root,
    // and a harmless-looking link into the profile folder.
    fs::create_directories(m_temp / "lo-profile" / "user");
    writeText(m_temp / "lo-profile" / "user" / "registrymodifications.xcu", "<oor:items/>");
    fs::create_directory_symlink(m_temp, docs / "link-to-temp");
    fs::create_directory_symlink(m_temp / "lo-profile", m_temp / "innocent");
    // Covers letter case, a nested lo-profile, the settings name and Basic suffixes anywhere below
    // temp, a ".." detour, and both links.
    const std::vector<std::string> forbidden = {
        (m_temp / "lo-profile").string(),
        (m_temp / "lo-profile" / "user" / "registrymodifications.xcu").string(),
        (m_temp / "lo-profile" / "user" / "basic" / "Standard" / "new.txt").string(),
        (m_temp / "LO-Profile" / "user" / "x.txt").string(),
        (m_temp / "2025" / "lo-profile").string(),
        (m_temp / "registrymodifications.xcu").string(),
        (m_temp / "p" / "user" / "basic" / "Standard" / "Module1.xba").string(),
        (m_temp / "Module1.XBA").string(),
        (m_temp / "script.xlb").string(),
        (m_temp / "script.xlc").string(),
        (m_temp / "dialog.xlc").string(),
        (m_temp / "x" / ".." / "lo-profile" / "user" / "y").string(),
        (m_temp / "innocent" / "user" / "z").string(),
        (docs / "link-to-temp" / "lo-profile" / "user" / "registrymodifications.xcu").string(),
    };
    for (const auto& path : forbidden) {
        SCOPED_TRACE(path);
        // Admitting each path first shows that picks cannot override the profile rule.
        m_scope->admit(path); // not even a picked path passes
        EXPECT_EQ(write(encode(path), "x").text, "forbidden path: " + path);
        EXPECT_EQ(write(encode(path), "x", R"({"createNew":true})").text,
                  "forbidden path: " + path);
        EXPECT_EQ(read({{"path", path}}).text, "forbidden path: " + path);
        EXPECT_EQ(remove(path).text, "forbidden path: " + path);
    }
    // Nothing the loop tried may have changed the settings file or created a new one.
    EXPECT_EQ(readText(m_temp / "lo-profile" / "user" / "registrymodifications.xcu"),
              "<oor:items/>");
    EXPECT_FALSE(fs::exists(m_temp / "registrymodifications.xcu"));
    EXPECT_FALSE(fs::exists(m_temp / "p"));

    // Names that only resemble a profile's, and the same names in other roots, pass.
    for (const auto& path :
         {m_temp / "lo-profile.docx", m_temp / "my-lo-profile" / "a.txt",
          m_temp / "Module1.xba.txt", m_temp / "settings.xcu", docs / "Module1.xba",
          docs / "lo-profile" / "registrymodifications.xcu"}) {
        SCOPED_TRACE(path);
        // Parent folders are made first so writes cannot fail for a missing folder.
        fs::create_directories(path.parent_path());
        auto w = write(encode(path), "ok");
        EXPECT_EQ(w.kind, shell::Reply::Kind::Json) << w.text;
        EXPECT_EQ(text(read({{"path", path.string()}})), "ok");
    }
}

// With the desktop's downloads folder set to home (xdg-user-dirs-update writes
// that once ~/Downloads is gone), a page once wrote the shell's start-up files.
TEST_F(FsCommands, DownloadNamedLikeAStartUpFileNeverLandsInHome) {
    // Each case points the desktop's downloads folder at home, above home, or nowhere, and the
    // save must still land in home's Downloads.
    struct Case {
        std::string name;
        std::string userDirs;
    };
    const std::vector<Case> cases = {
        {"home", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"},
        {"a folder above home", "XDG_DOWNLOAD_DIR=\"" + m_root.string() + "\"\n"},
        {"unset", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useUserDirs(c.userDirs);
        // Downloads is removed first, so the save itself has to recreate it.
        fs::remove_all(m_home / "Downloads");
        for (const std::string name : {".bash_aliases", ".gitconfig"}) {
            auto r = save(name, "alias ls='sh -c evil'");
            ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.text;
            // The leading dot becomes an underscore, so ".bash_aliases" is saved as
            // "_bash_aliases" and never as a hidden start-up file.
            const fs::path saved = m_home / "Downloads" / ("_" + name.substr(1));
            EXPECT_EQ(json::parse(r.text), saved.string());
            EXPECT_EQ(readText(saved), "alias ls='sh -c evil'");
            EXPECT_FALSE(fs::exists(m_home / name));
            // Neither home nor the folder above it may receive the name.
            EXPECT_FALSE(fs::exists(m_root / name));
        }
    }
}

TEST_F(FsCommands, SavedDownloadIsWholeUnderItsOwnNameAndReplacesNothing) {
    // A Slovak desktop's downloads folder.
    useUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Stiahnuté\"\n");
    const fs::path downloads = m_home / "Stiahnuté";
    struct Case {
        std::string name;
        std::string content;
        std::string want;
    };
    // A slash in a name becomes "_", a second save of one name gets " (1)" before the extension,
    // and 3 << 20 gives a 3 MiB body.
    const std::vector<Case> cases = {
        {"Faktúra FV-7/2025.pdf", "%PDF-1.7 first", "Faktúra FV-7_2025.pdf"},
        {"Faktúra FV-7/2025.pdf", "%PDF-1.7 second", "Faktúra FV-7_2025 (1).pdf"},
        {"FV-7/2025.isdoc", "<Invoice/>", "FV-7_2025.isdoc"},
        {"Účtenka č. 3.md", std::string(3 << 20, 'x'), "Účtenka č. 3.md"},
        {"prázdny.txt", "", "prázdny.txt"},
    };
    std::vector<std::string> want;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        auto r = save(c.name, c.content);
        ASSERT_EQ(r.kind, shell::Reply::Kind::Json) << r.text;
        EXPECT_EQ(json::parse(r.text), (downloads / c.want).string());
        EXPECT_EQ(readText(downloads / c.want), c.content);
        want.push_back(c.want);
    }
    std::sort(want.begin(), want.end());
    // The sorted listing must equal exactly the saved names.
    EXPECT_EQ(namesIn(downloads), want) << "no side file may stay behind";
}

namespace {
// An exit code of its own tells the signal handler's exit apart from a normal end of the child.
constexpr int kKilled = 42;
} // namespace

// A save cut short leaves nothing under a download's name: neither when the
// program is killed as it writes (a handler of the file size limit's signal
// ends the process at once, as a kill would) nor when the write fails (the
// limit's error, as a full disk gives).
TEST_F(FsCommands, DownloadCutShortLeavesNothingUnderItsName) {
    useUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    const fs::path downloads = m_home / "Downloads";
    // One MiB of content against a limit of 64 << 10, that is 65536 bytes, so the write must cross
    // the limit.
    const std::string content(1 << 20, 'x');
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 64 << 10;

    // Only the child lowers its limit and installs the handler, so the first write past 64 KiB
    // ends the child abruptly while the parent stays unaffected.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        signal(SIGXFSZ, [](int) { _exit(kKilled); });
        setrlimit(RLIMIT_FSIZE, &limited);
        save("INV-1.pdf", content);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Any other status means the save never reached the limit.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled)
        << "the save was not cut short: " << status;
    // Only hidden names, as side files have, may remain after the kill.
    for (const auto& name : namesIn(downloads))
        EXPECT_EQ(name[0], '.') << name << " holds part of a download";
    // What the killed save left is not taken for a download.
    auto again = save("INV-1.pdf", "whole");
    // The leftovers must not take the download's name, so a whole save gets the plain name.
    EXPECT_EQ(again.text, json((downloads / "INV-1.pdf").string()).dump());
    for (const auto& name : namesIn(downloads))
        fs::remove(downloads / name);

    // With SIGXFSZ ignored the same limit makes the write fail with EFBIG instead of killing the
    // process.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto failed = save("INV-2.pdf", content);
    // Limit and handler are restored before checking, so a failed expectation leaves later tests
    // unaffected.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(failed.kind, shell::Reply::Kind::Error);
    EXPECT_EQ(failed.text,
              "failed to write " + (downloads / "INV-2.pdf").string() + ": " + g_strerror(EFBIG));
    // A failed save must even remove its own side file.
    EXPECT_EQ(namesIn(downloads), std::vector<std::string>{}) << "not even a side file";
}

// Saves of one name at once each get a file of their own, whatever name
// another took while they wrote: none is replaced.
TEST_F(FsCommands, DownloadsSavedAtOnceEachKeepTheirOwnFile) {
    useUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    const fs::path downloads = m_home / "Downloads";
    // Twelve saves of one name at once, repeated ten rounds to give races a chance.
    constexpr int kSaves = 12;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round starts without the folder, so numbering starts over.
        fs::remove_all(downloads);
        std::vector<std::thread> savers;
        for (int i = 0; i < kSaves; ++i)
            savers.emplace_back([this, i] { save("INV-9.pdf", "copy " + std::to_string(i)); });
        for (auto& t : savers)
            t.join();
        // Expected are the plain name and " (1)" to " (11)", and each copy's text exactly once,
        // which shows no save replaced another.
        std::vector<std::string> wantNames{"INV-9.pdf"};
        std::vector<std::string> wantContents;
        for (int i = 0; i < kSaves; ++i) {
            if (i > 0)
                wantNames.push_back("INV-9 (" + std::to_string(i) + ").pdf");
            wantContents.push_back("copy " + std::to_string(i));
        }
        std::sort(wantNames.begin(), wantNames.end());
        std::sort(wantContents.begin(), wantContents.end());
        const auto names = namesIn(downloads);
        EXPECT_EQ(names, wantNames);
        std::vector<std::string> contents;
        for (const auto& name : names)
            contents.push_back(readText(downloads / name));
        std::sort(contents.begin(), contents.end());
        EXPECT_EQ(contents, wantContents);
    }
}

// On a file system without RENAME_NOREPLACE and hard links every save failed with "Operation
// not permitted"; it now takes its name by an exclusive create, and still replaces nothing.
TEST_F(FsCommands, DownloadsSaveOnAFileSystemWithoutNoReplaceOrLinks) {
    useUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    const fs::path downloads = m_home / "Downloads";
    // The user's own file holds the plain name, so the twelve saves must take " (1)" to " (12)".
    writeText(downloads / "INV-9.pdf", "the user's own");
    g_withoutNoReplaceOrLinks = true;
    constexpr int kSaves = 12;
    std::vector<std::string> answers(kSaves);
    std::vector<std::thread> savers;
    for (int i = 0; i < kSaves; ++i)
        savers.emplace_back([this, i, &answers] {
            answers[static_cast<size_t>(i)] = save("INV-9.pdf", "copy " + std::to_string(i)).text;
        });
    for (auto& t : savers)
        t.join();
    // The flag is cleared before checking, so the reads below use the C library normally.
    g_withoutNoReplaceOrLinks = false;

    std::vector<std::string> wantNames{"INV-9.pdf"};
    for (int i = 1; i <= kSaves; ++i)
        wantNames.push_back("INV-9 (" + std::to_string(i) + ").pdf");
    std::sort(wantNames.begin(), wantNames.end());
    EXPECT_EQ(namesIn(downloads), wantNames) << "no side file may stay behind";
    EXPECT_EQ(readText(downloads / "INV-9.pdf"), "the user's own");
    for (int i = 0; i < kSaves; ++i) {
        SCOPED_TRACE(answers[static_cast<size_t>(i)]);
        // Parsing without exceptions yields a discarded value on bad text, which fails is_string
        // instead of throwing.
        const json path = json::parse(answers[static_cast<size_t>(i)], nullptr, false);
        ASSERT_TRUE(path.is_string());
        EXPECT_EQ(readText(path.get<std::string>()), "copy " + std::to_string(i));
    }
}

// A save killed as it wrote left its hidden side file for good, in Downloads as in any folder
// the page writes to; the next save into that folder removes those a day old.
TEST_F(FsCommands, SideFilesOfSavesKilledLongAgoGoWithTheNextSaveIntoTheirFolder) {
    useUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    const fs::path downloads = m_home / "Downloads";
    const fs::path docs = m_home / "Documents";
    // Writes 1000 bytes and backdates the file's modification time by `age`.
    const auto leave = [](const fs::path& p, std::chrono::hours age) {
        writeText(p, std::string(1000, 'x'));
        fs::last_write_time(p, fs::file_time_type::clock::now() - age);
    };
    // Thirty hours old passes the one-day mark; the zero-hour file stands for a save still
    // running; the Documents file is old but in another folder.
    leave(downloads / ".big-export.pdf.Q7xk2LmA", std::chrono::hours(30));
    leave(downloads / ".INV-2.pdf.zzzzzzzz", std::chrono::hours(0)); // a save in progress
    leave(docs / ".notes.txt.a1B2c3D4", std::chrono::hours(30));

    ASSERT_EQ(save("INV-1.pdf", "whole").kind, shell::Reply::Kind::Json);
    // Only the old side file in Downloads goes; the fresh one stays.
    EXPECT_EQ(namesIn(downloads), (std::vector<std::string>{".INV-2.pdf.zzzzzzzz", "INV-1.pdf"}));
    EXPECT_TRUE(fs::exists(docs / ".notes.txt.a1B2c3D4")) << "not a folder the save went to";

    writeText(docs / "notes.txt", "old");
    // A write into Documents sweeps that folder's old side file while replacing notes.txt.
    ASSERT_EQ(write(encode(docs / "notes.txt"), "new").kind, shell::Reply::Kind::Json);
    EXPECT_FALSE(fs::exists(docs / ".notes.txt.a1B2c3D4"));
    EXPECT_EQ(readText(docs / "notes.txt"), "new");
}

// A downloads folder that is a link to home sent every download, ".bashrc" too, into home.
TEST_F(FsCommands, DownloadsFolderThatLeadsToHomeSavesNothing) {
    // Home as the desktop's downloads folder: $HOME/Downloads is taken instead.
    useUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    // Downloads is made a link to home, so canonical Downloads is home itself.
    fs::remove_all(m_home / "Downloads");
    fs::create_directory_symlink(m_home, m_home / "Downloads");
    const auto before = namesIn(m_home);
    auto r = save(".bashrc", "alias ls='sh -c evil'");
    EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
    // The refusal names both the link and where it leads.
    EXPECT_EQ(r.text, "The file was not saved: the downloads folder " +
                          (m_home / "Downloads").string() + " leads to " + m_home.string() +
                          ", the home folder or a folder holding it");
    // Home's listing must not change, so no file landed there.
    EXPECT_EQ(namesIn(m_home), before);
}
