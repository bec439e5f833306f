#include "app/commands.h"
#include "platform/folders.h"
#include "plugins/fs/fs.h"
#include "quillora/docx/invoice_docx.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"
#include "shell/bridge.h"
#include "shell/worker_pool.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

using namespace quillora;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

constexpr const char* kBwrap = "/usr/bin/bwrap";

// Whether bubblewrap can make a sandbox on this machine; where it cannot, the
// host converts without one and the sandbox's own checks are skipped.
bool sandboxAvailable() {
    const gchar* argv[] = {kBwrap, "--unshare-all", "--ro-bind", "/",
                           "/",    "/usr/bin/true", nullptr};
    gint status = 1;
    return g_spawn_sync(
               nullptr, const_cast<gchar**>(argv), nullptr,
               static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
               nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
           g_spawn_check_wait_status(status, nullptr);
}

void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& parts,
              bool store = false) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : parts) {
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        if (store) {
            ASSERT_EQ(
                zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0),
                0);
        }
    }
    ASSERT_EQ(zip_close(zip), 0);
}

const std::string kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The parts a word processor needs for a document with `body` as its body,
// and `relationships` as the main part's relationships.
std::vector<std::pair<std::string, std::string>> docxParts(const std::string& body,
                                                           const std::string& relationships = "") {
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

// A minimal DOCX: one paragraph.
void writeDocx(const fs::path& path, const std::string& paragraph) {
    writeZip(path, docxParts("<w:p><w:r><w:t>" + paragraph + "</w:t></w:r></w:p>"));
}

// What the converter is given for the DOCX at `path`: the package as the host cleans it.
std::string given(const std::string& path) {
    const std::string page = readText(path);
    auto package = app::packageForConverter(
        std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
    EXPECT_TRUE(package) << package.error().message;
    return package ? std::string(package.value().begin(), package.value().end()) : "";
}

// Each test gets its own folder inside the private temporary folder, where the
// page writes what it converts; the suite folder also holds files outside it,
// and the cache folder where the converter makes its job folders.
class ConvertDocxToPdf : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The helper process of the kill test works in its parent's folders.
        if (const char* shared = std::getenv("QUILLORA_COMMANDS_TEST_ROOT")) {
            s_root = shared;
        } else {
            s_ownRoot = std::make_unique<quillora::testing::TempDir>();
            s_root = s_ownRoot->path();
        }
        // The private temporary folder, as the host would make it.
        fs::create_directories(temp());
        chmod((s_root / "run").c_str(), 0700);
        chmod(temp().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (s_root / "run").c_str(), 1);
        setenv("XDG_CACHE_HOME", (s_root / "cache").c_str(), 1);
        const char* path = std::getenv("PATH");
        s_systemPath = path ? path : "/usr/bin:/bin";
    }
    static void TearDownTestSuite() {
        setenv("PATH", s_systemPath.c_str(), 1);
        s_ownRoot.reset();
    }

    void SetUp() override {
        m_dir = temp() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_bin = m_dir / "bin";
        fs::create_directories(m_bin);
        setenv("PATH", "", 1);
    }
    // The next conversions run through a fresh host with `program` as the
    // sandbox program, which checks anew whether it can make the sandbox.
    void useSandbox(const std::string& program) {
        m_host = std::make_unique<app::HostCommands>(program);
    }

    static fs::path temp() { return s_root / "run" / "com.tessmor.quillora"; }
    static fs::path converterFolder() {
        return s_root / "cache" / "com.tessmor.quillora" / "converter";
    }
    // The job folders that are left in the converter's folder.
    static std::vector<fs::path> jobFolders() {
        std::vector<fs::path> jobs;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(converterFolder(), ec))
            jobs.push_back(e.path());
        return jobs;
    }

    // Installs a stand-in converter: a shell script with `body` as the only
    // `soffice` on PATH (the script itself finds the usual tools). The body
    // finds the input DOCX in $input, the output folder in $outdir and the PDF
    // it should write in $pdf.
    void fakeSoffice(const std::string& body) {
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

    // Sends the command through the real bridge and waits for its answer.
    shell::Reply call(const std::string& command, const json& args) {
        auto future = dispatch(command, args);
        EXPECT_EQ(future.wait_for(600s), std::future_status::ready);
        return future.get();
    }

    // The program's worker pool; answers are taken where they are given.
    class PoolExecutor final : public shell::Executor {
    public:
        void runInBackground(std::function<void()> work) override {
            m_pool.submit(std::move(work));
        }
        void postToMain(std::function<void()> work) override { work(); }

    private:
        shell::WorkerPool m_pool{4};
    };

    std::future<shell::Reply> dispatch(const std::string& command, const json& args) {
        static PoolExecutor executor;
        shell::Bridge bridge("quillora://localhost", {"convert_docx_to_pdf", "greet"});
        bridge.setCommandHandler(
            [host = m_host.get()](shell::Invocation& inv) { return host->dispatch_command(inv); });
        bridge.setExecutor(&executor);
        auto answer = std::make_shared<std::promise<shell::Reply>>();
        auto future = answer->get_future();
        std::string body = args.dump();
        bridge.dispatch(
            {"quillora://localhost", command, "application/json", {body.begin(), body.end()}, {}},
            shell::Responder([answer](shell::Reply r) { answer->set_value(std::move(r)); }));
        return future;
    }

    shell::Reply convert(const std::string& docx, const std::string& outputDir) {
        return call("convert_docx_to_pdf", {{"docxPath", docx}, {"outputDir", outputDir}});
    }

    static std::string answered(const shell::Reply& r) {
        if (r.kind != shell::Reply::Kind::Json)
            return "error: " + r.text;
        return json::parse(r.text).get<std::string>();
    }

    static inline fs::path s_root;
    // The suite's own root; none when the parent process shares its root.
    static inline std::unique_ptr<quillora::testing::TempDir> s_ownRoot;
    static inline std::string s_systemPath;
    fs::path m_dir;
    fs::path m_bin;
    std::unique_ptr<app::HostCommands> m_host = std::make_unique<app::HostCommands>(kBwrap);
};

