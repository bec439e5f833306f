// Finding the ISDOC document inside a PDF. The byte scan reads the file as text, one character
// per byte, so positions are byte offsets; qpdf then reads what the scan cannot see.
#include "quillora/isdoc/isdoc.h"

#include "pdf_text.h"
#include "pdf_tokens.h"
#include "qpdf_reader.h"
#include "quillora/common/inflate.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <span>
#include <string>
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
// What qpdf is given at most. It parses every object of the file and inflates cross-reference
// and object streams whole, with no bound of its own (libqpdf 11.3 has none to set): about 20 us
// and 2 KB for each object, and every inflated byte in memory. A real invoice has a few hundred
// objects and structure streams of a few kilobytes.
constexpr std::size_t kMaxObjects = 100'000;
constexpr std::size_t kMaxCrossReferenceStream = 4u * 1024 * 1024;
constexpr std::size_t kMaxStructureBytes = 32u * 1024 * 1024;

// What a structure stream's data decodes to, at most `limit` bytes: nothing when more. Only
// Flate, any number of times over, is decoded, as qpdf decodes it: zlib or gzip, up to the end of
// the compressed stream, of the data or of what can be decoded. Another filter counts as leaving
// the data as it is (the reader's process limits bound those).
std::optional<std::size_t> decodedSize(std::span<const std::uint8_t> data,
                                       std::string_view dictionary, std::size_t limit) {
    const auto names = filterNames(dictionary);
    if (names.empty() || std::any_of(names.begin(), names.end(),
                                     [](std::string_view name) { return name != "/FlateDecode"; }))
        return data.size() <= limit ? std::optional(data.size()) : std::nullopt;
    Bytes layer;
    for (std::size_t inner = 0; inner < names.size(); ++inner) {
        Inflated inflated = inflateBounded(data, DeflateWrapper::ZlibOrGzip, limit);
        if (inflated.end == InflateEnd::TooLarge)
            return std::nullopt;
        layer = std::move(inflated.bytes);
        data = layer;
    }
    return layer.size();
}

class Scan {
public:
    explicit Scan(std::span<const std::uint8_t> pdf)
        : m_text(reinterpret_cast<const char*>(pdf.data()), pdf.size()) {}

    // What a stream inflates to: all of it, or (`cut`) its first kMaxEmbeddedIsdocBytes when it
    // goes on beyond them.
    struct Inflation {
        std::span<const std::uint8_t> bytes;
        bool cut = false;
    };

    // Inflation with the shared budget: qpdf's reading uses it too. The answer lives in a buffer
    // that the next call reuses. Nothing when the stream cannot be inflated or the budget ends.
    std::optional<Inflation> inflateStream(std::span<const std::uint8_t> data) {
        for (const auto wrapper : {DeflateWrapper::ZlibOrGzip, DeflateWrapper::Raw}) {
            if (m_budget == 0)
                return std::nullopt;
            const std::size_t limit = std::min(kMaxEmbeddedIsdocBytes, m_budget);
            Inflated inflated = inflateBounded(data, wrapper, limit);
            m_inflated = std::move(inflated.bytes);
            m_budget -= std::min(m_budget, m_inflated.size());
            if (inflated.end == InflateEnd::TooLarge && limit == kMaxEmbeddedIsdocBytes)
                return Inflation{m_inflated, true};
            if (inflated.end == InflateEnd::Whole && !m_inflated.empty())
                return Inflation{m_inflated};
        }
        return std::nullopt;
    }

    // Why qpdf may not read the file: more objects, or larger cross-reference and object streams,
    // than kMaxObjects, kMaxCrossReferenceStream and kMaxStructureBytes allow. Nothing when it
    // may. Names are read as qpdf reads them, escapes and all. The object index of
    // fileSpecifications() stays within the same bound.
    std::optional<std::string> beyondQpdfBounds() {
        const std::string tooMany = "the file has more objects than an invoice may (over " +
                                    std::to_string(kMaxObjects) + ")";
        std::size_t objects = countObjectHeaders(m_text);
        if (objects > kMaxObjects)
            return tooMany;
        Finder stream{"stream"};
        Finder endstream{"endstream"};
        Finder endobj{"endobj"};
        Trail header{{"obj"}};
        std::size_t structureBytes = 0;
        std::size_t lastStream = npos;
        for (std::size_t at = m_text.find('/'); at != npos; at = m_text.find('/', at + 1)) {
            if (!isName(m_text, at, "/Type"))
                continue;
            std::size_t p = nameEnd(m_text, at);
            while (p < m_text.size() && isPdfSpace(m_text[p]))
                ++p;
            const bool crossReference = isName(m_text, p, "/XRef");
            if (!crossReference && !isName(m_text, p, "/ObjStm"))
                continue;
            const std::size_t streamAt = next(stream, at);
            if (streamAt == npos)
                break;
            if (streamAt == lastStream || next(endobj, at) < streamAt)
                continue; // counted already, or a dictionary without a stream
            lastStream = streamAt;
            const std::size_t open = lastBefore(header, at);
            const std::string_view written =
                m_text.substr(open == npos ? 0 : open, streamAt - (open == npos ? 0 : open));
            std::string read;
            if (written.find('#') != npos)
                read = withNamesRead(written);
            const std::string_view dictionary = read.empty() ? written : read;
            objects += crossReference
                           ? 1
                           : std::max<std::size_t>(1, numberAfter(dictionary, "/N").value_or(1));
            if (objects > kMaxObjects)
                return tooMany;
            const std::size_t endAt = next(endstream, streamAt + 6);
            const auto data =
                streamData(streamAt, endAt == npos ? m_text.size() : endAt, dictionary);
            const std::size_t limit = crossReference ? std::min(kMaxCrossReferenceStream,
                                                                kMaxStructureBytes - structureBytes)
                                                     : kMaxStructureBytes - structureBytes;
            const auto size = decodedSize(data, dictionary, limit);
            if (!size) {
                return "the file's cross-reference and object streams inflate to more than an "
                       "invoice may (over " +
                       std::to_string(
                           (limit == kMaxCrossReferenceStream ? limit : kMaxStructureBytes) >> 20) +
                       " MiB)";
            }
            structureBytes += *size;
        }
        return std::nullopt;
    }

