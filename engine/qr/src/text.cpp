/*
 * Unicode-aware text helpers. Each character helper decodes the UTF-8 text into code points with
 * the shared utf8 decoder, works on that string and encodes the result back, so lengths and cuts
 * count characters rather than bytes. Upper-casing goes through ICU with the root locale.
 * replaceChars works byte by byte on the text as given.
 */
#include "text.h"

#include "quillora/common/utf8.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quillora::qr::text {

// The listed code points and the range U+2000..U+200A are blanks. Anything else, U+200B included,
// is not.
bool isSpace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string removeSpaces(std::string_view utf8) {
    std::u32string chars = utf8::decode(utf8);
    std::erase_if(chars, isSpace);
    return utf8::encode(chars);
}

std::string trim(std::string_view utf8) {
    const std::u32string chars = utf8::decode(utf8);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && isSpace(chars[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(chars[end - 1])) {
        --end;
    }
    // When every character is a blank, begin meets end and the result is the empty string.
    return utf8::encode(std::u32string_view(chars).substr(begin, end - begin));
}

std::string take(std::string_view utf8, std::size_t count) {
    const std::u32string chars = utf8::decode(utf8);
    return utf8::encode(std::u32string_view(chars).substr(0, count));
}

std::size_t length(std::string_view utf8) {
    return utf8::decode(utf8).size();
}

std::string upper(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Matching is per byte, so a multi-byte character in `from` matches each of its bytes separately.
std::string replaceChars(std::string_view s, std::string_view from, char to) {
    std::string out(s);
    for (char& c : out) {
        if (from.find(c) != std::string_view::npos) {
            c = to;
        }
    }
    return out;
}

} // namespace quillora::qr::text
