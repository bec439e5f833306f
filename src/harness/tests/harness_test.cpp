// The window-less harness as the page's host tests drive it: one JSON line in, one out.
#include "quillora/common/glib_handle.h"
#include "quillora/common/limits.h"
#include "quillora/testing/support.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const char* harnessProgram() {
    const char* program = std::getenv("QUILLORA_HARNESS");
    if (program == nullptr)
        throw std::runtime_error("QUILLORA_HARNESS names no harness");
    return program;
}

// The harness's answer lines to `requests`, run in a private home.
std::vector<json> answers(const std::string& requests) {
    const char* program = harnessProgram();
    const quillora::testing::TempDir home;
    const quillora::GPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                      G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_setenv(launcher.get(), "HOME", home.path().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "XDG_CONFIG_HOME",
                                 (home.path() / "config").c_str(), TRUE);
    GError* error = nullptr;
    const quillora::GPtr<GSubprocess> child(
        g_subprocess_launcher_spawn(launcher.get(), &error, program, nullptr));
    if (!child)
        throw std::runtime_error(std::string("cannot start the harness: ") + error->message);
    char* out = nullptr;
    if (!g_subprocess_communicate_utf8(child.get(), requests.c_str(), nullptr, &out, nullptr,
                                       &error))
        throw std::runtime_error(std::string("the harness failed: ") + error->message);
    const quillora::GCharPtr output(out);
    std::istringstream lines(output ? output.get() : "");
    std::vector<json> parsed;
    for (std::string line; std::getline(lines, line);)
        parsed.push_back(json::parse(line));
    return parsed;
}

// A lone 0xFF byte in what a command answers, whether an answer or a failure, reaches the page
// as U+FFFD in valid JSON.
TEST(Harness, IllFormedUtf8ReachesThePageAsReplacement) {
    const std::string requests =
        R"({"id":1,"cmd":"plugin:sql|load","args":{"db":"sqlite:a.db"}})"
        "\n"
        R"({"id":2,"cmd":"plugin:sql|select","args":{"db":"sqlite:a.db","query":"SELECT CAST(X'61FF' AS TEXT) AS s"}})"
        "\n"
        R"({"id":3,"cmd":"plugin:fs|write_file","bytes":"","headers":{"path":"%FF"}})"
        "\n";
    const std::vector<json> got = answers(requests);
    ASSERT_EQ(got.size(), 3u);
    const std::string replacement = "\xEF\xBF\xBD";
    for (const json& line : got) {
        const int id = line.at("id").get<int>();
        SCOPED_TRACE(id);
        if (id == 2) {
            EXPECT_EQ(line.at("ok"), json::parse(R"([{"s":"a)" + replacement + R"("}])"));
        } else if (id == 3) {
            EXPECT_EQ(line.at("err"), "forbidden path: " + replacement);
        }
    }
}

// A run asked to test under a locale must not pass in another: the harness stops before it
// answers anything.
TEST(Harness, RefusesToStartOutsideTheLocaleAskedFor) {
    struct Case {
        std::string name;
        std::string locale;
        std::string want;
    };
    const char* program = std::getenv("QUILLORA_HARNESS");
    ASSERT_NE(program, nullptr);
    const std::vector<Case> cases{
        {"a locale the machine lacks", "xx_XX.UTF-8", "cannot set the locale from the environment"},
        {"another locale", "C.UTF-8", "got the numeric locale C.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quillora::testing::ToolRun run = quillora::testing::runTool(
            {"env", "QUILLORA_TEST_LOCALE=sk_SK.UTF-8", "LC_ALL=" + c.locale, program});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.want), std::string::npos) << run.err;
    }
}

