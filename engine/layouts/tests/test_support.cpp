/*
 * Helpers for the layout tests that read files from the public folder, load the embedded font
 * once, extract a PDF's text with pdftotext -raw, and flatten white space and count substrings so
 * assertions survive line wrapping.
 */
#include "test_support.h"

#include <stdexcept>

namespace quillora::layouts::testing {
Bytes publicFile(const std::string& name) {
    return quillora::testing::readFile(std::string(QUILLORA_PUBLIC_DIR) + "/" + name);
}

const pdf::Font& plexSans() {
    // The static is set up on the first call only, so every later test gets the same font; a
    // failed load throws, failing the test instead of handing back an unusable font.
    static const pdf::Font font = [] {
        auto loaded = pdf::Font::load(publicFile("IBMPlexSans-VariableFont_wdth,wght.ttf"));
        if (!loaded)
            throw std::runtime_error(loaded.error().message);
        return loaded.value();
    }();
    return font;
}

std::string pdfText(const Bytes& pdf) {
    return quillora::testing::pdftotext(pdf, {"-raw"});
}

std::string squeeze(const std::string& text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The literal is the two UTF-8 bytes of U+00A0, so the check compares two bytes and the
        // ++i below skips the second one.
        const bool nbsp = text.compare(i, 2, "\u00A0") == 0;
        const char c = text[i];
        if (nbsp || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
            blank = true;
            if (nbsp)
                ++i;
            continue;
        }
        // A blank run before any kept character is dropped, and a trailing run is never written
        // because no character follows it; so "  a \n b " gives "a b".
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // Each search resumes after the whole match, so overlapping matches count once: "aa" in "aaa"
    // gives 1.
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

} // namespace quillora::layouts::testing
