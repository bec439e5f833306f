// Finding the ISDOC document inside a PDF. The byte scan reads the file as text, one character
// per byte, so positions are byte offsets; qpdf then reads what the scan cannot see.
#include "quillora/isdoc/isdoc.h"

#include "qpdf_reader.h"
#include "quillora/common/utf8.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace quillora::isdoc {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr auto npos = std::string_view::npos;

// No more inflated bytes than this in one extraction, across all candidates: many small streams
// that each inflate to the limit cannot make the scan run for long.
constexpr std::size_t kInflateBudget = 2 * kMaxInputBytes;
// Occurrences looked at per pass; a real PDF has a handful of attachments.
constexpr std::size_t kMaxOccurrences = 4096;

enum class Inflated { Complete, Failed };

// Inflates `data` (windowBits as zlib takes them) into `out`, at most `limit` bytes. Complete only
// when the compressed stream ended; bytes after its end are ignored.
Inflated inflateInto(std::span<const std::uint8_t> data, int windowBits, std::size_t limit,
                     Bytes& out) {
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK)
        return Inflated::Failed;
    z.next_in = const_cast<Bytef*>(data.data());
    std::size_t fed = 0;
    Bytes chunk(1024 * 1024);
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.avail_in == 0 && fed < data.size()) {
            const std::size_t take = std::min<std::size_t>(data.size() - fed, 1u << 30);
            z.next_in = const_cast<Bytef*>(data.data() + fed);
            z.avail_in = static_cast<uInt>(take);
            fed += take;
        }
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - z.avail_out;
        if (out.size() + produced > limit) {
            status = Z_MEM_ERROR; // the bomb stops here
            break;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status == Z_BUF_ERROR && z.avail_in == 0 && fed >= data.size())
            break; // the data ended before the stream did
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? Inflated::Complete : Inflated::Failed;
}

// UTF-16 by its byte order mark, else UTF-8 with a leading mark dropped; ill-formed parts become
// U+FFFD.
std::string decodeText(std::span<const std::uint8_t> bytes) {
    std::string out;
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        const auto unit = [&](std::size_t at) -> char32_t {
            return little ? static_cast<char32_t>(bytes[at] | (bytes[at + 1] << 8))
                          : static_cast<char32_t>((bytes[at] << 8) | bytes[at + 1]);
        };
        std::size_t at = 2;
        while (at + 1 < bytes.size()) {
            char32_t c = unit(at);
            at += 2;
            if (c >= 0xD800 && c <= 0xDBFF && at + 1 < bytes.size()) {
                const char32_t low = unit(at);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    at += 2;
                } else {
                    c = utf8::kReplacement;
                }
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = utf8::kReplacement;
            }
            utf8::append(out, c);
        }
        if (at < bytes.size())
            utf8::append(out, utf8::kReplacement);
        return out;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size())
        utf8::append(out, utf8::next(text, at));
    return out;
}

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

char fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Where `pattern` (lower case) starts at or after `from`, ignoring the case of ASCII letters.
std::size_t findFolded(std::string_view text, std::string_view pattern, std::size_t from = 0) {
    if (from > text.size())
        return npos;
    const auto it =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), pattern.begin(),
                    pattern.end(), [](char a, char b) { return fold(a) == b; });
    return it == text.end() ? npos : static_cast<std::size_t>(it - text.begin());
}

// An ISDOC document: an element named Invoice (any prefix, any case) and the ISDOC namespace.
bool looksLikeIsdoc(std::string_view text) {
    if (findFolded(text, "isdoc.cz/namespace/") == npos)
        return false;
    for (std::size_t at = text.find('<'); at != npos; at = text.find('<', at + 1)) {
        std::size_t name = at + 1;
        std::size_t end = name;
        while (end < text.size() && (isWordChar(text[end]) || text[end] == '-'))
            ++end;
        if (end < text.size() && text[end] == ':' && end > name)
            name = end + 1;
        if (findFolded(text.substr(name, 7), "invoice") == 0 &&
            (name + 7 >= text.size() || !isWordChar(text[name + 7])))
            return true;
    }
    return false;
}

// True when the dictionary names the Flate filter: "/Filter", then "/FlateDecode" before the next
// ">" (directly or in an array), any case.
bool hasFlateFilter(std::string_view dictionary) {
    for (std::size_t at = findFolded(dictionary, "/filter"); at != npos;
         at = findFolded(dictionary, "/filter", at + 1)) {
        const std::size_t close = dictionary.find('>', at);
        const std::size_t flate = findFolded(dictionary, "/flatedecode", at);
        if (flate != npos && (close == npos || flate < close))
            return true;
    }
    return false;
}

