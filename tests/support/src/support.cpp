/*
 * Test helpers that stage bytes in private temporary folders, read and write files, parse numbers
 * without the locale, open a loopback listening socket, build PNG images from scratch with zlib,
 * and run external tools as GIO subprocesses. The PDF and barcode helpers write their input into a
 * fresh TempDir, build an argument vector and pass it to runToolChecked or runTool, whose captured
 * stdout becomes the result. The TempDir is removed as each helper returns. Failures surface as
 * std::runtime_error naming the command or path.
 */
#include "quillora/testing/support.h"

#include "quillora/common/glib_handle.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace quillora::testing {
namespace {

// A null GBytes gives an empty string. The length comes from size rather than a terminator, so
// embedded NUL bytes are kept.
std::string text(GBytes* bytes) {
    if (bytes == nullptr) {
        return {};
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data == nullptr ? "" : data, size);
}

// Joins arguments with single spaces and no quoting, for error messages only: {"sh", "-c", "exit
// 3"} gives "sh -c exit 3".
std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        line += (line.empty() ? "" : " ") + arg;
    }
    return line;
}

} // namespace

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillora-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700, which
    // the tests check.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // Removal errors are swallowed because a destructor must not throw; every file written under
    // the folder goes with it.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(const std::string& name,
                                     std::span<const std::uint8_t> bytes) const {
    const std::filesystem::path file = m_path / name;
    writeFile(file, bytes);
    return file;
}

std::filesystem::path TempDir::write(const std::string& name, std::string_view text) const {
    // Reinterprets the characters as bytes so that text and binary writes share one path.
    return write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Truncates an existing file. The check after flush catches both a failed open, which leaves
    // the stream failed, and a failed write.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

double readNumber(std::string_view text) {
    double value = 0;
    // std::from_chars ignores the locale, so "351.40" reads as 351.4 even where the decimal mark
    // is a comma. The end check rejects trailing text such as "12 EUR", and from_chars itself
    // rejects "" and a leading "+".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("not a number: \"" + std::string(text) + "\"");
    return value;
}

LoopbackListener listenOnLoopback(int backlog) {
    LoopbackListener listener;
    listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zero-initialised port is 0, so the kernel picks a free port and getsockname reads it
    // back. The caller owns fd and must close it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener.fd, backlog) != 0 ||
        getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is read before close, which could overwrite it.
        const std::string why = g_strerror(errno);
        if (listener.fd >= 0)
            close(listener.fd);
        throw std::runtime_error("no listening socket on 127.0.0.1: " + why);
    }
    listener.port = ntohs(address.sin_port);
    return listener;
}

// Compresses in a single Z_FINISH call at level 9 into a buffer sized by deflateBound, which is
// large enough for one call to finish. windowBits 15 gives the zlib wrapper that PNG IDAT data
// needs.
Bytes deflated(std::span<const std::uint8_t> data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start deflating");
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    // The buffer is trimmed to the bytes produced, and deflateEnd runs before the status check so
    // the stream is released on both paths.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END)
        throw std::runtime_error("zlib did not finish deflating");
    return out;
}