// A harness in a private home (its temporary folder in `temp()`), fed its input piece by piece
// as a page's host writes a long request, and read one answer at a time.
class StreamedHarness {
public:
    StreamedHarness() {
        std::filesystem::create_directory(m_home.path() / "run");
        chmod((m_home.path() / "run").c_str(), 0700);
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
            G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
            G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_subprocess_launcher_setenv(launcher, "HOME", m_home.path().c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME",
                                     (m_home.path() / "config").c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", (m_home.path() / "run").c_str(),
                                     TRUE);
        GError* error = nullptr;
        m_child = g_subprocess_launcher_spawn(launcher, &error, harnessProgram(), nullptr);
        g_object_unref(launcher);
        if (!m_child)
            throw std::runtime_error(std::string("cannot start the harness: ") + error->message);
        m_lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_child));
    }
    ~StreamedHarness() {
        g_output_stream_close(g_subprocess_get_stdin_pipe(m_child), nullptr, nullptr);
        g_subprocess_wait(m_child, nullptr, nullptr);
        g_object_unref(m_lines);
        g_object_unref(m_child);
    }
    StreamedHarness(const StreamedHarness&) = delete;
    StreamedHarness& operator=(const StreamedHarness&) = delete;

    void write(std::string_view text) {
        if (!g_output_stream_write_all(g_subprocess_get_stdin_pipe(m_child), text.data(),
                                       text.size(), nullptr, nullptr, nullptr))
            throw std::runtime_error("the harness stopped reading");
    }
    // A request line for `command` whose body is `size` zero bytes, written in pieces.
    void writeZeros(int id, const std::string& command, std::size_t size,
                    const std::string& headers) {
        write(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + command + R"(","bytes":")");
        const std::string piece(4 << 20, 'A'); // base64 of 3 MiB of zeros
        std::size_t groups = size / 3;
        for (; groups >= piece.size() / 4; groups -= piece.size() / 4)
            write(piece);
        write(std::string(groups * 4, 'A'));
        write(size % 3 == 1 ? "AA==" : size % 3 == 2 ? "AAA=" : "");
        write(R"(","headers":)" + headers + "}\n");
    }
    json answer() {
        gsize length = 0;
        const quillora::GCharPtr line(
            g_data_input_stream_read_line(m_lines, &length, nullptr, nullptr));
        if (!line)
            throw std::runtime_error("the harness gave no answer");
        return json::parse(std::string(line.get(), length));
    }
    // The most memory the harness has held so far, in bytes.
    std::size_t peakMemory() const {
        std::ifstream status("/proc/" + std::string(g_subprocess_get_identifier(m_child)) +
                             "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:"))
                return std::stoul(line.substr(6)) * 1024;
        }
        throw std::runtime_error("no VmHWM for the harness");
    }
    std::filesystem::path temp() const { return m_home.path() / "run" / "com.tessmor.quillora"; }
    const std::filesystem::path& home() const { return m_home.path(); }

private:
    quillora::testing::TempDir m_home;
    GSubprocess* m_child = nullptr;
    GDataInputStream* m_lines = nullptr;
};

std::string pathHeader(const std::filesystem::path& path) {
    const quillora::GCharPtr escaped(g_uri_escape_string(path.c_str(), nullptr, FALSE));
    return json{{"path", escaped.get()}}.dump();
}

const std::string kRefusal =
    "Command plugin:fs|write_file refused: the request is larger than 64 MiB";

} // namespace