// The first "/Length" followed by white space and a decimal number, when above 0.
std::optional<std::size_t> declaredLength(std::string_view dictionary) {
    for (std::size_t at = dictionary.find("/Length"); at != npos;
         at = dictionary.find("/Length", at + 1)) {
        std::size_t p = at + 7;
        const std::size_t blanks = p;
        while (p < dictionary.size() && std::isspace(static_cast<unsigned char>(dictionary[p])))
            ++p;
        if (p == blanks || p >= dictionary.size() ||
            !std::isdigit(static_cast<unsigned char>(dictionary[p])))
            continue;
        std::size_t n = 0;
        while (p < dictionary.size() && std::isdigit(static_cast<unsigned char>(dictionary[p]))) {
            n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(dictionary[p] - '0'),
                                      std::size_t{1} << 40);
            ++p;
        }
        if (n > 0)
            return n;
        return std::nullopt;
    }
    return std::nullopt;
}

class Scan {
public:
    explicit Scan(std::span<const std::uint8_t> pdf)
        : m_text(reinterpret_cast<const char*>(pdf.data()), pdf.size()) {}

    // The first pass, then the second; nothing when neither finds an ISDOC document.
    std::optional<std::string> run() {
        if (auto found = embeddedFileStreams())
            return found;
        return fileSpecifications();
    }

    // Inflation with the shared budget: qpdf's reading uses it too. The answer lives in a buffer
    // that the next call reuses.
    std::optional<std::span<const std::uint8_t>> inflateStream(std::span<const std::uint8_t> data) {
        if (m_budget == 0)
            return std::nullopt;
        Bytes& out = m_inflated;
        bool ok = inflateInto(data, 15 + 32, std::min(kMaxInputBytes, m_budget), out) ==
                      Inflated::Complete &&
                  !out.empty();
        m_budget -= std::min(m_budget, out.size());
        if (!ok) {
            ok = inflateInto(data, -15, std::min(kMaxInputBytes, m_budget), out) ==
                     Inflated::Complete &&
                 !out.empty();
            m_budget -= std::min(m_budget, out.size());
        }
        if (!ok)
            return std::nullopt;
        return std::span<const std::uint8_t>(out);
    }

