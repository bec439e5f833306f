#pragma once

// Shared helpers of the C++ test suites. A helper that cannot do its job (an unreadable file, a
// tool that is missing or fails) throws std::runtime_error naming what failed, so the test that
// called it fails with that text instead of comparing against empty output.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::testing {

using Bytes = std::vector<std::uint8_t>;

// A new private folder (mode 0700) under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Writes a file of that name into the folder; answers its path.
    std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const;
    std::filesystem::path write(const std::string& name, std::string_view text) const;

private:
    std::filesystem::path m_path;
};

Bytes readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The number in `text` as C and the documents write it ("351.40", "-2", "1e-3"), read with
// std::from_chars and so the same under every locale (std::stod stops at the "." where the decimal
// mark is ","). Throws std::runtime_error unless the whole text is one number.
double readNumber(std::string_view text);

// `data` deflated by zlib at its best compression, wrapped as `windowBits` tells zlib (15 zlib,
// 31 gzip, -15 raw Deflate): a writer of our own reader's input that is not our code.
Bytes deflated(std::span<const std::uint8_t> data, int windowBits);

// One PNG chunk: the data's length, the four letters of `type`, the data, and zlib's CRC-32 of
// type and data.
Bytes pngChunk(std::string_view type, std::span<const std::uint8_t> data);

// An 8-bit RGB PNG of `width` by `height` pixels all of colour `rgb`, its rows unfiltered and
// deflated by zlib into one IDAT chunk: a picture that its size tells apart (pdfimages -list),
// made by no code of ours.
Bytes solidPng(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb);

// A TCP socket listening on 127.0.0.1, at a port the system chose, for a test's stand-in server;
// close-on-exec, so that programs a test starts do not hold it. The caller closes `fd`. Throws
// std::runtime_error when no such socket can be made.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
};
LoopbackListener listenOnLoopback(int backlog);

struct ToolRun {
    int status = -1; // the exit status; -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] looked up in PATH when it has no slash) without a shell, standard input
// empty, and collects both output streams. Throws only when the tool cannot be started.
ToolRun runTool(const std::vector<std::string>& argv);
// runTool that also demands exit status 0; answers the standard output.
std::string runToolChecked(const std::vector<std::string>& argv);

// poppler-utils over PDF bytes: `tool options... file` (pdfinfo, pdffonts, pdfimages -list ...),
// its standard output.
std::string pdfTool(const std::string& tool, std::span<const std::uint8_t> pdf,
                    const std::vector<std::string>& options = {});
// The PDF's text as UTF-8: pdftotext -enc UTF-8 options... file -.
std::string pdftotext(std::span<const std::uint8_t> pdf,
                      const std::vector<std::string>& options = {});
std::string pdfinfo(std::span<const std::uint8_t> pdf);
// One page of the PDF as a PNG picture (pdftoppm -png -singlefile) at `dpi`.
Bytes pdftoppm(std::span<const std::uint8_t> pdf, int page = 1, int dpi = 72);

// The raw bytes of the one QR symbol zbarimg finds in the picture, or nothing when it finds no
// symbol (its exit status 4); any other failure throws.
std::optional<std::string> zbarimg(std::span<const std::uint8_t> picture);

} // namespace quillora::testing
