#include "test_support.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace quillora::layouts::testing {
namespace {

// A private file for one tool run, removed afterwards.
class TempPdf {
public:
    explicit TempPdf(const Bytes& bytes) {
        std::random_device random;
        m_dir = std::filesystem::temp_directory_path() /
                ("quillora-layouts-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_dir);
        m_file = m_dir / "invoice.pdf";
        std::ofstream out(m_file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~TempPdf() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TempPdf(const TempPdf&) = delete;
    TempPdf& operator=(const TempPdf&) = delete;
    std::string path() const { return m_file.string(); }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};

std::string run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed: " + out);
    return out;
}

} // namespace

Bytes publicFile(const std::string& name) {
    const std::string path = std::string(QUILLORA_PUBLIC_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const pdf::Font& plexSans() {
    static const pdf::Font font = [] {
        auto loaded = pdf::Font::load(publicFile("IBMPlexSans-VariableFont_wdth,wght.ttf"));
        if (!loaded)
            throw std::runtime_error(loaded.error().message);
        return loaded.value();
    }();
    return font;
}

std::string pdfTool(const std::string& tool, const Bytes& pdf, const std::string& options) {
    TempPdf file(pdf);
    return run(tool + " " + options + " '" + file.path() + "' 2>&1");
}

std::string pdfText(const Bytes& pdf) {
    TempPdf file(pdf);
    return run("pdftotext -raw -enc UTF-8 '" + file.path() + "' - 2>/dev/null");
}

std::string squeeze(const std::string& text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool nbsp = text.compare(i, 2, "\u00A0") == 0;
        const char c = text[i];
        if (nbsp || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
            blank = true;
            if (nbsp)
                ++i;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

} // namespace quillora::layouts::testing