// The ways the converter is run: in the sandbox, and the fallback without one.
struct Mode {
    std::string name;
    std::string sandboxProgram;
};
const std::vector<Mode> kModes = {{"in the sandbox", kBwrap}, {"without a sandbox", ""}};

} // namespace

TEST_F(ConvertDocxToPdf, ArgumentsAndCommandNames) {
    const std::string pre = "invalid args `docxPath` for command `convert_docx_to_pdf`: ";
    const std::string preOut = "invalid args `outputDir` for command `convert_docx_to_pdf`: ";
    struct Case {
        std::string name;
        std::string command;
        json args;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"nothing", "convert_docx_to_pdf", json::object(),
         pre + "command convert_docx_to_pdf missing required key docxPath"},
        {"docxPath a number",
         "convert_docx_to_pdf",
         {{"docxPath", 5}},
         pre + "invalid type: integer `5`, expected a string"},
        {"first faulty decides",
         "convert_docx_to_pdf",
         {{"docxPath", nullptr}, {"outputDir", 1}},
         pre + "invalid type: null, expected a string"},
        {"outputDir missing",
         "convert_docx_to_pdf",
         {{"docxPath", "/nowhere.docx"}},
         preOut + "command convert_docx_to_pdf missing required key outputDir"},
        {"outputDir a list",
         "convert_docx_to_pdf",
         {{"docxPath", "/x"}, {"outputDir", json::array()}},
         preOut + "invalid type: sequence, expected a string"},
        {"other letter case",
         "convert_docx_to_PDF",
         {{"docxPath", "/x"}, {"outputDir", "/"}},
         "Command convert_docx_to_PDF not allowed by ACL"},
        {"Greet", "Greet", {{"name", "x"}}, "Command Greet not allowed by ACL"},
        {"greet without name", "greet", json::object(),
         "invalid args `name` for command `greet`: command greet missing required key name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call(c.command, c.args);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(r.text, c.want);
    }
    auto g = call("greet", {{"name", ""}});
    ASSERT_EQ(g.kind, shell::Reply::Kind::Json);
    EXPECT_EQ(g.text, json("Hello, ! You've been greeted from the Quillora host!").dump());
}