// Chunk layout is a 4-byte big-endian length, the 4-byte type, the data, then a CRC-32 over type
// and data only, so the CRC starts at offset 4. An empty IEND chunk comes to 12 bytes.
Bytes pngChunk(std::string_view type, std::span<const std::uint8_t> data) {
    Bytes chunk;
    // Writes the most significant byte first, so 300 becomes 00 00 01 2C.
    const auto put32 = [&chunk](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(
        crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}

Bytes solidPng(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb) {
    Bytes header;
    // IHDR data is width and height, then bit depth 8, colour type 2, and compression, filter and
    // interlace 0, 13 bytes in all.
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(v >> shift));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, no interlace
    Bytes rows;
    // Each row is filter byte 0 followed by width RGB triples, so a 2x1 image has 7 raw bytes
    // before deflating.
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0); // no filter
        for (std::uint32_t x = 0; x < width; ++x)
            rows.insert(rows.end(), rgb.begin(), rgb.end());
    }
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk :
         {pngChunk("IHDR", header), pngChunk("IDAT", deflated(rows, 15)), pngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

ToolRun runTool(const std::vector<std::string>& argv) {
    // args keeps only c_str pointers, so argv must outlive the spawn. The list is null-terminated
    // as g_subprocess_newv requires.
    std::vector<const gchar*> args;
    for (const std::string& arg : argv) {
        args.push_back(arg.c_str());
    }
    args.push_back(nullptr);
    GError* raw = nullptr;
    const GPtr<GSubprocess> process(
        g_subprocess_newv(args.data(),
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_PIPE),
                          &raw));
    if (!process) {
        const GErrorPtr error(raw);
        throw std::runtime_error("cannot run " + commandLine(argv) + ": " + error->message);
    }
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    // With no input, communicate waits for exit and drains both pipes together, so a tool that
    // fills one pipe cannot stall.
    const gboolean done =
        g_subprocess_communicate(process.get(), nullptr, nullptr, &out, &err, &raw);
    // The outputs are wrapped before the done check so that they are freed on every path.
    const GBytesPtr outBytes(out);
    const GBytesPtr errBytes(err);
    if (!done) {
        const GErrorPtr error(raw);
        throw std::runtime_error("cannot read the output of " + commandLine(argv) + ": " +
                                 error->message);
    }
    ToolRun run;
    // A process ended by a signal reports -1, which runToolChecked treats as a failure.
    run.status = g_subprocess_get_if_exited(process.get())
                     ? g_subprocess_get_exit_status(process.get())
                     : -1;
    run.out = text(outBytes.get());
    run.err = text(errBytes.get());
    return run;
}

std::string runToolChecked(const std::vector<std::string>& argv) {
    ToolRun run = runTool(argv);
    // A nonzero status throws with stderr in the message, so a failing tool fails the test rather
    // than returning empty output.
    if (run.status != 0) {
        throw std::runtime_error(commandLine(argv) + " failed with status " +
                                 std::to_string(run.status) + ": " + run.err);
    }
    return std::move(run.out);
}

std::string pdfTool(const std::string& tool, std::span<const std::uint8_t> pdf,
                    const std::vector<std::string>& options) {
    const TempDir dir;
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), options.begin(), options.end());
    // The PDF path goes after the options, as the last argument.
    argv.push_back(dir.write("document.pdf", pdf).string());
    return runToolChecked(argv);
}

std::string pdftotext(std::span<const std::uint8_t> pdf, const std::vector<std::string>& options) {
    const TempDir dir;
    std::vector<std::string> argv{"pdftotext", "-enc", "UTF-8"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.write("document.pdf", pdf).string());
    // "-" as the output file makes pdftotext write to stdout, where runToolChecked captures it.
    argv.emplace_back("-");
    return runToolChecked(argv);
}

std::string pdfinfo(std::span<const std::uint8_t> pdf) {
    return pdfTool("pdfinfo", pdf);
}

Bytes pdftoppm(std::span<const std::uint8_t> pdf, int page, int dpi) {
    const TempDir dir;
    const std::string file = dir.write("document.pdf", pdf).string();
    const std::string stem = (dir.path() / "page").string();
    // -singlefile drops the page-number suffix, so the output is exactly stem plus ".png". -f and
    // -l select one page, and a page out of range makes the tool fail and throw.
    runToolChecked({"pdftoppm", "-png", "-singlefile", "-r", std::to_string(dpi), "-f",
                    std::to_string(page), "-l", std::to_string(page), file, stem});
    return readFile(stem + ".png");
}

std::optional<std::string> zbarimg(std::span<const std::uint8_t> picture) {
    const TempDir dir;
    // Binary mode hands over the symbol's bytes without guessing a character set.
    const ToolRun run = runTool(
        {"zbarimg", "--quiet", "--raw", "-Sbinary", dir.write("picture.png", picture).string()});
    // Status 4 is zbarimg's result for a picture with no symbol, returned as nullopt rather than
    // as an error.
    if (run.status == 4) {
        return std::nullopt;
    }
    if (run.status != 0) {
        throw std::runtime_error("zbarimg failed with status " + std::to_string(run.status) + ": " +
                                 run.err);
    }
    return run.out;
}

} // namespace quillora::testing
