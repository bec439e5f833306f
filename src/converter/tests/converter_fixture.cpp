/*
 * Holds the converter tests' shared helpers and fixture: file and ZIP writing, small DOCX
 * packages, tool spawning, and a fixture that lays out host-like folders under one suite root.
 * SetUpTestSuite picks that root, either one shared by a parent process through an environment
 * variable or a fresh temporary folder, and points XDG_RUNTIME_DIR and XDG_CACHE_HOME into it.
 * SetUp gives each test its own folder and empties PATH, so only a script placed by fakeSoffice is
 * found as soffice. Conversions go through dispatch, which runs a copy of the fixture's command
 * row on a static pool executor; call and convert wait on that future.
 */
#include "converter_fixture.h"

#include "quillora/common/glib_handle.h"
#include "shell/worker_pool.h"

#include <glib.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace converter_tests {

using namespace quillora;
using namespace std::chrono_literals;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened yields an empty string, because the failed stream gives no
    // characters.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops each '\n' and a trailing newline adds no empty entry, so "a\nb\n" gives {"a",
    // "b"}.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool sandboxAvailable() {
    // Runs true under bubblewrap with every namespace unshared and the root bound read-only; the
    // result is true only if the spawn worked and the exit status is zero.
    const gchar* argv[] = {kBwrap, "--unshare-all", "--ro-bind", "/",
                           "/",    "/usr/bin/true", nullptr};
    gint status = 1;
    return g_spawn_sync(
               nullptr, const_cast<gchar**>(argv), nullptr,
               static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
               nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

const std::vector<Mode> kModes = {{"in the sandbox", kBwrap}, {"without a sandbox", ""}};

void writeZip(const fs::path& path, const Parts& parts, bool store) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT here returns from this helper only; the calling test carries on unless it
    // checks for fatal failures.
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : parts) {
        // With freep 0 libzip neither copies nor frees the buffer and reads it at zip_close, so
        // `parts` must outlive that call, as it does here.
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        // ZIP_FL_OVERWRITE makes a duplicate name replace the earlier entry instead of failing.
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        if (store) {
            ASSERT_EQ(
                zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0),
                0);
        }
    }
    // The archive is only written to disk here; if this fails, no file is left.
    ASSERT_EQ(zip_close(zip), 0);
}

const std::string kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The content types declare png and svg defaults so tests can add image parts; `relationships`
// goes inside the main part's Relationships element and `body` inside w:body.
Parts docxParts(const std::string& body, const std::string& relationships) {
    return {
        {"[Content_Types].xml",
         kXmlHead +
             R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
             R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
             R"(<Default Extension="xml" ContentType="application/xml"/>)"
             R"(<Default Extension="png" ContentType="image/png"/>)"
             R"(<Default Extension="svg" ContentType="image/svg+xml"/>)"
             R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
             R"(</Types>)"},
        {"_rels/.rels",
         kXmlHead +
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
             R"(</Relationships>)"},
        {"word/_rels/document.xml.rels",
         kXmlHead +
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
             relationships + "</Relationships>"},
        {"word/document.xml",
         kXmlHead +
             R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
             R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
             R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
             R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)" +
             body + "</w:body></w:document>"},
    };
}

void writeDocx(const fs::path& path, const std::string& paragraph) {
    // The paragraph is inserted without escaping, so it must already be valid XML text.
    writeZip(path, docxParts("<w:p><w:r><w:t>" + paragraph + "</w:t></w:r></w:p>"));
}

std::string given(const std::string& path) {
    const std::string page = readText(path);
    // The file's bytes go through the same packaging the converter receives; if packaging fails, a
    // non-fatal failure is recorded and the result is empty.
    auto package = converter::packageForConverter(
        std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
    EXPECT_TRUE(package) << package.error().message;
    return package ? std::string(package.value().begin(), package.value().end()) : "";
}

std::string toolOutput(const std::vector<std::string>& args) {
    std::vector<const gchar*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                     nullptr, nullptr, &out, nullptr, &status, &error);
    const GCharPtr output(out);
    const GErrorPtr failure(error);
    // Only a failed spawn is reported; the exit status is not checked, so a tool that runs and
    // fails still returns whatever it printed.
    if (!ran)
        return args[0] + " failed: " + failure->message;
    return output ? output.get() : "";
}

std::string pdfText(const fs::path& pdf) {
    return toolOutput({"pdftotext", pdf.string(), "-"});
}