    // The attachment's text when it is the ISDOC document, else nothing; `cut` when `bytes` are
    // only the start of a longer stream. Why one that looks like ISDOC is refused is kept.
    std::optional<std::string> accept(std::span<const std::uint8_t> bytes, bool cut = false) {
        // UTF-8 keeps every ASCII byte as it is, so the test can run before the decoding.
        const bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                                 (bytes[0] == 0xFE && bytes[1] == 0xFF));
        if (!utf16 && !looksLikeIsdoc({reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
            return std::nullopt;
        if (cut || bytes.size() > kMaxEmbeddedIsdocBytes) {
            if (!utf16) {
                refuse("is larger than an invoice may have (over " +
                       std::to_string(kMaxEmbeddedIsdocBytes >> 20) + " MiB)");
            }
            return std::nullopt;
        }
        std::string text = decodeText(bytes);
        if (!looksLikeIsdoc(text))
            return std::nullopt;
        if (auto fault = xmlFault(text)) {
            refuse(*fault);
            return std::nullopt;
        }
        return text;
    }

    // Why the first attachment that looked like ISDOC was refused; empty when none was.
    const std::string& refusal() const { return m_refusal; }

private:
    void refuse(const std::string& why) {
        if (m_refusal.empty())
            m_refusal = "the file's ISDOC attachment " + why;
    }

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

    // The last occurrence of a pattern that starts before a place; questions come with growing
    // places.
    struct Trail {
        Finder finder;
        std::size_t cursor = 0;
        std::size_t last = npos;
    };
    std::size_t lastBefore(Trail& trail, std::size_t before) const {
        while (true) {
            const std::size_t ahead = next(trail.finder, trail.cursor);
            if (ahead == npos || ahead >= before)
                break;
            trail.last = ahead;
            trail.cursor = ahead + 1;
        }
        return trail.last;
    }

    // The data of the stream whose keyword is at `streamAt`: from the line after the keyword,
    // as many bytes as the dictionary declares, else up to `endstreamAt`. Empty when there are
    // none.
    std::span<const std::uint8_t> streamData(std::size_t streamAt, std::size_t endstreamAt,
                                             std::string_view dictionary) const {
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
            return {};
        return std::span(reinterpret_cast<const std::uint8_t*>(m_text.data()) + start, end - start);
    }

    std::optional<std::string> candidate(std::size_t streamAt, std::size_t endstreamAt,
                                         std::string_view dictionary) {
        const auto data = streamData(streamAt, endstreamAt, dictionary);
        if (data.empty())
            return std::nullopt;
        if (hasFlateFilter(dictionary)) {
            const auto inflated = inflateStream(data);
            if (!inflated)
                return std::nullopt;
            return accept(inflated->bytes, inflated->cut);
        }
        return accept(data);
    }

public:
    // The first pass: streams of type /EmbeddedFile.
    std::optional<std::string> embeddedFileStreams() {
        Finder type{"/Type /EmbeddedFile"};
        Finder stream{"stream"};
        Finder endstream{"endstream"};
        std::size_t seen = 0;
        for (std::size_t at = next(type, 0); at != npos && seen < kMaxOccurrences;
             at = next(type, at + 1), ++seen) {
            const std::size_t open = lastBefore(m_open, at);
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

private:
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

public:
    // The second pass: the streams that file specifications name in their /EF dictionaries.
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

private:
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
    std::string m_refusal;
    std::size_t m_budget = kInflateBudget;
    Bytes m_inflated;
    Trail m_open{{"<<"}};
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
                                 found = scan.accept(inflated->bytes, inflated->cut);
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
    if (auto text = scan.embeddedFileStreams())
        return std::move(*text);
    if (auto cause = scan.beyondQpdfBounds())
        return Error{std::string(kNoEmbeddedIsdoc), std::move(*cause)};
    if (auto text = scan.fileSpecifications())
        return std::move(*text);
    if (auto text = readWithQpdf(scan, pdf))
        return std::move(*text);
    return Error{std::string(kNoEmbeddedIsdoc), scan.refusal()};
}

} // namespace quillora::isdoc
