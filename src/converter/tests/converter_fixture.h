// What the converter's tests share: the folders a host would use, a stand-in `soffice`, the
// command convert_docx_to_pdf sent through the real bridge, small DOCX packages and the tools
// that read a PDF back.
#pragma once

#include "converter/converter.h"
#include "quillora/testing/bridge_driver.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace converter_tests {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readText(const fs::path& p);
void writeText(const fs::path& p, const std::string& text);
std::vector<std::string> lines(const std::string& text);

inline constexpr const char* kBwrap = "/usr/bin/bwrap";

// Whether bubblewrap can make a sandbox on this machine; where it cannot, the
// host converts without one and the sandbox's own checks are skipped.
bool sandboxAvailable();

// The ways the converter is run: in the sandbox, and the fallback without one.
struct Mode {
    std::string name;
    std::string sandboxProgram;
};
extern const std::vector<Mode> kModes;

using Parts = std::vector<std::pair<std::string, std::string>>;

void writeZip(const fs::path& path, const Parts& parts, bool store = false);

extern const std::string kXmlHead;

// The parts a word processor needs for a document with `body` as its body,
// and `relationships` as the main part's relationships.
Parts docxParts(const std::string& body, const std::string& relationships = "");

// A minimal DOCX: one paragraph.
void writeDocx(const fs::path& path, const std::string& paragraph);

// What the converter is given for the DOCX at `path`: the package as the host cleans it.
std::string given(const std::string& path);

// A tool's standard output, or why it could not run.
std::string toolOutput(const std::vector<std::string>& args);
std::string pdfText(const fs::path& pdf);
std::string fileUri(const fs::path& path);

// Each test gets its own folder inside the private temporary folder, where the
// page writes what it converts; the suite folder also holds files outside it,
// and the cache folder where the converter makes its job folders.
class ConverterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The next conversions run through a fresh converter with `program` as the
    // sandbox program, which checks anew whether it can make the sandbox.
    void useSandbox(const std::string& program);

    static fs::path temp() { return s_root / "run" / "com.tessmor.quillora"; }
    static fs::path converterFolder() {
        return s_root / "cache" / "com.tessmor.quillora" / "converter";
    }
    // The job folders that are left in the converter's folder.
    static std::vector<fs::path> jobFolders();

    // Installs a stand-in converter: a shell script with `body` as the only
    // `soffice` on PATH (the script itself finds the usual tools). The body
    // finds the input DOCX in $input, the output folder in $outdir and the PDF
    // it should write in $pdf.
    void fakeSoffice(const std::string& body);

    // Sends the command through the real bridge and waits for its answer.
    quillora::shell::Reply call(const std::string& command, const json& args);
    // Sends the command through the real bridge, to the program's worker pool; the answer
    // comes later.
    std::future<quillora::shell::Reply> dispatch(const std::string& command, const json& args);
    quillora::shell::Reply convert(const std::string& docx, const std::string& outputDir);
    // The path answered, or "error: " and the rejection.
    static std::string answered(const quillora::shell::Reply& r);

    static inline fs::path s_root;
    // The suite's own root; none when the parent process shares its root.
    static inline std::unique_ptr<quillora::testing::TempDir> s_ownRoot;
    static inline std::string s_systemPath;
    fs::path m_dir;
    fs::path m_bin;
    // The converter under test: its command's row, as the host's table holds it.
    quillora::shell::Command m_converter = quillora::converter::convertDocxToPdfCommand(kBwrap);
};

} // namespace converter_tests