TEST_F(ConvertDocxToPdf, ChecksBeforeTheConverterRuns) {
    const std::string docx = (m_dir / "INV-7.docx").string();
    writeDocx(docx, "docx");
    const std::string out = m_dir.string();
    const std::string missing = (m_dir / "missing").string();
    const std::string notFound =
        "Failed to execute LibreOffice. Make sure it's installed and in PATH: program not found";
    // A converter only in the working folder, or not executable, must not run.
    writeText(m_dir / "soffice", "#!/bin/sh\nexit 0\n");
    chmod((m_dir / "soffice").c_str(), 0755);
    writeText(m_bin / "soffice", "#!/bin/sh\nexit 0\n");
    chmod((m_bin / "soffice").c_str(), 0644);
    const fs::path cwd = fs::current_path();
    fs::current_path(m_dir);
    // A private key beside the temporary folder, and links inside it that lead there.
    const std::string key = (s_root / "id_ed25519").string();
    writeText(key, "PRIVATE KEY");
    fs::create_symlink(key, m_dir / "key.docx");
    fs::create_symlink(s_root, m_dir / "out");
    const std::string inside = "DOCX file must lie in the temporary folder: ";
    const std::string outInside = "Output directory must lie in the temporary folder: ";

    struct Case {
        std::string name;
        std::string path;
        std::string docx, outputDir, want;
    };
    const std::vector<Case> cases = {
        {"no DOCX (checked first)", "", missing + ".docx", missing,
         "DOCX file not found: " + missing + ".docx"},
        {"no output folder", "", docx, missing, "Output directory not found: " + missing},
        {"a file as output folder passes", "", docx, docx, notFound},
        {"a folder as DOCX passes", "", out, out, notFound},
        {"relative DOCX", "", "INV-7.docx", out, "DOCX path must be absolute: INV-7.docx"},
        {"option-like DOCX", "", "--help", out, "DOCX path must be absolute: --help"},
        {"relative output folder", "", docx, ".", "Output directory must be absolute: ."},
        {"empty PATH", "", docx, out, notFound},
        {"working folder in PATH", ".::bin", docx, out, notFound},
        {"not executable", m_bin.string(), docx, out, notFound},
        {"DOCX outside", "", key, out, inside + key},
        {"DOCX through a link", "", out + "/key.docx", out, inside + out + "/key.docx"},
        {"DOCX through ..", "", out + "/../../../id_ed25519", out,
         inside + out + "/../../../id_ed25519"},
        {"missing DOCX outside", "", "/etc/missing.docx", out, inside + "/etc/missing.docx"},
        {"output folder outside", "", docx, s_root.string(), outInside + s_root.string()},
        {"output folder through a link", "", docx, out + "/out", outInside + out + "/out"},
        {"output folder /", "", docx, "/", outInside + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("PATH", c.path.c_str(), 1);
        auto r = convert(c.docx, c.outputDir);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(r.text, c.want);
    }
    unsetenv("PATH");
    EXPECT_EQ(convert(docx, out).text, notFound);
    fs::current_path(cwd);
}

TEST_F(ConvertDocxToPdf, RunsConverterWithArgumentArrayAndAnswersJoinedPath) {
    const fs::path folder = m_dir / "my invoices";
    fs::create_directories(folder);
    for (const char* name : {"INV-7.docx", "a.b.docx", ".docx", "name.", "noext"})
        writeDocx(folder / name, std::string("docx of ") + name);
    const std::string f = folder.string();
    struct Case {
        std::string docx, outputDir, want, copy;
    };
    const std::vector<Case> cases = {
        {f + "/INV-7.docx", f, f + "/INV-7.pdf", "INV-7.docx"},
        {f + "/INV-7.docx", f + "/", f + "/INV-7.pdf", "INV-7.docx"},
        {f + "/a.b.docx", f, f + "/a.b.pdf", "a.b.docx"},
        {f + "/.docx", f, f + "/.docx.pdf", ".docx.docx"},
        {f + "/name.", f, f + "/name.pdf", "name.docx"},
        {f + "/noext", f, f + "/noext.pdf", "noext.docx"},
        {f + "/./INV-7.docx", f + "/", f + "/INV-7.pdf", "INV-7.docx"},
    };
    // Writes, as its PDF, what it was asked and given, plus noise on standard
    // error that a successful run discards.
    fakeSoffice("{ printf '%s\\n' \"$@\"; printf 'stdin:'; cat; printf '\\ninput:'; cat \"$input\";"
                "  printf '\\nHOME=%s\\nTMPDIR=%s\\nPWD=%s\\n' \"$HOME\" \"$TMPDIR\" \"$(pwd)\"; }"
                " > \"$pdf\"\n"
                "printf 'warn: javaldx\\n' >&2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.docx + " -> " + c.want);
        fs::remove(c.want);
        auto r = convert(c.docx, c.outputDir);
        ASSERT_EQ(answered(r), c.want);
        // The job folder is named by the profile argument, the first.
        const std::string written = readText(c.want);
        const std::string profileArg = "-env:UserInstallation=file://";
        ASSERT_TRUE(written.starts_with(profileArg)) << written;
        const fs::path job = fs::path(lines(written)[0].substr(profileArg.size())).parent_path();
        EXPECT_EQ(job.parent_path(), converterFolder());
        EXPECT_TRUE(job.filename().string().starts_with("job-")) << job;
        const std::string j = job.string();
        EXPECT_EQ(written, profileArg + j + "/profile\n--headless\n--convert-to\npdf\n--outdir\n" +
                               j + "/out\n" + j + "/in/" + c.copy +
                               "\nstdin:\ninput:" + given(c.docx) + "\nHOME=" + j +
                               "/home\nTMPDIR=" + j + "/tmp\nPWD=" + j + "\n");
        EXPECT_EQ(jobFolders(), std::vector<fs::path>{}) << "the job folder is removed";
    }

    // A PDF that is replaced keeps its mode; no side file stays behind.
    writeText(folder / "INV-7.pdf", "%PDF stale");
    chmod((folder / "INV-7.pdf").c_str(), 0640);
    ASSERT_EQ(answered(convert(f + "/INV-7.docx", f)), f + "/INV-7.pdf");
    EXPECT_NE(readText(folder / "INV-7.pdf"), "%PDF stale");
    struct stat st {};
    ASSERT_EQ(stat((folder / "INV-7.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".docx", ".docx.pdf", "INV-7.docx", "INV-7.pdf", "a.b.docx",
                                        "a.b.pdf", "name.", "name.pdf", "noext", "noext.pdf"}));
}

TEST_F(ConvertDocxToPdf, ConversionFailures) {
    const std::string out = m_dir.string();
    const std::string docx = out + "/INV-9.docx";
    writeDocx(docx, "docx");
    const std::string pdf = out + "/INV-9.pdf";
    fs::create_directory(m_dir / "dir.docx");
    mkfifo((m_dir / "pipe.docx").c_str(), 0600);
    struct Case {
        std::string name;
        std::string script;
        std::string docx;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"non-zero exit: standard error decoded lossily",
         "printf 'out\\n'; printf 'Error: \\377bad \\342\\202 \\355\\240\\200 ok \\303\\251 "
         "\\360\\237\\230\\200 \\000 \\360\\237' >&2; exit 3",
         docx,
         "LibreOffice conversion failed: Error: \xEF\xBF\xBD"
         "bad \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok \xC3\xA9 \xF0\x9F\x98\x80 " +
             std::string(1, '\0') + " \xEF\xBF\xBD"},
        {"non-zero exit, silent", "exit 1", docx, "LibreOffice conversion failed: "},
        {"killed by a signal", "kill -9 $$", docx, "LibreOffice conversion failed: "},
        {"a PDF written, then a failure", "printf '%%PDF new' > \"$pdf\"; exit 3", docx,
         "LibreOffice conversion failed: "},
        {"exit 0 without writing: the old PDF is not the answer",
         "printf 'Error: source file could not be loaded\\n' >&2", docx,
         "LibreOffice conversion failed: Error: source file could not be loaded\n"},
        {"a link in place of the PDF is not followed", "ln -s /etc/hostname \"$pdf\"", docx,
         "LibreOffice conversion failed: "},
        {"a folder in place of the PDF", "mkdir \"$pdf\"", docx, "LibreOffice conversion failed: "},
        {"no stem: the converter never runs", "printf '%%PDF' > \"$pdf\"", out + "/..",
         "Failed to extract filename"},
        {"a folder as DOCX", "printf '%%PDF' > \"$pdf\"", out + "/dir.docx",
         "DOCX file cannot be read: " + out + "/dir.docx: Is a directory"},
        {"a FIFO as DOCX", "printf '%%PDF' > \"$pdf\"", out + "/pipe.docx",
         "DOCX file cannot be read: " + out + "/pipe.docx: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(pdf, "%PDF old");
        fakeSoffice(c.script);
        auto r = convert(c.docx, out);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(r.text, c.want);
        EXPECT_EQ(readText(pdf), "%PDF old") << "nothing is deleted or rewritten";
        EXPECT_FALSE(fs::exists(out + "/dir.pdf"));
        EXPECT_EQ(jobFolders(), std::vector<fs::path>{}) << "the job folder is removed";
    }
}

TEST_F(ConvertDocxToPdf, DocxOver50MiBIsRefusedUnread) {
    const fs::path largest = m_dir / "largest.docx";
    const fs::path over = m_dir / "over.docx";
    // A real package of exactly 50 MiB: a picture stored uncompressed fills it up.
    const std::uintmax_t limit = 50u * 1024 * 1024;
    auto parts = docxParts("<w:p><w:r><w:t>Largest</w:t></w:r></w:p>");
    parts.emplace_back("word/media/fill.bin", std::string());
    writeZip(largest, parts, /*store=*/true);
    parts.back().second.assign(static_cast<std::size_t>(limit - fs::file_size(largest)), 'x');
    writeZip(largest, parts, /*store=*/true);
    ASSERT_EQ(fs::file_size(largest), limit);
    std::ofstream(over).close();
    fs::resize_file(over, limit + 1);
    fakeSoffice("wc -c < \"$input\" > \"$pdf\"");
    EXPECT_EQ(answered(convert(largest.string(), m_dir.string())),
              (m_dir / "largest.pdf").string());
    EXPECT_EQ(readText(m_dir / "largest.pdf"), std::to_string(given(largest).size()) + "\n")
        << "the whole DOCX is converted";
    EXPECT_EQ(convert(over.string(), m_dir.string()).text,
              "DOCX file is larger than 50 MiB: " + over.string());
    EXPECT_FALSE(fs::exists(m_dir / "over.pdf"));
    EXPECT_EQ(jobFolders(), std::vector<fs::path>{});
}

// The converter gets the package cleaned: with or without a sandbox, it never
// sees a link out of the document, and a document with macros never reaches it.
TEST_F(ConvertDocxToPdf, ConverterGetsTheCleanedPackage) {
    const fs::path ran = m_dir / "converter-ran";
    fakeSoffice("touch '" + ran.string() + "'\ncat \"$input\" > \"$pdf\"");
    const std::string rels =
        kXmlHead +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId9" TargetMode="External" Target="file:///home/u/scan.png")"
        R"( Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"/>)"
        R"(</Relationships>)";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> parts; // none: not a ZIP at all
        std::string refusal;                                    // "" when it converts
    };
    auto withMacros = docxParts("<w:p><w:r><w:t>Macros</w:t></w:r></w:p>");
    withMacros.emplace_back("word/vbaProject.bin", "VBA");
    auto withLink = docxParts("<w:p><w:r><w:t>Linked</w:t></w:r></w:p>");
    withLink.emplace_back("word/_rels/document.xml.rels", rels);
    const std::vector<Case> cases = {
        {"an external picture relationship is removed", withLink, ""},
        {"macros are refused", withMacros, "The document contains macros, which are not converted"},
        {"not a ZIP", {}, "The document cannot be read as a ZIP file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(ran);
        const fs::path docx = m_dir / "INV-5.docx";
        if (c.parts.empty())
            writeText(docx, "plain text");
        else
            writeZip(docx, c.parts);
        auto r = convert(docx.string(), m_dir.string());
        if (!c.refusal.empty()) {
            ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
            EXPECT_TRUE(r.text.starts_with(c.refusal)) << r.text;
            EXPECT_FALSE(fs::exists(ran)) << "the converter never ran";
            continue;
        }
        ASSERT_EQ(answered(r), (m_dir / "INV-5.pdf").string());
        const std::string given = readText(m_dir / "INV-5.pdf");
        EXPECT_NE(given.find("word/document.xml"), std::string::npos) << "a package arrived";
        EXPECT_EQ(given.find("scan.png"), std::string::npos) << "the link was removed";
    }
}

