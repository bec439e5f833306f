#pragma once

#include "quillora/pdf/pdf.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillora::pdf::testing {

// IBM Plex Sans Regular from the page's npm packages, loaded once.
const Font& plexSans();
std::vector<std::uint8_t> plexSansBytes();

// A PNG of the given pixel size (a black and white checker, so decoders have work to do).
PngBytes makePng(int width, int height);

// A folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes);

private:
    std::filesystem::path m_path;
};

// Runs a shell command (our own fixed command lines with temp paths only) and returns its
// standard output; the exit status goes to `status`.
std::string run(const std::string& command, int* status = nullptr);

// poppler-utils over PDF bytes.
std::string pdftotext(const std::vector<std::uint8_t>& pdf, const std::string& options = "");
std::string pdfTool(const std::string& tool, const std::vector<std::uint8_t>& pdf,
                    const std::string& options = "");

} // namespace quillora::pdf::testing
