#include "app/commands.h"
#include "shell/bridge.h"
#include "shell/worker_pool.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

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

// Each test gets its own folder inside the private temporary folder, where the
// page writes what it converts; the suite folder also holds files outside it.
class ConvertDocxToPdf : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/quillora-commands-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_root = pattern;
        // The private temporary folder, as the host would make it.
        fs::create_directories(temp());
        chmod((s_root / "run").c_str(), 0700);
        chmod(temp().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (s_root / "run").c_str(), 1);
        const char* path = std::getenv("PATH");
        s_systemPath = path ? path : "/usr/bin:/bin";
    }
    static void TearDownTestSuite() {
        setenv("PATH", s_systemPath.c_str(), 1);
        std::error_code ec;
        fs::remove_all(s_root, ec);
    }

    void SetUp() override {
        m_dir = temp() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_bin = m_dir / "bin";
        fs::create_directories(m_bin);
        setenv("PATH", "", 1);
    }

    static fs::path temp() { return s_root / "run" / "com.tessmor.quillora"; }

    // Installs a stand-in converter: a shell script with `body` as the only
    // `soffice` on PATH (the script itself finds the usual tools).
    void fakeSoffice(const std::string& body) {
        writeText(m_bin / "soffice", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
        chmod((m_bin / "soffice").c_str(), 0755);
        setenv("PATH", m_bin.c_str(), 1);
    }

    // Sends the command through the real bridge and waits for its answer.
    static shell::Reply call(const std::string& command, const json& args) {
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

    static std::future<shell::Reply> dispatch(const std::string& command, const json& args) {
        static PoolExecutor executor;
        shell::Bridge bridge("quillora://localhost", {"convert_docx_to_pdf", "greet"});
        bridge.setCommandHandler(app::dispatch_command);
        bridge.setExecutor(&executor);
        auto answer = std::make_shared<std::promise<shell::Reply>>();
        auto future = answer->get_future();
        std::string body = args.dump();
        bridge.dispatch(
            {"quillora://localhost", command, "application/json", {body.begin(), body.end()}, {}},
            shell::Responder([answer](shell::Reply r) { answer->set_value(std::move(r)); }));
        return future;
    }

    static shell::Reply convert(const std::string& docx, const std::string& outputDir) {
        return call("convert_docx_to_pdf", {{"docxPath", docx}, {"outputDir", outputDir}});
    }

    static std::string answered(const shell::Reply& r) {
        if (r.kind != shell::Reply::Kind::Json)
            return "error: " + r.text;
        return json::parse(r.text).get<std::string>();
    }

    static inline fs::path s_root;
    static inline std::string s_systemPath;
    fs::path m_dir;
    fs::path m_bin;
};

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
    writeText(docx, "docx");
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
    fs::create_directories(folder / "dir.docx");
    for (const char* name : {"INV-7.docx", "a.b.docx", ".docx", "name.", "noext"})
        writeText(folder / name, "docx");
    const std::string f = folder.string();
    struct Case {
        std::string docx, outputDir, want;
    };
    const std::vector<Case> cases = {
        {f + "/INV-7.docx", f, f + "/INV-7.pdf"}, {f + "/INV-7.docx", f + "/", f + "/INV-7.pdf"},
        {f + "/a.b.docx", f, f + "/a.b.pdf"},     {f + "/.docx", f, f + "/.docx.pdf"},
        {f + "/name.", f, f + "/name.pdf"},       {f + "/noext", f, f + "/noext.pdf"},
        {f + "/dir.docx/", f, f + "/dir.pdf"},    {f + "/./INV-7.docx", f + "/", f + "/INV-7.pdf"},
    };
    const fs::path argsFile = m_dir / "args.txt";
    const fs::path stdinFile = m_dir / "stdin.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.docx + " -> " + c.want);
        fs::remove(c.want);
        // Writes what LibreOffice would, plus noise on standard error that a
        // successful run discards.
        fakeSoffice("printf '%s\\n' \"$@\" > '" + argsFile.string() + "'\n" + "cat > '" +
                    stdinFile.string() + "'\n" + "printf 'warn: javaldx\\n' >&2\n" +
                    "printf '%%PDF-1.4' > '" + c.want + "'");
        auto r = convert(c.docx, c.outputDir);
        EXPECT_EQ(answered(r), c.want);
        EXPECT_EQ(readText(stdinFile), "") << "the converter reads no input";
        const std::string profile =
            "-env:UserInstallation=file://" + (temp() / "lo-profile").string();
        EXPECT_EQ(readText(argsFile), profile + "\n--headless\n--convert-to\npdf\n--outdir\n" +
                                          c.outputDir + "\n" + c.docx + "\n");
    }
}

TEST_F(ConvertDocxToPdf, ConversionFailures) {
    const std::string out = m_dir.string();
    const std::string docx = out + "/INV-9.docx";
    writeText(docx, "docx");
    const std::string pdf = out + "/INV-9.pdf";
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
        {"exit 0 without writing: the old PDF is not the answer",
         "printf 'Error: source file could not be loaded\\n' >&2", docx,
         "LibreOffice conversion failed: Error: source file could not be loaded\n"},
        {"exit 0, stem of ..", "exit 0", out + "/..", "Failed to extract filename"},
        {"failure before the stem", "exit 2", out + "/..", "LibreOffice conversion failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(pdf, "%PDF old");
        fakeSoffice(c.script);
        auto r = convert(c.docx, out);
        EXPECT_EQ(r.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(r.text, c.want);
        EXPECT_EQ(readText(pdf), "%PDF old") << "nothing is deleted or rewritten";
    }
}

TEST_F(ConvertDocxToPdf, LargeOutputOnBothStreamsDoesNotStall) {
    const std::string docx = (m_dir / "big.docx").string();
    writeText(docx, "docx");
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
        writeText(m_dir / name, "docx");
    const std::string lock = (m_dir / "running").string();
    // A converter that notices an overlap: the lock folder exists while it runs.
    fakeSoffice("mkdir '" + lock +
                "' || { echo overlap >&2; exit 9; }\n"
                "sleep 0.4\n"
                "for last; do :; done\n"
                "printf '%%PDF' > \"${last%.docx}.pdf\"\n"
                "rmdir '" +
                lock + "'");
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
}

namespace {

// A minimal DOCX: the three parts a word processor needs for one paragraph.
void writeDocx(const fs::path& path, const std::string& paragraph) {
    const std::string contentTypes =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(</Types>)";
    const std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)";
    const std::string document =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:body><w:p><w:r><w:t>)" +
        paragraph + R"(</w:t></w:r></w:p></w:body></w:document>)";
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] :
         {std::pair{"[Content_Types].xml", &contentTypes}, std::pair{"_rels/.rels", &rels},
          std::pair{"word/document.xml", &document}}) {
        zip_source_t* src = zip_source_buffer(zip, text->data(), text->size(), 0);
        ASSERT_GE(zip_file_add(zip, name, src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

std::string pdfText(const fs::path& pdf) {
    const gchar* argv[] = {"pdftotext", pdf.c_str(), "-", nullptr};
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, &out, nullptr, &status, &error)) {
        std::string message = error->message;
        g_error_free(error);
        return "pdftotext failed: " + message;
    }
    std::string text = out ? out : "";
    g_free(out);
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
}