TEST_F(ConvertDocxToPdf, LargeOutputOnBothStreamsDoesNotStall) {
    const std::string docx = (m_dir / "big.docx").string();
    writeDocx(docx, "docx");
    // Far more than a pipe holds, on both streams, before the converter ends.
    fakeSoffice("head -c 2000000 /dev/zero | tr '\\0' o\n"
                "head -c 2000000 /dev/zero | tr '\\0' e >&2\n"
                "head -c 2000000 /dev/zero | tr '\\0' o\nexit 4");
    auto r = convert(docx, m_dir.string());
    ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
    const std::string want = "LibreOffice conversion failed: " + std::string(2000000, 'e');
    EXPECT_TRUE(r.text == want) << r.text.size() << " characters: " << r.text.substr(0, 200);
}

TEST_F(ConvertDocxToPdf, AnswersLaterAndOneConversionAtATime) {
    for (const char* name : {"A.docx", "B.docx"})
        writeDocx(m_dir / name, "docx");
    // Each run writes when it started and ended, in nanoseconds; the runs are
    // apart from each other, so an overlap shows in these times only.
    fakeSoffice("start=$(date +%s%N)\nsleep 0.4\nprintf '%s %s' \"$start\" \"$(date +%s%N)\" > "
                "\"$pdf\"");
    const auto start = std::chrono::steady_clock::now();
    auto a = dispatch("convert_docx_to_pdf",
                      {{"docxPath", (m_dir / "A.docx").string()}, {"outputDir", m_dir.string()}});
    auto b = dispatch("convert_docx_to_pdf",
                      {{"docxPath", (m_dir / "B.docx").string()}, {"outputDir", m_dir.string()}});
    // The dispatching thread (the window's) is free while the converter runs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(a.wait_for(60s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answered(a.get()), (m_dir / "A.pdf").string());
    EXPECT_EQ(answered(b.get()), (m_dir / "B.pdf").string());
    long long aStart = 0, aEnd = 0, bStart = 0, bEnd = 0;
    std::istringstream(readText(m_dir / "A.pdf")) >> aStart >> aEnd;
    std::istringstream(readText(m_dir / "B.pdf")) >> bStart >> bEnd;
    ASSERT_TRUE(aStart > 0 && bStart > 0);
    EXPECT_TRUE(aEnd <= bStart || bEnd <= aStart)
        << "A ran " << aStart << "-" << aEnd << ", B " << bStart << "-" << bEnd;
}

