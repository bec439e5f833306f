#include "test_support.h"

#include <cairo.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace quillora::pdf::testing {

std::vector<std::uint8_t> plexSansBytes() {
    std::ifstream in(QUILLORA_TEST_FONT, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test font " QUILLORA_TEST_FONT);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Font& plexSans() {
    static const Font font = [] {
        auto loaded = Font::load(plexSansBytes());
        if (!loaded)
            throw std::runtime_error(loaded.error().message);
        return loaded.value();
    }();
    return font;
}

PngBytes makePng(int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int y = 0; y < height; y += 6) {
        for (int x = (y / 6) % 2 * 6; x < width; x += 12)
            cairo_rectangle(cr, x, y, 6, 6);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        bytes.get());
    cairo_surface_destroy(s);
    return bytes;
}

TempDir::TempDir() {
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() /
             ("quillora-pdf-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::write(const std::string& name,
                                     const std::vector<std::uint8_t>& bytes) {
    const auto file = m_path / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string run(const std::string& command, int* status) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int rc = pclose(pipe);
    if (status != nullptr)
        *status = rc;
    return out;
}

std::string pdfTool(const std::string& tool, const std::vector<std::uint8_t>& pdf,
                    const std::string& options) {
    TempDir dir;
    const auto file = dir.write("doc.pdf", pdf);
    int status = 0;
    std::string out = run(tool + " " + options + " '" + file.string() + "' 2>&1", &status);
    if (status != 0)
        throw std::runtime_error(tool + " failed: " + out);
    return out;
}

std::string pdftotext(const std::vector<std::uint8_t>& pdf, const std::string& options) {
    TempDir dir;
    const auto file = dir.write("doc.pdf", pdf);
    int status = 0;
    std::string out =
        run("pdftotext -enc UTF-8 " + options + " '" + file.string() + "' - 2>/dev/null", &status);
    if (status != 0)
        throw std::runtime_error("pdftotext failed");
    return out;
}

} // namespace quillora::pdf::testing
