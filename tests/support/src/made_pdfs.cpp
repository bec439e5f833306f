#include "quillora/testing/made_pdfs.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quillora::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// One deflate call over `input`; answers what it wrote.
Bytes deflateStep(z_stream& z, const Bytes& input, int flush) {
    Bytes out(deflateBound(&z, input.size()) + 64);
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, flush);
    if ((status != Z_OK && status != Z_STREAM_END) || z.avail_in != 0)
        throw std::runtime_error("deflate failed while making a test PDF");
    out.resize(out.size() - z.avail_out);
    return out;
}

// zlib data of `prefix` and then zeros up to `inflated` bytes. After a full flush the compressor
// starts afresh, so every megabyte of zeros compresses to the same bytes: they are made once and
// repeated, and the checksum is combined rather than computed over the whole.
Bytes zlibWithZeros(const Bytes& prefix, std::uint64_t inflated) {
    constexpr std::size_t kBlock = 1u << 20;
    if (inflated < prefix.size())
        throw std::runtime_error("a test bomb smaller than its content");
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out = deflateStep(z, prefix, Z_FULL_FLUSH);
    std::uint64_t zeros = inflated - prefix.size();
    uLong check = adler32(adler32(0, nullptr, 0), prefix.data(), static_cast<uInt>(prefix.size()));
    const Bytes block(kBlock, 0);
    const Bytes compressedBlock = deflateStep(z, block, Z_FULL_FLUSH);
    const uLong blockCheck = adler32(adler32(0, nullptr, 0), block.data(), kBlock);
    for (; zeros >= kBlock; zeros -= kBlock) {
        out.insert(out.end(), compressedBlock.begin(), compressedBlock.end());
        check = adler32_combine(check, blockCheck, static_cast<z_off_t>(kBlock));
    }
    if (zeros > 0) { // a flush with nothing to write makes no progress, which zlib refuses
        const Bytes rest(zeros, 0);
        const Bytes compressedRest = deflateStep(z, rest, Z_FULL_FLUSH);
        out.insert(out.end(), compressedRest.begin(), compressedRest.end());
        check = adler32_combine(
            check, adler32(adler32(0, nullptr, 0), rest.data(), static_cast<uInt>(rest.size())),
            static_cast<z_off_t>(rest.size()));
    }
    // The final block, with the checksum of everything in place of the compressor's own.
    Bytes end = deflateStep(z, {}, Z_FINISH);
    deflateEnd(&z);
    end.resize(end.size() - 4);
    out.insert(out.end(), end.begin(), end.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(check >> shift));
    return out;
}

Bytes deflateAll(const Bytes& data) {
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out = deflateStep(z, data, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A cross-reference stream entry with the widths [1 4 2].
void entry(Bytes& out, int type, std::uint64_t field, int generation) {
    out.push_back(static_cast<std::uint8_t>(type));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(field >> shift));
    out.push_back(static_cast<std::uint8_t>(generation >> 8));
    out.push_back(static_cast<std::uint8_t>(generation));
}

// A PDF under construction: a catalog (object 1) with `catalogEntries` and a page tree (2), then
// objects numbered on in the order they are added.
struct Writer {
    Bytes out;
    std::vector<std::uint64_t> offsets{0};

    explicit Writer(std::string_view catalogEntries = "") {
        append(out, "%PDF-1.7\n");
        object("<< /Type /Catalog /Pages 2 0 R " + std::string(catalogEntries) + ">>");
        object("<< /Type /Pages /Kids [] /Count 0 >>");
    }
    void object(std::string_view body) {
        offsets.push_back(out.size());
        append(out, std::to_string(offsets.size() - 1) + " 0 obj\n");
        append(out, body);
        append(out, "\nendobj\n");
    }
    void stream(std::string_view dictionary, const Bytes& data) {
        offsets.push_back(out.size());
        append(out, std::to_string(offsets.size() - 1) + " 0 obj\n<< " + std::string(dictionary) +
                        " /Length " + std::to_string(data.size()) + " >>\nstream\n");
        out.insert(out.end(), data.begin(), data.end());
        append(out, "\nendstream\nendobj\n");
    }
    // The classic cross-reference table of every object added, and the trailer.
    void table() {
        const std::uint64_t at = out.size();
        append(out, "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n");
        std::array<char, 24> line{};
        for (std::size_t object = 1; object < offsets.size(); ++object) {
            std::snprintf(line.data(), line.size(), "%010llu 00000 n \n",
                          static_cast<unsigned long long>(offsets[object]));
            append(out, line.data());
        }
        append(out, "trailer\n<< /Size " + std::to_string(offsets.size()) + " /Root 1 0 R >>\n");
        startxref(at);
    }
    void startxref(std::uint64_t at) {
        append(out, "startxref\n" + std::to_string(at) + "\n%%EOF\n");
    }
};

// Run-length data of `prefix` and then zeros up to `inflated` bytes: each pair of bytes repeats a
// zero 128 times.
Bytes runLengthWithZeros(const Bytes& prefix, std::uint64_t inflated) {
    Bytes out;
    for (const std::uint8_t byte : prefix) {
        out.push_back(0); // one literal byte follows
        out.push_back(byte);
    }
    for (std::uint64_t zeros = inflated - prefix.size(); zeros > 0;) {
        const auto run = static_cast<std::uint8_t>(std::min<std::uint64_t>(zeros, 128));
        out.push_back(static_cast<std::uint8_t>(257 - run));
        out.push_back(0);
        zeros -= run;
    }
    out.push_back(128); // end of data
    return out;
}

// The /Filter value and the data of a stream of `content` and zeros up to `inflated` bytes.
std::pair<std::string, Bytes> encoded(const Bytes& content, std::uint64_t inflated,
                                      BombEncoding encoding) {
    switch (encoding) {
    case BombEncoding::FlateTwice:
        return {"[/FlateDecode /FlateDecode]", deflateAll(zlibWithZeros(content, inflated))};
    case BombEncoding::RunLength:
        return {"/RunLengthDecode", runLengthWithZeros(content, inflated)};
    case BombEncoding::Flate:
        break;
    }
    return {"/FlateDecode", zlibWithZeros(content, inflated)};
}

// A bomb's stream dictionary with its names written as `spelling` asks.
std::string spelt(std::string dictionary, NameSpelling spelling) {
    if (spelling == NameSpelling::Plain)
        return dictionary;
    const std::pair<std::string_view, std::string_view> escapes[] = {
        {"/Type ", "/Typ#65 "}, {"/XRef", "/X#52ef"},       {"/ObjStm", "/Obj#53tm"},
        {"/N ", "/#4E "},       {"/Filter ", "/Filt#65r "}, {"/FlateDecode", "/Fl#61teDecode"},
    };
    for (const auto& [plain, escaped] : escapes) {
        for (std::size_t at = dictionary.find(plain); at != std::string::npos;
             at = dictionary.find(plain, at + escaped.size()))
            dictionary.replace(at, plain.size(), escaped);
    }
    return dictionary;
}

} // namespace