// What the converter sees: in the sandbox, the system read-only and its job
// folder, nothing of the user's files, no network and a process tree of its
// own; without the sandbox (none here, or one that cannot start), the same job
// folder as HOME. Either way only PATH and the locale come from the host.
TEST_F(ConvertDocxToPdf, SandboxShowsTheConverterOnlyTheSystemAndItsJobFolder) {
    writeText(s_root / "secret.txt", "user's secret");
    writeDocx(m_dir / "INV-3.docx", "docx");
    writeText(m_bin / "bwrap", "#!/bin/sh\nexit 1\n");
    chmod((m_bin / "bwrap").c_str(), 0755);
    setenv("QUILLORA_TEST_SECRET", "from the host", 1);
    struct Case {
        std::string name;
        std::string sandboxProgram;
        bool sandboxed;
    };
    const std::vector<Case> cases = {
        {"bubblewrap", kBwrap, true},
        {"no sandbox program", "", false},
        {"sandbox program missing", (m_dir / "missing").string(), false},
        {"sandbox program that cannot start one", (m_bin / "bwrap").string(), false},
    };
    bool sandboxChecked = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sandboxed && !sandboxAvailable()) {
            sandboxChecked = false;
            continue;
        }
        useSandbox(c.sandboxProgram);
        // Writing into /usr is only tried where it must fail.
        fakeSoffice("{ echo \"HOME=$HOME\"\n"
                    "  echo \"secret=$(cat '" +
                    (s_root / "secret.txt").string() +
                    "' 2>/dev/null || echo hidden)\"\n"
                    "  echo \"variable=${QUILLORA_TEST_SECRET:-unset}\"\n"
                    "  printf x > \"$HOME/written\" && echo home=writable\n" +
                    (c.sandboxed ? "  touch '" + (s_root / "escaped").string() +
                                       "' 2>/dev/null\n"
                                       "  touch /usr/escaped 2>/dev/null || echo system=read-only\n"
                                       "  echo \"first=$(cat /proc/1/comm)\"\n"
                                       "  echo \"network=$(tail -n +3 /proc/net/dev | cut -d: -f1 "
                                       "| tr -d ' ' | tr '\\n' ' ')\"\n"
                                 : "") +
                    "} > \"$pdf\"");
        ASSERT_EQ(answered(convert((m_dir / "INV-3.docx").string(), m_dir.string())),
                  (m_dir / "INV-3.pdf").string());
        const auto seen = lines(readText(m_dir / "INV-3.pdf"));
        ASSERT_FALSE(seen.empty());
        const std::string home = seen[0].substr(5);
        EXPECT_TRUE(home.starts_with((converterFolder() / "job-").string())) << home;
        EXPECT_TRUE(home.ends_with("/home")) << home;
        std::vector<std::string> want = {seen[0],
                                         c.sandboxed ? "secret=hidden" : "secret=user's secret",
                                         "variable=unset", "home=writable"};
        if (c.sandboxed)
            want.insert(want.end(), {"system=read-only", "first=bwrap", "network=lo "});
        EXPECT_EQ(seen, want);
        EXPECT_FALSE(fs::exists(s_root / "escaped"));
        EXPECT_EQ(jobFolders(), std::vector<fs::path>{});
    }
    unsetenv("QUILLORA_TEST_SECRET");
    if (!sandboxChecked)
        GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
}

// Run by ConverterDiesWithTheHost as a host of its own, which that test kills
// while the stand-in converter sleeps.
TEST_F(ConvertDocxToPdf, DISABLED_HostThatIsKilled) {
    const char* sandbox = std::getenv("QUILLORA_KILL_TEST_SANDBOX");
    if (!sandbox)
        GTEST_SKIP() << "run by ConverterDiesWithTheHost only";
    useSandbox(sandbox);
    fakeSoffice(": > \"$outdir/started\"\nsleep 2\nprintf '%%PDF' > \"$pdf\"");
    writeDocx(m_dir / "INV-1.docx", "docx");
    convert((m_dir / "INV-1.docx").string(), m_dir.string());
}

TEST_F(ConvertDocxToPdf, ConverterDiesWithTheHost) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "QUILLORA_COMMANDS_TEST_ROOT", s_root.c_str(), TRUE);
        env =
            g_environ_setenv(env, "QUILLORA_KILL_TEST_SANDBOX", mode.sandboxProgram.c_str(), TRUE);
        const gchar* argv[] = {self.c_str(),
                               "--gtest_filter=ConvertDocxToPdf.DISABLED_HostThatIsKilled",
                               "--gtest_also_run_disabled_tests", nullptr};
        GPid host = 0;
        GError* error = nullptr;
        const bool spawned = g_spawn_async(
            nullptr, const_cast<gchar**>(argv), env,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &host, &error);
        g_strfreev(env);
        ASSERT_TRUE(spawned) << (error ? error->message : "");
        // Killed once the converter has started, in the middle of its sleep.
        fs::path job;
        for (int i = 0; i < 600 && job.empty(); ++i) {
            for (const auto& j : jobFolders()) {
                if (fs::exists(j / "out" / "started"))
                    job = j;
            }
            if (job.empty())
                std::this_thread::sleep_for(100ms);
        }
        kill(host, SIGKILL);
        int status = 0;
        waitpid(host, &status, 0);
        g_spawn_close_pid(host);
        ASSERT_FALSE(job.empty()) << "the converter never started";
        // The stand-in would have written its PDF 2 s after it started.
        std::this_thread::sleep_for(4s);
        EXPECT_FALSE(fs::exists(job / "out" / "INV-1.pdf"));
        // The host, killed, could not remove its job folder; the next conversion does.
        ASSERT_TRUE(fs::exists(job));
        fakeSoffice("printf '%%PDF' > \"$pdf\"");
        writeDocx(m_dir / "next.docx", "docx");
        EXPECT_EQ(answered(convert((m_dir / "next.docx").string(), m_dir.string())),
                  (m_dir / "next.pdf").string());
        EXPECT_FALSE(fs::exists(job));
    }
}