    std::optional<std::string> accept(std::span<const std::uint8_t> bytes) {
        // UTF-8 keeps every ASCII byte as it is, so the test can run before the decoding.
        const bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                                 (bytes[0] == 0xFE && bytes[1] == 0xFF));
        if (!utf16 && !looksLikeIsdoc({reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
            return std::nullopt;
        std::string text = decodeText(bytes);
        if (looksLikeIsdoc(text))
            return text;
        return std::nullopt;
    }

private:
    // The first occurrence of `pattern` at or after `from`, remembered so that the next question
    // from a later place costs nothing while the answer still lies ahead.
    struct Finder {
        std::string_view pattern;
        std::size_t from = npos;
        std::size_t found = npos;
    };
    std::size_t next(Finder& finder, std::size_t from) const {
        if (finder.from != npos && from >= finder.from &&
            (finder.found == npos || from <= finder.found))
            return finder.found;
        finder.from = from;
        finder.found = m_text.find(finder.pattern, from);
        return finder.found;
    }

    // The last "<<" that starts before `before`; questions come with growing `before`.
    std::size_t lastOpenBefore(std::size_t before) {
        while (true) {
            const std::size_t ahead = next(m_open, m_openCursor);
            if (ahead == npos || ahead >= before)
                break;
            m_lastOpen = ahead;
            m_openCursor = ahead + 1;
        }
        return m_lastOpen;
    }

    std::optional<std::string> candidate(std::size_t streamAt, std::size_t endstreamAt,
                                         std::string_view dictionary) {
        std::size_t start = streamAt + 6;
        while (start < m_text.size() && (m_text[start] == ' ' || m_text[start] == '\t'))
            ++start;
        if (start < m_text.size() && m_text[start] == '\n') {
            ++start;
        } else if (start < m_text.size() && m_text[start] == '\r') {
            ++start;
            if (start < m_text.size() && m_text[start] == '\n')
                ++start;
        }
        std::size_t end = endstreamAt;
        if (const auto length = declaredLength(dictionary))
            end = start + std::min(*length, m_text.size() - std::min(start, m_text.size()));
        if (end <= start || start >= m_text.size())
            return std::nullopt;
        const auto data =
            std::span(reinterpret_cast<const std::uint8_t*>(m_text.data()) + start, end - start);
        if (hasFlateFilter(dictionary)) {
            const auto inflated = inflateStream(data);
            if (!inflated)
                return std::nullopt;
            return accept(*inflated);
        }
        return accept(data);
    }

    std::optional<std::string> embeddedFileStreams() {
        Finder type{"/Type /EmbeddedFile"};
        Finder stream{"stream"};
        Finder endstream{"endstream"};
        std::size_t seen = 0;
        for (std::size_t at = next(type, 0); at != npos && seen < kMaxOccurrences;
             at = next(type, at + 1), ++seen) {
            const std::size_t open = lastOpenBefore(at);
            const std::size_t streamAt = next(stream, at);
            if (open == npos || streamAt == npos)
                continue;
            const std::size_t endAt = next(endstream, streamAt + 6);
            if (endAt == npos)
                continue;
            if (auto text = candidate(streamAt, endAt, m_text.substr(open, streamAt - open)))
                return text;
        }
        return std::nullopt;
    }

    // Positions of every "n g obj" by its "n g" text, in file order.
    const std::map<std::string, std::vector<std::size_t>, std::less<>>& objectIndex() {
        if (m_indexed)
            return m_objects;
        m_indexed = true;
        for (std::size_t at = m_text.find(" obj"); at != npos; at = m_text.find(" obj", at + 1)) {
            std::size_t p = at;
            const auto digitsBack = [&] {
                const std::size_t end = p;
                while (p > 0 && std::isdigit(static_cast<unsigned char>(m_text[p - 1])))
                    --p;
                return end - p;
            };
            if (digitsBack() == 0 || p == 0 || m_text[p - 1] != ' ')
                continue;
            --p; // the blank between the object number and the generation
            if (digitsBack() == 0)
                continue;
            m_objects[std::string(m_text.substr(p, at - p))].push_back(p);
        }
        return m_objects;
    }

    std::optional<std::string> fileSpecifications() {
        Finder spec{"/Type /Filespec"};
        Finder ef{"/EF"};
        Finder open{"<<"};
        Finder close{">>"};
        Finder stream{"stream"};
        Finder endstream{"endstream"};
        std::size_t seen = 0;
        for (std::size_t at = next(spec, 0); at != npos && seen < kMaxOccurrences;
             at = next(spec, at + 1), ++seen) {
            const std::size_t efAt = next(ef, at);
            const std::size_t openAt = efAt == npos ? npos : next(open, efAt);
            const std::size_t closeAt = openAt == npos ? npos : next(close, openAt);
            if (closeAt == npos)
                continue;
            const auto reference = fileReference(m_text.substr(openAt, closeAt - openAt));
            if (!reference)
                continue;
            const auto& index = objectIndex();
            const auto found = index.find(*reference);
            if (found == index.end())
                continue;
            const auto& places = found->second;
            const auto place = std::lower_bound(places.begin(), places.end(), closeAt + 2);
            if (place == places.end())
                continue;
            const std::size_t streamAt = next(stream, *place);
            if (streamAt == npos)
                continue;
            const std::size_t endAt = next(endstream, streamAt + 6);
            const std::size_t dictAt = m_text.rfind("<<", streamAt);
            if (endAt == npos || dictAt == npos)
                continue;
            if (auto text = candidate(streamAt, endAt, m_text.substr(dictAt, streamAt - dictAt)))
                return text;
        }
        return std::nullopt;
    }

    // "n g" of the first "/F n g R" in the dictionary text.
    static std::optional<std::string> fileReference(std::string_view dictionary) {
        for (std::size_t at = dictionary.find("/F"); at != npos;
             at = dictionary.find("/F", at + 1)) {
            std::size_t p = at + 2;
            std::string numbers[2];
            bool ok = true;
            for (auto& number : numbers) {
                const std::size_t blanks = p;
                while (p < dictionary.size() &&
                       std::isspace(static_cast<unsigned char>(dictionary[p])))
                    ++p;
                while (p < dictionary.size() &&
                       std::isdigit(static_cast<unsigned char>(dictionary[p])))
                    number += dictionary[p++];
                if (p == blanks || number.empty()) {
                    ok = false;
                    break;
                }
            }
            const std::size_t blanks = p;
            while (p < dictionary.size() && std::isspace(static_cast<unsigned char>(dictionary[p])))
                ++p;
            if (ok && p > blanks && p < dictionary.size() && dictionary[p] == 'R')
                return numbers[0] + " " + numbers[1];
        }
        return std::nullopt;
    }

    std::string_view m_text;
    std::size_t m_budget = kInflateBudget;
    Bytes m_inflated;
    Finder m_open{"<<"};
    std::size_t m_openCursor = 0;
    std::size_t m_lastOpen = npos;
    bool m_indexed = false;
    std::map<std::string, std::vector<std::size_t>, std::less<>> m_objects;
};

// What qpdf finds beyond the byte scan, inflated under the scan's budget.
std::optional<std::string> readWithQpdf(Scan& scan, std::span<const std::uint8_t> pdf) {
    std::optional<std::string> found;
    visitEmbeddedStreams(pdf.data(), pdf.size(),
                         [&](const unsigned char* data, std::size_t size, bool flate) {
                             const std::span<const std::uint8_t> bytes(data, size);
                             if (!flate) {
                                 found = scan.accept(bytes);
                             } else if (const auto inflated = scan.inflateStream(bytes)) {
                                 found = scan.accept(*inflated);
                             }
                             return found.has_value();
                         });
    return found;
}

} // namespace

Result<std::string> extractIsdocFromPdf(std::span<const std::uint8_t> pdf) {
    if (pdf.size() > kMaxInputBytes)
        return Error{std::string(kNoEmbeddedIsdoc), "the file is larger than 50 MiB"};
    Scan scan(pdf);
    if (auto text = scan.run())
        return std::move(*text);
    if (auto text = readWithQpdf(scan, pdf))
        return std::move(*text);
    return Error{std::string(kNoEmbeddedIsdoc)};
}

} // namespace quillora::isdoc