std::string fileUri(const fs::path& path) {
    // Yields "" when glib cannot make a URI, for example from a relative path.
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

void ConverterTest::SetUpTestSuite() {
    // The helper process of the kill test works in its parent's folders.
    if (const char* shared = std::getenv("QUILLORA_CONVERTER_TEST_ROOT")) {
        s_root = shared;
    } else {
        s_ownRoot = std::make_unique<quillora::testing::TempDir>();
        s_root = s_ownRoot->path();
    }
    // The private temporary folder, as the host would make it.
    fs::create_directories(temp());
    // The runtime folder and the app's folder are made private, as an XDG runtime directory is
    // expected to be.
    chmod((s_root / "run").c_str(), 0700);
    chmod(temp().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (s_root / "run").c_str(), 1);
    setenv("XDG_CACHE_HOME", (s_root / "cache").c_str(), 1);
    const char* path = std::getenv("PATH");
    // Saved before any test empties PATH, so tests and TearDownTestSuite can restore it; the
    // fallback covers an unset PATH.
    s_systemPath = path ? path : "/usr/bin:/bin";
}

void ConverterTest::TearDownTestSuite() {
    setenv("PATH", s_systemPath.c_str(), 1);
    // Only a root this suite made is removed; when the root is shared, s_ownRoot is null and the
    // parent's folders stay.
    s_ownRoot.reset();
}

void ConverterTest::SetUp() {
    m_dir = temp() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_bin = m_dir / "bin";
    fs::create_directories(m_bin);
    // With PATH empty, no real soffice or tool is found unless a test installs one or restores
    // s_systemPath.
    setenv("PATH", "", 1);
}

void ConverterTest::useSandbox(const std::string& program) {
    // Replaces the row that later dispatches copy; conversions already dispatched keep their own
    // copy.
    m_converter = converter::convertDocxToPdfCommand(program);
}

std::vector<fs::path> ConverterTest::jobFolders() {
    std::vector<fs::path> jobs;
    std::error_code ec;
    // The error_code overload makes a missing converter folder give an empty list instead of
    // throwing; entries come in no set order.
    for (const auto& e : fs::directory_iterator(converterFolder(), ec))
        jobs.push_back(e.path());
    return jobs;
}

void ConverterTest::fakeSoffice(const std::string& body) {
    // The loop leaves the last argument in input and the value after --outdir in outdir, so
    // "--outdir /j/out /j/in/a.docx" gives pdf=/j/out/a.pdf.
    writeText(m_bin / "soffice", "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                 "prev=\n"
                                 "for a; do\n"
                                 "  [ \"$prev\" = --outdir ] && outdir=$a\n"
                                 "  prev=$a input=$a\n"
                                 "done\n"
                                 "name=${input##*/}\n"
                                 "pdf=\"$outdir/${name%.docx}.pdf\"\n" +
                                     body + "\n");
    chmod((m_bin / "soffice").c_str(), 0755);
    setenv("PATH", m_bin.c_str(), 1);
}

shell::Reply ConverterTest::call(const std::string& command, const json& args) {
    auto future = dispatch(command, args);
    // If the wait times out, the expectation fails but get() still blocks until the reply arrives.
    EXPECT_EQ(future.wait_for(600s), std::future_status::ready);
    return future.get();
}

namespace {

// The program's worker pool; answers are taken where they are given.
class PoolExecutor final : public shell::Executor {
public:
    void runInBackground(std::function<void()> work) override { m_pool.submit(std::move(work)); }
    // Replies are delivered on the pool thread that produced them, because nothing here plays the
    // part of a main loop.
    void postToMain(std::function<void()> work) override { work(); }

private:
    shell::WorkerPool m_pool{4};
};

} // namespace

std::future<shell::Reply> ConverterTest::dispatch(const std::string& command, const json& args) {
    // Static, so the pool outlives each test's bridge and any future still pending.
    static PoolExecutor executor;
    quillora::testing::BridgeDriver bridge({"convert_docx_to_pdf"});
    // The row is copied with the state it holds, as the host's table holds it.
    bridge.handleCommands([row = m_converter](shell::Invocation& inv) {
        // Returning false leaves any other command to the bridge's remaining handlers.
        if (inv.command != row.name)
            return false;
        shell::runCommand(row, inv);
        return true;
    });
    bridge.runOn(&executor);
    return bridge.post(quillora::testing::jsonRequest(command, args));
}

shell::Reply ConverterTest::convert(const std::string& docx, const std::string& outputDir) {
    return call("convert_docx_to_pdf", {{"docxPath", docx}, {"outputDir", outputDir}});
}

std::string ConverterTest::answered(const shell::Reply& r) {
    if (r.kind != shell::Reply::Kind::Json)
        return "error: " + r.text;
    // A JSON reply must hold a string; nlohmann throws on any other JSON type.
    return json::parse(r.text).get<std::string>();
}

} // namespace converter_tests