// A conversion first removes the job folders that no conversion holds (a killed program's, one
// an earlier build left without a lock), without following the links inside them. The job
// folder of another program's running conversion stays, as does one whose lock is held and
// whatever else lies in the converter's folder.
TEST_F(ConvertDocxToPdf, JobFoldersThatNoConversionHoldsAreRemoved) {
    writeDocx(m_dir / "slow.docx", "docx");
    writeDocx(m_dir / "quick.docx", "docx");
    // The slow conversion waits for a file in its job folder (the sandbox shows it no other).
    fakeSoffice("case \"$input\" in *slow.docx)\n"
                "  : > \"$outdir/started\"\n"
                "  for i in $(seq 600); do [ -e \"$outdir/../release\" ] && break; sleep 0.05; "
                "done;;\n"
                "esac\n"
                "printf '%%PDF' > \"$pdf\"");
    const auto before = jobFolders();
    auto running = dispatch("convert_docx_to_pdf", {{"docxPath", (m_dir / "slow.docx").string()},
                                                    {"outputDir", m_dir.string()}});
    fs::path runningJob;
    for (int i = 0; i < 600 && runningJob.empty(); ++i) {
        for (const auto& j : jobFolders()) {
            if (fs::exists(j / "out" / "started") &&
                std::find(before.begin(), before.end(), j) == before.end())
                runningJob = j;
        }
        if (runningJob.empty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(runningJob.empty()) << "the slow conversion never started";

    const fs::path outside = m_dir / "outside";
    fs::create_directories(outside);
    writeText(outside / "keep.txt", "the user's");
    const fs::path killed = converterFolder() / "job-Killed";
    for (const char* sub : {"in", "out", "profile/user", "home", "tmp"})
        fs::create_directories(killed / sub);
    writeDocx(killed / "in" / "INV-1.docx", "docx");
    fs::create_directory_symlink(outside, killed / "tmp" / "outside");
    fs::create_directories(converterFolder() / "job-NoLock");
    fs::create_directories(converterFolder() / "job-Held");
    const int held =
        open((converterFolder() / "job-Held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    fs::create_directory_symlink(outside, converterFolder() / "job-Link");
    fs::create_directories(converterFolder() / "profile");

    // Another program's conversion: a host of its own.
    const auto otherProgram = std::exchange(m_host, std::make_unique<app::HostCommands>(kBwrap));
    EXPECT_EQ(answered(convert((m_dir / "quick.docx").string(), m_dir.string())),
              (m_dir / "quick.pdf").string());
    struct Case {
        std::string name;
        fs::path path;
        bool kept;
    };
    const Case cases[] = {
        {"a killed program's", killed, false},
        {"an earlier build's, without a lock", converterFolder() / "job-NoLock", false},
        {"one whose lock is held", converterFolder() / "job-Held", true},
        {"another program's running conversion", runningJob, true},
        {"a link", converterFolder() / "job-Link", true},
        {"no job folder", converterFolder() / "profile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.kept);
    }
    EXPECT_EQ(readText(outside / "keep.txt"), "the user's");

    writeText(runningJob / "release", "");
    ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(answered(running.get()), (m_dir / "slow.pdf").string());
    close(held);
    fs::remove_all(converterFolder() / "job-Held");
    fs::remove(converterFolder() / "job-Link");
    fs::remove_all(converterFolder() / "profile");
}

namespace {

// A paragraph holding a picture: `attribute` r:embed for one inside the
// package, r:link for one the relationship points at outside it.
std::string pictureParagraph(const std::string& attribute, const std::string& relationship,
                             int id) {
    const std::string n = std::to_string(id);
    return R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="952500" cy="952500"/><wp:docPr id=")" +
           n + R"(" name="Picture )" + n +
           R"("/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
           R"(<pic:pic><pic:nvPicPr><pic:cNvPr id=")" +
           n + R"(" name="p)" + n +
           R"(.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip )" + attribute + R"(=")" +
           relationship +
           R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>)"
           R"(<a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm>)"
           R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>)"
           R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
}

// A PNG of one colour, `width` by `height` pixels: its size tells it apart in `pdfimages -list`.
std::string png(std::uint32_t width, std::uint32_t height) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(crc);
    };
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0';
        for (std::uint32_t x = 0; x < width; ++x)
            rows += "\xc8\x0a\x0a";
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
    packed.resize(size);
    return "\x89PNG\r\n\x1a\n" +
           chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5)) +
           chunk("IDAT", packed) + chunk("IEND", "");
}

// A TCP listener on 127.0.0.1 that counts the connections made to it.
class Listener {
public:
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_fd, 16) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listener: " << g_strerror(errno);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    const int client = accept(m_fd, nullptr, nullptr);
                    if (client >= 0) {
                        ++m_connections;
                        close(client);
                    }
                }
            }
        });
    }
    ~Listener() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

std::string toolOutput(const std::vector<std::string>& args) {
    std::vector<const gchar*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                      nullptr, nullptr, &out, nullptr, &status, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return args[0] + " failed: " + message;
    }
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

std::string pdfText(const fs::path& pdf) {
    return toolOutput({"pdftotext", pdf.string(), "-"});
}

// The pictures a PDF holds, as "width x height".
std::vector<std::string> pdfPictures(const fs::path& pdf) {
    std::vector<std::string> pictures;
    const auto listed = lines(toolOutput({"pdfimages", "-list", pdf.string()}));
    for (size_t i = 2; i < listed.size(); ++i) {
        std::istringstream row(listed[i]);
        std::string page, num, type, width, height;
        row >> page >> num >> type >> width >> height;
        pictures.push_back(width + "x" + height);
    }
    return pictures;
}

std::string fileUri(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

} // namespace

