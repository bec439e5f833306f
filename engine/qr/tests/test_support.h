#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace quillora::qr::testing {

using Bytes = std::vector<std::uint8_t>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Output of a command run through the shell; `status` is its exit status.
struct CommandOutput {
    int status = -1;
    std::string out;
};
CommandOutput run(const std::string& command);

std::filesystem::path tempFile(const std::string& name);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);
Bytes readFile(const std::filesystem::path& path);

// One of the committed frame pictures of web/public.
Bytes framePicture(const std::string& name);

// Decoded PNG (ARGB32 or RGB24), or null.
Surface decodePng(std::span<const std::uint8_t> png);
// Non-premultiplied 0xAARRGGBB of a pixel.
std::uint32_t pixel(cairo_surface_t* surface, int x, int y);
// The picture laid on white paper with `margin` pixels around it, as a scanner sees it printed.
Bytes flattenOnWhite(std::span<const std::uint8_t> png, int margin = 0);

// What zbarimg reads from the picture (its raw bytes, one symbol), or "" when it finds none.
std::string zbarDecode(std::span<const std::uint8_t> png);

// What the independent PAY by square reader (Python's lzma and zlib) finds in each QR text:
// {header, length, size, ended, crc_ok, fields}. Empty when the reader fails.
std::vector<nlohmann::json> readPayBySquare(const std::vector<std::string>& texts);

// The bytes of a base64 data URL ("data:image/png;base64,..."), or empty when it is not one.
Bytes dataUrlBytes(const std::string& url);

} // namespace quillora::qr::testing