std::vector<std::uint8_t> crossReferenceStreamBomb(std::uint64_t inflated, BombEncoding encoding,
                                                   NameSpelling spelling) {
    Writer pdf;
    const std::uint64_t at = pdf.out.size();
    Bytes entries;
    entry(entries, 0, 0, 65535);
    entry(entries, 1, pdf.offsets[1], 0);
    entry(entries, 1, pdf.offsets[2], 0);
    entry(entries, 1, at, 0);
    const auto [filter, data] = encoded(entries, inflated, encoding);
    pdf.stream(spelt("/Type /XRef /Size 4 /W [1 4 2] /Root 1 0 R /Filter " + filter, spelling),
               data);
    pdf.startxref(at);
    return pdf.out;
}

std::vector<std::uint8_t> objectStreamBomb(std::uint64_t inflated, BombEncoding encoding,
                                           NameSpelling spelling) {
    Writer pdf;
    const std::string content = "5 0 << /Kind /Compressed >>";
    const auto [filter, data] = encoded(Bytes(content.begin(), content.end()), inflated, encoding);
    pdf.stream(spelt("/Type /ObjStm /N 1 /First 4 /Filter " + filter, spelling), data);
    const std::uint64_t at = pdf.out.size();
    Bytes entries;
    entry(entries, 0, 0, 65535);
    for (std::size_t object = 1; object < pdf.offsets.size(); ++object)
        entry(entries, 1, pdf.offsets[object], 0);
    entry(entries, 1, at, 0);
    entry(entries, 2, 3, 0); // object 5: the first in object stream 3
    pdf.stream("/Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R", entries);
    pdf.startxref(at);
    return pdf.out;
}

std::vector<std::uint8_t> manyObjectsPdf(std::size_t objects) {
    Writer pdf;
    for (std::size_t i = 0; i < objects; ++i)
        pdf.object("<< /A " + std::to_string(i) + " /B [1 2 3] >>");
    pdf.table();
    return pdf.out;
}

std::vector<std::uint8_t> isdocPdf(std::string_view xml, IsdocForm form, std::size_t padding) {
    const std::string names = "/Names << /EmbeddedFiles 6 0 R >> ";
    Writer pdf(names);
    // Bytes that no filter claims and that name nothing: a scanned page's picture stands in.
    Bytes picture(padding);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (auto& byte : picture) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>('a' + state % 26);
    }
    pdf.stream("/Type /XObject /Subtype /Image /Width 1 /Height 1", picture); // 3
    const Bytes document = deflateAll(Bytes(xml.begin(), xml.end()));
    const std::string tree = "<< /Names [(invoice.isdoc) 7 0 R] >>";
    const std::string spec = "<< /Type /Filespec /F (invoice.isdoc) /UF (invoice.isdoc) "
                             "/AFRelationship /Alternative /EF << /F 4 0 R >> >>";
    if (form == IsdocForm::Plain) {
        pdf.stream("/Type /EmbeddedFile /Subtype /text#2Fxml /Filter /FlateDecode", document); // 4
        pdf.object("<< /Kind /Unused >>");                                                     // 5
        pdf.object(tree);                                                                      // 6
        pdf.object(spec);                                                                      // 7
        pdf.table();
        return pdf.out;
    }
    pdf.stream("/Filter /FlateDecode", document); // 4, without its /Type
    const std::string first = "6 0 7 " + std::to_string(tree.size() + 1) + " ";
    const std::string objects = first + tree + " " + spec;
    pdf.stream("/Type /ObjStm /N 2 /First " + std::to_string(first.size()) +
                   " /Filter /FlateDecode",
               deflateAll(Bytes(objects.begin(), objects.end()))); // 5
    const std::uint64_t at = pdf.out.size();
    Bytes entries;
    entry(entries, 0, 0, 65535);
    for (std::size_t object = 1; object < pdf.offsets.size(); ++object)
        entry(entries, 1, pdf.offsets[object], 0);
    entry(entries, 2, 5, 0); // 6 and 7 in object stream 5
    entry(entries, 2, 5, 1);
    entry(entries, 1, at, 0); // 8, the cross-reference stream
    pdf.stream("/Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R", entries);
    pdf.startxref(at);
    return pdf.out;
}

} // namespace quillora::testing