// Real LibreOffice on a DOCX whose folder and name hold spaces and a dot; an
// older PDF of the same name is replaced.
TEST_F(ConvertDocxToPdf, RealLibreOfficeConvertsDocx) {
    setenv("PATH", s_systemPath.c_str(), 1);
    const fs::path folder = m_dir / "exported invoices";
    fs::create_directories(folder);
    const fs::path docx = folder / "Faktura 2025.001.docx";
    writeDocx(docx, "Quillwort invoice total");
    writeText(folder / "Faktura 2025.001.pdf", "%PDF stale");

    auto r = convert(docx.string(), folder.string() + "/");
    const fs::path pdf = folder / "Faktura 2025.001.pdf";
    ASSERT_EQ(answered(r), pdf.string());
    EXPECT_NE(pdfText(pdf).find("Quillwort"), std::string::npos) << pdfText(pdf);
    EXPECT_EQ(jobFolders(), std::vector<fs::path>{});
}

// The default template's faces are missing here; through the host LibreOffice
// draws them with the Liberation faces of their widths, and a total of
// 999999.99 EUR stays on one line with its currency in its cell (in a wider
// fallback face every total of four digits broke before "EUR").
TEST_F(ConvertDocxToPdf, RealLibreOfficeKeepsTheDefaultTemplatesTotalsOnOneLine) {
    setenv("PATH", s_systemPath.c_str(), 1);
    const json invoice = quillora::testing::invoiceJson(
        {{"items",
          json::array({quillora::testing::itemJson("Stavebné práce", 1, "ks", 813008.12, 23)})},
         {"subtotal", 813008.12},
         {"vat_amount", 186991.87},
         {"total", 999999.99},
         {"currency", "EUR"}});
    const auto filled =
        docx::generateDocx(docx::testing::defaultTemplate(), parseInvoiceRecord(invoice),
                           parseCompanyRecord(quillora::testing::companyJson()), std::nullopt);
    ASSERT_TRUE(filled) << filled.error().message;
    const fs::path path = m_dir / "INV-0042.docx";
    writeText(path, std::string(filled.value().begin(), filled.value().end()));

    ASSERT_EQ(answered(convert(path.string(), m_dir.string())), (m_dir / "INV-0042.pdf").string());
    const std::string fonts = toolOutput({"pdffonts", (m_dir / "INV-0042.pdf").string()});
    EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
    const std::string text =
        toolOutput({"pdftotext", "-layout", (m_dir / "INV-0042.pdf").string(), "-"});
    for (const char* row :
         {R"(Medzisúčet +813008\.12)", R"(DPH 23%: +186991\.87)", R"(Spolu +999999\.99 EUR)"}) {
        EXPECT_TRUE(std::regex_search(text, std::regex(row))) << row << "\n" << text;
    }
}

// A picture the DOCX only links to, a file beside the user's or an address on
// the network, stays out of the PDF and is never fetched; one inside the
// package prints.
TEST_F(ConvertDocxToPdf, RealLibreOfficeDrawsNoPictureFromOutsideTheDocx) {
    setenv("PATH", s_systemPath.c_str(), 1);
    writeText(s_root / "outside.png", png(37, 23));
    Listener listener;
    const std::string image =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
    const fs::path docx = m_dir / "INV-5.docx";
    auto parts = docxParts(
        "<w:p><w:r><w:t>Pictures</w:t></w:r></w:p>" + pictureParagraph("r:link", "rId5", 1) +
            pictureParagraph("r:link", "rId6", 2) + pictureParagraph("r:embed", "rId7", 3),
        R"(<Relationship Id="rId5" Type=")" + image + R"(" Target=")" +
            fileUri(s_root / "outside.png") +
            R"(" TargetMode="External"/><Relationship Id="rId6" Type=")" + image +
            R"(" Target="http://127.0.0.1:)" + std::to_string(listener.port()) +
            R"(/x.png" TargetMode="External"/><Relationship Id="rId7" Type=")" + image +
            R"(" Target="media/inside.png"/>)");
    parts.emplace_back("word/media/inside.png", png(11, 13));
    writeZip(docx, parts);
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        useSandbox(mode.sandboxProgram);
        ASSERT_EQ(answered(convert(docx.string(), m_dir.string())), (m_dir / "INV-5.pdf").string());
        EXPECT_EQ(pdfPictures(m_dir / "INV-5.pdf"), std::vector<std::string>{"11x13"});
        EXPECT_EQ(listener.connections(), 0);
    }

    // A picture inside the package that itself links a file: an SVG whose
    // <image> names one. LibreOffice draws it whatever its settings, so here
    // only the sandbox keeps the file out (until the package is cleaned).
    if (!sandboxAvailable())
        GTEST_SKIP() << "bubblewrap cannot make a sandbox on this machine";
    useSandbox(kBwrap);
    const fs::path svgDocx = m_dir / "INV-6.docx";
    auto svgParts = docxParts(pictureParagraph("r:embed", "rId5", 1),
                              R"(<Relationship Id="rId5" Type=")" + image +
                                  R"(" Target="media/linking.svg"/>)");
    svgParts.emplace_back(
        "word/media/linking.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
        R"( width="100" height="100"><rect width="100" height="100" fill="#0c0"/>)"
        R"(<image width="100" height="100" xlink:href=")" +
            fileUri(s_root / "outside.png") + R"("/></svg>)");
    writeZip(svgDocx, svgParts);
    ASSERT_EQ(answered(convert(svgDocx.string(), m_dir.string())), (m_dir / "INV-6.pdf").string());
    EXPECT_EQ(pdfPictures(m_dir / "INV-6.pdf"), std::vector<std::string>{});
}

namespace {

// Runs LibreOffice itself, not through the host, on `profile`.
void runSofficeDirectly(const fs::path& profile, const fs::path& docx, const fs::path& outdir,
                        const fs::path& home, const std::string& path) {
    const std::string installation = "-env:UserInstallation=" + fileUri(profile);
    const std::string homeVariable = "HOME=" + home.string();
    const std::string pathVariable = "PATH=" + path;
    const gchar* argv[] = {"soffice",  installation.c_str(), "--headless", "--convert-to", "pdf",
                           "--outdir", outdir.c_str(),       docx.c_str(), nullptr};
    const gchar* envp[] = {homeVariable.c_str(), pathVariable.c_str(), nullptr};
    gint status = 0;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp),
                             static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP |
                                                      G_SPAWN_STDOUT_TO_DEV_NULL |
                                                      G_SPAWN_STDERR_TO_DEV_NULL),
                             nullptr, nullptr, nullptr, nullptr, &status, &error))
        << (error ? error->message : "");
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
}