// The body counts, to the byte, however the line carries it; a refused call writes nothing
// and the harness answers the next call.
TEST(Harness, RequestLimitHoldsToTheByte) {
    StreamedHarness harness;
    const std::filesystem::path temp = harness.temp();
    struct Case {
        std::string name;
        std::size_t size;
        std::string want; // the refusal, or "" for a written file
    };
    const std::vector<Case> cases{
        {"exactly at the limit", quillora::kMaxRequestBytes, ""},
        {"one byte over", quillora::kMaxRequestBytes + 1, kRefusal},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = temp / (std::to_string(++id) + ".bin");
        harness.writeZeros(id, "plugin:fs|write_file", c.size, pathHeader(file));
        const json got = harness.answer();
        EXPECT_EQ(got.at("id"), id);
        if (c.want.empty()) {
            EXPECT_EQ(got.value("ok", json("no answer")), nullptr) << got.dump();
            EXPECT_EQ(std::filesystem::file_size(file), c.size);
        } else {
            EXPECT_EQ(got.value("err", ""), c.want);
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
    // JSON arguments count as their text.
    harness.write(R"({"id":9,"cmd":"plugin:documents|read_isdoc","args":{"xml":")" +
                  std::string(quillora::kMaxRequestBytes, 'x') + "\"}}\n");
    EXPECT_EQ(harness.answer(),
              json::parse(R"({"id":9,"err":"Command plugin:documents|read_isdoc refused: the )"
                          R"(request is larger than 64 MiB"})"));
    harness.write(R"({"id":10,"cmd":"plugin:path|resolve_directory","args":{"directory":12}})"
                  "\n");
    EXPECT_EQ(harness.answer(),
              json::parse(R"({"id":10,"ok":)" + json(temp.string()).dump() + "}"));
}

// A request of a gigabyte is refused while the harness holds a small part of it.
TEST(Harness, OversizedRequestIsNeverHeldWhole) {
    constexpr std::size_t kBody = std::size_t{1} << 30;
    StreamedHarness harness;
    harness.writeZeros(1, "plugin:fs|write_file", kBody, pathHeader(harness.temp() / "big.bin"));
    EXPECT_EQ(harness.answer(), json::parse(R"({"id":1,"err":")" + kRefusal + R"("})"));
    EXPECT_LT(harness.peakMemory(), kBody / 4);
}

// A download gets the limit of every file the program writes, and a refused one leaves nothing.
TEST(Harness, DownloadOverTheFileLimitIsRefused) {
    StreamedHarness harness;
    struct Case {
        std::string name;
        std::size_t size;
        std::string want; // the refusal, or "" for a saved file
    };
    const std::vector<Case> cases{
        {"exactly at the limit", quillora::kMaxFileBytes, ""},
        {"one byte over", quillora::kMaxFileBytes + 1,
         "The file is larger than 50 MiB and was not saved."},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.writeZeros(++id, "plugin:fs|save_download", c.size,
                           json{{"name", std::to_string(id) + ".pdf"}}.dump());
        const json got = harness.answer();
        if (c.want.empty()) {
            ASSERT_TRUE(got.contains("ok")) << got.dump();
            EXPECT_EQ(std::filesystem::file_size(got.at("ok").get<std::string>()), c.size);
        } else {
            EXPECT_EQ(got.value("err", ""), c.want);
        }
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(harness.home())) {
        if (entry.is_regular_file()) {
            EXPECT_LE(entry.file_size(), quillora::kMaxFileBytes) << entry.path();
        }
    }
}

// A download named by a header of a megabyte was saved; the header is refused as a body over
// the limit is, and nothing is saved.
TEST(Harness, OversizedHeaderIsRefusedAndSavesNothing) {
    StreamedHarness harness;
    harness.write(
        R"({"id":1,"cmd":"plugin:fs|save_download","bytes":"JVBERg==","headers":{"name":")" +
        std::string(1 << 20, 'n') + R"(.pdf"}})" + "\n");
    EXPECT_EQ(harness.answer(),
              json::parse(R"({"id":1,"err":"Command plugin:fs|save_download refused: the )"
                          R"(request is larger than 64 MiB"})"));
    harness.write(R"({"id":2,"cmd":"plugin:fs|save_download","bytes":"JVBERg==","headers":)"
                  R"({"name":"INV-1.pdf"}})"
                  "\n");
    const json saved = harness.answer();
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    const std::filesystem::path downloads =
        std::filesystem::path(saved.at("ok").get<std::string>()).parent_path();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(downloads))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"INV-1.pdf"});
}