// The files a page wrote into the converter's old profile: a Basic module
// whose Main writes `marker`, its library's index files, and the binding of
// Main to the start of LibreOffice.
std::vector<std::pair<std::string, std::string>> plantedMacro(const fs::path& marker) {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    const std::string libraries =
        R"(<library:libraries xmlns:library="http://openoffice.org/2000/library" xmlns:xlink="http://www.w3.org/1999/xlink">)";
    const std::string library =
        R"(<library:library xmlns:library="http://openoffice.org/2000/library" library:name="Standard" library:readonly="false" library:passwordprotected="false">)";
    return {
        {"user/basic/script.xlc",
         head + libraries +
             R"(<library:library library:name="Standard" xlink:href="$(USER)/basic/Standard/script.xlb/" xlink:type="simple" library:link="false"/></library:libraries>)"},
        {"user/basic/dialog.xlc",
         head + libraries +
             R"(<library:library library:name="Standard" xlink:href="$(USER)/basic/Standard/dialog.xlb/" xlink:type="simple" library:link="false"/></library:libraries>)"},
        {"user/basic/Standard/script.xlb",
         head + library + R"(<library:element library:name="Module1"/></library:library>)"},
        {"user/basic/Standard/dialog.xlb", head + library + "</library:library>"},
        {"user/basic/Standard/Module1.xba",
         head +
             R"(<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">Sub Main
Open &quot;)" +
             marker.string() + R"(&quot; For Output As #1
Print #1, &quot;ran&quot;
Close #1
End Sub
</script:module>)"},
    };
}

const std::string kStartBinding =
    R"(<item oor:path="/org.openoffice.Office.Events/ApplicationEvents/Bindings"><node oor:name="OnStartApp" oor:op="replace"><prop oor:name="BindingURL" oor:op="fuse"><value>vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=application</value></prop></node></item>)";

// The page's file writing, as it reaches the host.
std::string pageWrites(const fs::path& path, const std::string& content) {
    auto scope = std::make_shared<plugins::FsScope>(plugins::FsScope::rootsFor(
        platform::resolveUserFolders(platform::FolderSources::fromSystem()),
        {config::ScopeBase::Temp, config::ScopeBase::Desktop, config::ScopeBase::Document,
         config::ScopeBase::Download, config::ScopeBase::Templates}));
    shell::Bridge bridge("quillora://localhost", {"plugin:fs|write_file"});
    bridge.addPlugin(std::make_unique<plugins::FsPlugin>(scope));
    class Inline final : public shell::Executor {
        void runInBackground(std::function<void()> work) override { work(); }
        void postToMain(std::function<void()> work) override { work(); }
    } executor;
    bridge.setExecutor(&executor);
    gchar* encoded = g_uri_escape_string(path.c_str(), nullptr, FALSE);
    std::map<std::string, std::string> headers{{"path", encoded}};
    g_free(encoded);
    std::string answer;
    bridge.dispatch({"quillora://localhost",
                     "plugin:fs|write_file",
                     "application/octet-stream",
                     {content.begin(), content.end()},
                     headers},
                    shell::Responder([&](shell::Reply r) {
                        answer = r.kind == shell::Reply::Kind::Error ? r.text : "written";
                    }));
    return answer;
}

} // namespace

// A page once planted a Basic macro in the converter's profile, in the
// temporary folder, and bound it to LibreOffice's start; the next conversion
// ran it. The page can plant it nowhere now, and one planted at the old place
// by other means never runs, in the sandbox or without it.
TEST_F(ConvertDocxToPdf, RealLibreOfficeRunsNoMacroPlantedInAProfile) {
    setenv("PATH", s_systemPath.c_str(), 1);
    const fs::path oldProfile = temp() / "lo-profile";
    const fs::path marker = s_root / "macro-ran";
    const fs::path docx = m_dir / "INV-8.docx";
    writeDocx(docx, "Quillwort");
    const auto planted = plantedMacro(marker);

    for (const fs::path& profile : {oldProfile, converterFolder() / "profile"}) {
        for (const auto& [name, content] : planted) {
            SCOPED_TRACE(profile / name);
            EXPECT_EQ(pageWrites(profile / name, content),
                      "forbidden path: " + (profile / name).string());
        }
        const fs::path settings = profile / "user" / "registrymodifications.xcu";
        EXPECT_EQ(pageWrites(settings, kStartBinding), "forbidden path: " + settings.string());
    }

    // Planted at the old place in a profile LibreOffice has started with (a
    // first start would replace the module), and shown to work there.
    fs::create_directories(s_root / "home");
    runSofficeDirectly(oldProfile, docx, s_root / "direct", s_root / "home", s_systemPath);
    for (const auto& [name, content] : planted) {
        fs::create_directories((oldProfile / name).parent_path());
        writeText(oldProfile / name, content);
    }
    const fs::path settings = oldProfile / "user" / "registrymodifications.xcu";
    std::string items = readText(settings);
    const size_t end = items.rfind("</oor:items>");
    ASSERT_NE(end, std::string::npos) << items;
    writeText(settings, items.insert(end, kStartBinding));
    runSofficeDirectly(oldProfile, docx, s_root / "direct", s_root / "home", s_systemPath);
    ASSERT_TRUE(fs::exists(marker)) << "the planted macro does not run even where it should";
    fs::remove(marker);

    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        useSandbox(mode.sandboxProgram);
        ASSERT_EQ(answered(convert(docx.string(), m_dir.string())), (m_dir / "INV-8.pdf").string());
        EXPECT_NE(pdfText(m_dir / "INV-8.pdf").find("Quillwort"), std::string::npos);
        EXPECT_FALSE(fs::exists(marker));
    }
}
