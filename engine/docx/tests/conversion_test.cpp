// A document cleaned for conversion on small inline packages: which relationships go, how SVG
// pictures lose their links wherever they hide, what is refused, and that the rest keeps its
// bytes; the filled template's relationships; and the real LibreOffice printing a cleaned document.
#include "quillora/common/base64.h"
#include "quillora/docx/conversion.h"
#include "quillora/docx/invoice_docx.h"
#include "quillora/testing/support.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <zlib.h>

#include <set>
#include <sstream>

using namespace quillora::docx;
using namespace quillora::docx::testing;
using nlohmann::json;
namespace support = quillora::testing;

namespace {

const std::string kRelsHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
const std::string kStyles =
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
const std::string kTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                         const std::string& mode = "") {
    return R"(<Relationship Id=")" + id + R"(" Type=")" + kTypes + type + R"(" Target=")" + target +
           "\"" + (mode.empty() ? "" : R"( TargetMode=")" + mode + "\"") + "/>";
}

std::string rels(const std::string& relationships) {
    return kRelsHead + kStyles + relationships + "</Relationships>";
}

// A picture drawn from relationship `id`, embedded or linked.
std::string picture(const std::string& id, const std::string& how = "r:embed") {
    return R"(<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
           R"(<wp:extent cx="952500" cy="952500"/><wp:docPr id="1" name="p"/>)"
           R"(<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
           R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
           R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
           R"(<pic:nvPicPr><pic:cNvPr id="0" name="p"/><pic:cNvPicPr/></pic:nvPicPr>)"
           R"(<pic:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )" +
           how + "=\"" + id +
           R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
           R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm>)"
           R"(<a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic>)"
           R"(</wp:inline></w:drawing></w:r></w:p>)";
}

std::string hyperlink(const std::string& id) {
    return R"(<w:p><w:hyperlink xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id=")" +
           id + R"("><w:r><w:t>quillora.app</w:t></w:r></w:hyperlink></w:p>)";
}

std::string svg(const std::string& inner, const std::string& prolog = "") {
    return prolog +
           R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100">)" +
           inner + "</svg>";
}

std::string base64(const std::string& text) {
    return quillora::encodeBase64(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string gzip(const std::string& text) {
    const auto out = quillora::testing::deflated(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 31);
    return {out.begin(), out.end()};
}

// A PNG of one colour, so that pdfimages can tell pictures apart by their size.
std::string png(unsigned width, unsigned height) {
    const auto out = quillora::testing::solidPng(width, height, {0x60, 0x60, 0x60});
    return {out.begin(), out.end()};
}

// The text of an SVG together with that of every SVG nested in it as a base64 data: URL.
std::string withNested(const std::string& text, int depth = 0) {
    std::string all = text;
    const std::string marker = "data:image/svg+xml;base64,";
    for (auto at = text.find(marker); at != std::string::npos && depth < 20;
         at = text.find(marker, at + 1)) {
        const auto begin = at + marker.size();
        const auto end = text.find_first_of("\"'", begin);
        const auto bytes = quillora::decodeBase64(text.substr(begin, end - begin));
        if (bytes)
            all += "\n" + withNested(std::string(bytes->begin(), bytes->end()), depth + 1);
    }
    return all;
}

// The sizes of the pictures a PDF draws ("37x23"), as pdfimages lists them.
std::multiset<std::string> pictureSizes(const Bytes& pdf) {
    std::multiset<std::string> sizes;
    std::istringstream lines(support::pdfTool("pdfimages", pdf, {"-list"}));
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string page, number, type, width, height;
        fields >> page >> number >> type >> width >> height;
        sizes.insert(width + "x" + height);
    }
    return sizes;
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The text of every entry of a package and of every package inside it, however deep.
std::string allText(const std::string& package) {
    std::string all;
    for (const ZipEntry& e : unzip(Bytes(package.begin(), package.end()))) {
        all += e.data + "\n";
        if (e.data.starts_with("PK\x03\x04"))
            all += allText(e.data);
    }
    return all;
}

const std::string kAltChunk =
    R"(<w:altChunk xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId9"/>)";
const std::string kAltChunkRels = rels(relationship("rId9", "aFChunk", "afchunk.docx"));

// A document with an altChunk whose document is `chunk`.
Bytes withAltChunk(const std::string& body, const std::string& chunk,
                   std::vector<std::pair<std::string, std::string>> extra = {}) {
    extra.insert(extra.end(),
                 {{"word/_rels/document.xml.rels", kAltChunkRels}, {"word/afchunk.docx", chunk}});
    return wordTemplate(body + kAltChunk, extra);
}

// The package that held the workers for minutes: `count` parts whose names differ only in letter
// case ("word/abcdefghij", "word/Abcdefghij", ...), each with a relationships part holding one web
// hyperlink, after the entries of a minimal document. Each part holds a hyperlink and `repeats`
// times a paragraph of `letters` random letters; it is deflated once and written for every part,
// so that a large package is made quickly.
Bytes caseVariantParts(std::size_t count, std::size_t letters, std::size_t repeats) {
    std::string paragraph(letters, ' ');
    std::uint32_t seed = 1;
    for (char& c : paragraph) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    paragraph = "<w:p><w:r><w:t>" + paragraph + "</w:t></w:r></w:p>";
    std::string body;
    for (std::size_t i = 0; i < repeats; ++i)
        body += paragraph;
    const HandEntry part = handEntry(
        "",
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
            hyperlink("rId5") + body + "</w:body></w:document>",
        true);
    const HandEntry partRels = handEntry(
        "", rels(relationship("rId5", "hyperlink", "https://quillora.app/", "External")), true);
    std::vector<HandEntry> entries = handEntries(wordTemplate(""));
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "abcdefghij";
        for (std::size_t bit = 0; bit < name.size(); ++bit) {
            if (i >> bit & 1)
                name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
        }
        entries.push_back(part);
        entries.back().name = "word/" + name;
        entries.push_back(partRels);
        entries.back().name = "word/_rels/" + name + ".rels";
    }
    return handZip(entries);
}

TEST(DocxConversion, OnlyRelationshipsThatStayInsideOrOnlyLinkRemain) {
    struct Case {
        std::string name, relationship, body;
        bool kept;
    };
    const Case cases[] = {
        {"file: picture", relationship("rId5", "image", "file:///home/u/scan.png", "External"),
         picture("rId5", "r:link"), false},
        {"http: picture", relationship("rId5", "image", "http://example.com/p.png", "External"),
         picture("rId5", "r:link"), false},
        {"any TargetMode but Internal is external",
         relationship("rId5", "image", "file:///home/u/scan.png", "external"),
         picture("rId5", "r:link"), false},
        {"TargetMode written as a character reference",
         relationship("rId5", "image", "file:///home/u/scan.png", "&#69;xternal"),
         picture("rId5", "r:link"), false},
        {"attached template",
         relationship("rId5", "attachedTemplate", "file:///C:/N.dotm", "External"), "", false},
        // A web address that no element names is no hyperlink either: Word fetches the template.
        {"attached template on the web",
         relationship("rId5", "attachedTemplate", "https://example.com/N.dotm", "External"), "",
         false},
        {"internal picture", relationship("rId5", "image", "media/a.png"), picture("rId5"), true},
        {"internal picture, TargetMode Internal",
         relationship("rId5", "image", "media/a.png", "Internal"), picture("rId5"), true},
        {"web hyperlink", relationship("rId5", "hyperlink", "http://quillora.app/", "External"),
         hyperlink("rId5"), true},
        {"mail hyperlink", relationship("rId5", "hyperlink", "MAILTO:a@quillora.app", "External"),
         hyperlink("rId5"), true},
        {"hyperlink to a file", relationship("rId5", "hyperlink", "file:///home/u/", "External"),
         hyperlink("rId5"), false},
        {"web hyperlink that a picture links: LibreOffice fetches it",
         relationship("rId5", "hyperlink", "https://example.com/p.png", "External"),
         hyperlink("rId5") + picture("rId5", "r:link"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = rels(c.relationship);
        const Bytes docx = wordTemplate(
            c.body, {{"word/_rels/document.xml.rels", before}, {"word/media/a.png", png(2, 2)}});
        auto cleaned = prepareForConversion(docx);
        ASSERT_TRUE(cleaned) << cleaned.error().message;
        // Every entry keeps its bytes, the relationships but for the removed element.
        const auto in = unzip(docx);
        const auto out = unzip(cleaned.value());
        ASSERT_EQ(in.size(), out.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(out[i].name, in[i].name);
            EXPECT_TRUE(out[i].stored);
            if (in[i].name != "word/_rels/document.xml.rels") {
                EXPECT_EQ(out[i].data, in[i].data) << in[i].name;
            }
        }
        EXPECT_EQ(entry(cleaned.value(), "word/_rels/document.xml.rels"),
                  c.kept ? before : rels(""));
    }
}

// Relationships belong to their part in whatever case either is named: a picture in
// "word/Header1.xml" that names the web address of "word/_rels/header1.xml.rels" fetches it.
// The relationships part is found by its ".rels" in any case too ("header1.xml.RELS").
TEST(DocxConversion, RelationshipsBelongToTheirPartInAnyCase) {
    for (const std::string relsName :
         {"word/_rels/header1.xml.rels", "word/_rels/header1.xml.RELS"}) {
        SCOPED_TRACE(relsName);
        const Bytes docx = wordTemplate(
            "",
            {{"word/Header1.xml",
              R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
                  hyperlink("rId5") + picture("rId5", "r:link") + "</w:hdr>"},
             {relsName,
              rels(relationship("rId5", "hyperlink", "https://example.com/p.png", "External"))}});
        auto cleaned = prepareForConversion(docx);
        ASSERT_TRUE(cleaned) << cleaned.error().message;
        EXPECT_EQ(entry(cleaned.value(), relsName), rels(""));
    }
}

TEST(DocxConversion, SvgPicturesLoseEveryLinkWhereverTheyHide) {
    const std::string dataPng = "data:image/png;base64," + base64(png(1, 1));
    const std::string fileImage = R"(<image width="9" height="9" href="file:///home/u/scan.png"/>)";
    struct Case {
        std::string name, part, content;
        std::vector<std::string> gone, kept;
    };
    const Case cases[] = {
        {"links of every kind",
         "word/media/x.svg",
         svg(fileImage +
                 R"(<image xlink:href="file:///home/u/b.png"/><use xlink:href="other.svg#a"/>)"
                 R"(<filter id="f"><feImage href="http://example.com/f.png"/></filter>)"
                 R"(<a href="https://example.com/"><rect id="a" width="1" height="1"/></a>)"
                 R"(<script xl:href="s.js" xmlns:xl="http://www.w3.org/1999/xlink"/>)",
             R"(<?xml version="1.0" encoding="UTF-8"?>)"
             R"(<?xml-stylesheet href="http://example.com/s.css" type="text/css"?>)"
             R"(<!DOCTYPE svg [<!ENTITY e SYSTEM "file:///etc/hostname">]>)"),
         {"file:", "other.svg", "example.com", "s.js", "xml-stylesheet", "DOCTYPE", "ENTITY"},
         {R"(<?xml version="1.0" encoding="UTF-8"?>)", "<image", "<use", "<feImage", "<a>",
          R"(<rect id="a" width="1" height="1"/>)"}},
        {"references to itself and data: pictures stay",
         "word/media/x.svg",
         svg(R"(<use href="#a"/><use xlink:href=" #a "/><image href=")" + dataPng +
             R"~("/><rect style="fill:url(#g)" fill="url('#g')"/>)~"),
         {},
         {R"(<use href="#a"/>)", R"(xlink:href=" #a ")", dataPng, "fill:url(#g)",
          R"~(fill="url('#g')")~"}},
        {"style sheets",
         "word/media/x.svg",
         svg(R"(<style>@import url(http://example.com/a.css); rect { fill: url(file:///x.svg#g); )"
             R"(stroke: red } circle { fill: u\72l(file:///e.svg#g); stroke: blue } )"
             R"(@font-face { src: url("file:///f.ttf") })</style>)"
             R"(<rect style="fill:url(http://example.com/p.svg#g);stroke:green" />)"
             R"~(<circle fill="url(file:///p.svg#g)" stroke="black"/>)~"),
         {"@import", "example.com", "file:", "\\72"},
         {"stroke: red", "stroke: blue", "stroke:green", R"(<circle stroke="black"/>)"}},
        {"an SVG in a part named .png", "word/media/y.png", svg(fileImage), {"file:"}, {"<image"}},
        {"a gzip-compressed SVG", "word/media/y.png", gzip(svg(fileImage)), {"file:"}, {"<image"}},
        {"an SVG inside a data: URL",
         "word/media/x.svg",
         svg(R"(<image href="data:image/svg+xml;base64,)" + base64(svg(fileImage)) + R"("/>)"),
         {"file:"},
         {"<image", "data:image/svg+xml;base64,"}},
        {"an SVG inside a data: URL that calls it a PNG",
         "word/media/x.svg",
         svg(R"(<image href="data:image/png;base64,)" + base64(gzip(svg(fileImage))) + R"("/>)"),
         {"file:"},
         {"<image", "data:image/svg+xml;base64,"}},
        {"an SVG in a percent-encoded data: URL",
         "word/media/x.svg",
         svg(R"(<image href="data:,%3Csvg%3E%3Cimage href='file:///home/u/scan.png'/%3E%3C/svg%3E"/>)"),
         {"file:"},
         {"<image"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes docx = wordTemplate("", {{c.part, c.content}});
        auto cleaned = prepareForConversion(docx);
        ASSERT_TRUE(cleaned) << cleaned.error().message;
        const std::string part = entry(cleaned.value(), c.part);
        const std::string all = withNested(part);
        for (const std::string& gone : c.gone)
            EXPECT_EQ(all.find(gone), std::string::npos) << gone << " in\n" << all;
        for (const std::string& kept : c.kept)
            EXPECT_NE(part.find(kept), std::string::npos) << kept << " not in\n" << part;
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(part.c_str())) << part;
        if (c.gone.empty()) {
            EXPECT_EQ(part, c.content);
        }
    }
}

TEST(DocxConversion, SvgNestedBeyondTheLimitIsRemoved) {
    std::string nested = svg(R"(<image href="file:///home/u/scan.png"/>)");
    for (int i = 0; i < 12; ++i)
        nested = svg(R"(<image href="data:image/svg+xml;base64,)" + base64(nested) + R"("/>)");
    auto cleaned = prepareForConversion(wordTemplate("", {{"word/media/x.svg", nested}}));
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    const std::string all = withNested(entry(cleaned.value(), "word/media/x.svg"));
    EXPECT_EQ(all.find("file:"), std::string::npos);
    // The picture and the 8 SVGs nested in it stay; the one below them goes with all it holds.
    std::size_t svgs = 0;
    for (auto at = all.find("<svg "); at != std::string::npos; at = all.find("<svg ", at + 1))
        ++svgs;
    EXPECT_EQ(svgs, 9u);
}

// A package inside the document is read with it (LibreOffice takes an altChunk's document into
// the text, and an embedded workbook into an object), with what its relationships and pictures
// link: each is cleaned by the same rule, to the deepest package that may nest, and stored back;
// one with nothing to clean keeps its bytes.
TEST(DocxConversion, PackagesInsideTheDocumentAreCleanedAlike) {
    const std::string fileLink =
        relationship("rId5", "image", "file:///home/u/scan.png", "External");
    const std::string webLink =
        relationship("rId6", "image", "http://example.com/beacon.png", "External");
    const std::string chunkText = "<w:p><w:r><w:t>from the chunk</w:t></w:r></w:p>";
    const auto chunk = [&](const std::vector<std::pair<std::string, std::string>>& parts) {
        return text(wordTemplate(chunkText + picture("rId5", "r:link"), parts));
    };
    const std::string linking = chunk({{"word/_rels/document.xml.rels", rels(fileLink + webLink)}});
    const std::string workbook = text(
        zip({{"xl/workbook.xml", "<workbook/>"},
             {"xl/_rels/workbook.xml.rels",
              rels(relationship("rId3", "externalLink", "file:///C:/secret.xlsx", "External"))}}));
    std::string fourDeep = linking;
    for (int level = 1; level < 4; ++level)
        fourDeep = text(withAltChunk("", fourDeep));
    struct Case {
        std::string name;
        Bytes docx;
    };
    const Case cases[] = {
        {"an altChunk's document", withAltChunk("", linking)},
        {"a workbook inside an altChunk's document",
         withAltChunk("", chunk({{"word/embeddings/sheet.xlsx", workbook}}))},
        {"an SVG inside an altChunk's document",
         withAltChunk(
             "", chunk({{"word/media/x.svg", svg(R"(<image href="file:///home/u/scan.png"/>)")}}))},
        {"a package of any name", wordTemplate("", {{"word/embeddings/oleObject1.bin", linking}})},
        {"four packages deep", withAltChunk("", fourDeep)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cleaned = prepareForConversion(c.docx);
        ASSERT_TRUE(cleaned) << cleaned.error().message;
        const std::string all = allText(text(cleaned.value()));
        EXPECT_EQ(all.find("file:"), std::string::npos) << all;
        EXPECT_EQ(all.find("example.com"), std::string::npos);
        EXPECT_NE(all.find("from the chunk"), std::string::npos);
    }

    const std::string plain = chunk({});
    auto cleaned = prepareForConversion(withAltChunk("", plain));
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    EXPECT_EQ(entry(cleaned.value(), "word/afchunk.docx"), plain);
}

// Each refusal is asserted by its message and `where`: the macro rules share one message, and
// `where` names the part that gave the macros away (the VBA part by its name, the content types
// by a type, the relationships by a VBA relationship), so each row shows that its own rule held.
TEST(DocxConversion, RefusedPackagesSayWhy) {
    const std::string macros = "The document contains macros, which are not converted";
    const std::string docmTypes =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/></Types>)";
    const std::string renamedVbaTypes =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/code.bin" ContentType="application/vnd.ms-office.vbaProject"/></Types>)";
    FillLimits small;
    small.maxEntryBytes = 1 << 20;
    small.maxPackageBytes = 2 << 20;
    Bytes fiveDeep = wordTemplate("");
    for (int level = 0; level < 5; ++level)
        fiveDeep = withAltChunk("", text(fiveDeep));
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message, where;
        FillLimits limits = {};
    };
    const Case cases[] = {
        {"not a ZIP", Bytes{'<', 'h', 't', 'm', 'l', '>'},
         "The document cannot be read as a ZIP file: Not a zip archive", ""},
        {"VBA project", wordTemplate("", {{"word/vbaProject.bin", "x"}}), macros,
         "word/vbaProject.bin"},
        {"VBA project in another folder and case", wordTemplate("", {{"x/VBAPROJECT.BIN", "x"}}),
         macros, "x/VBAPROJECT.BIN"},
        {"VBA data", wordTemplate("", {{"word/vbaData.xml", "<a/>"}}), macros, "word/vbaData.xml"},
        {"macro-enabled content type", wordTemplate("", {{"[Content_Types].xml", docmTypes}}),
         macros, "[Content_Types].xml"},
        // Named so that only its content type gives it away.
        {"VBA project declared under another name",
         wordTemplate("", {{"[Content_Types].xml", renamedVbaTypes}, {"word/code.bin", "x"}}),
         macros, "[Content_Types].xml"},
        {"VBA project relationship",
         wordTemplate(
             "",
             {{"word/_rels/document.xml.rels",
               rels(
                   R"(<Relationship Id="rId9" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="code.bin"/>)")}}),
         macros, "word/_rels/document.xml.rels"},
        {"an OpenDocument text",
         zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
              {"content.xml", "<office:document-content/>"}}),
         "The document is no Word document: it has no [Content_Types].xml", ""},
        {"no main document",
         zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:document/>"}}),
         "The document has no main document part (such as word/document.xml)", ""},
        {"relationships that are not XML",
         wordTemplate("", {{"word/_rels/document.xml.rels", kRelsHead + kStyles}}),
         "The document's part \"word/_rels/document.xml.rels\" is not well-formed XML", ""},
        {"relationships with a document type declaration",
         wordTemplate("", {{"word/_rels/document.xml.rels",
                            "<!DOCTYPE r [<!ENTITY e \"External\">]>" + rels("")}}),
         "The document's part \"word/_rels/document.xml.rels\" is not well-formed XML", ""},
        {"an SVG that is not XML", wordTemplate("", {{"word/media/x.svg", "<svg><image>"}}),
         "The document's part \"word/media/x.svg\" is an SVG picture that is not well-formed XML",
         ""},
        {"a picture that holds an svg tag but is not XML",
         wordTemplate("", {{"word/media/x.png", "\x89PNG<svg:svg <image href=file:///x>"}}),
         "The document's part \"word/media/x.png\" is an SVG picture that is not well-formed XML",
         ""},
        {"a damaged compressed SVG",
         wordTemplate("", {{"word/media/x.svgz", gzip(svg("<rect/>")).substr(0, 20)}}),
         "The document's part \"word/media/x.svgz\" is compressed and damaged", ""},
        {"an entry that inflates too far",
         wordTemplate("", {{"word/media/big.bin", std::string(3 << 20, '0')}}),
         "The document's ZIP entry \"word/media/big.bin\" is too large", "word/media/big.bin",
         small},
        {"a package inside that is no ZIP",
         wordTemplate("", {{"word/afchunk.docx", std::string("PK\x03\x04 and no more", 15)}}),
         "The document's part \"word/afchunk.docx\" cannot be read as a ZIP file: Not a zip "
         "archive",
         "word/afchunk.docx"},
        {"macros in a package inside",
         withAltChunk("", text(wordTemplate("", {{"word/vbaProject.bin", "x"}}))), macros,
         "word/afchunk.docx/word/vbaProject.bin"},
        {"packages nested five deep", fiveDeep,
         "The document's part "
         "\"word/afchunk.docx/word/afchunk.docx/word/afchunk.docx/word/afchunk.docx/"
         "word/afchunk.docx\" nests packages more than 4 deep",
         "word/afchunk.docx/word/afchunk.docx/word/afchunk.docx/word/afchunk.docx/"
         "word/afchunk.docx"},
        {"a compressed SVG that inflates too far",
         wordTemplate("", {{"word/media/x.svgz", gzip(svg(std::string(3 << 20, ' ')))}}),
         "The document's part \"word/media/x.svgz\" is compressed and inflates beyond the limits",
         "", small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cleaned = prepareForConversion(c.bytes, c.limits);
        ASSERT_FALSE(cleaned);
        EXPECT_EQ(cleaned.error().message, c.message);
        EXPECT_EQ(cleaned.error().where, c.where);
    }
}

// A package's part names ignore case, so a part whose name differs from another's only in case is
// taken for both: the relationships of each such part had every one of them read, 256 parts making
// 65536 readings, and a 1.5 MB document held a worker for seconds, larger ones for minutes. Such a
// package is refused as its entries are read, before the parts are, whether cleaned or filled and
// at every level of nesting.
TEST(DocxConversion, PartNamesThatDifferOnlyInCaseAreRefused) {
    const Bytes many = caseVariantParts(256, 16, 1);
    const Bytes large = caseVariantParts(256, 4096, 90); // inflates to 94 MB
    ASSERT_GT(large.size(), 1500000u);
    const std::string entries =
        "ZIP entries \"word/abcdefghij\" and \"word/Abcdefghij\" differ only in letter case";
    struct Case {
        std::string name;
        Bytes bytes;
        bool fill;
        std::string message, where;
    };
    const Case cases[] = {
        {"256 parts, cleaned", many, false, "The document's " + entries, "word/Abcdefghij"},
        {"1.5 MB, cleaned", large, false, "The document's " + entries, "word/Abcdefghij"},
        {"256 parts, filled", many, true, "Failed to generate DOCX file: The template's " + entries,
         "word/Abcdefghij"},
        {"1.5 MB, filled", large, true, "Failed to generate DOCX file: The template's " + entries,
         "word/Abcdefghij"},
        {"inside an altChunk's document", withAltChunk("", text(caseVariantParts(2, 16, 1))), false,
         "The document's part \"word/afchunk.docx\"'s " + entries,
         "word/afchunk.docx/word/Abcdefghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out =
            c.fill ? generateDocx(c.bytes, quillora::parseInvoiceRecord(json::object()),
                                  quillora::parseCompanyRecord(json::object()), std::nullopt)
                   : prepareForConversion(c.bytes);
        EXPECT_FALSE(out);
        if (out)
            continue;
        EXPECT_EQ(out.error().message, c.message);
        EXPECT_EQ(out.error().where, c.where);
    }
}

// The local headers of `entries` with their data, back to back, and where each begins.
struct Locals {
    std::string bytes;
    std::vector<std::uint64_t> offsets;
};

Locals localsOf(const std::vector<HandEntry>& entries) {
    Locals out;
    for (const HandEntry& e : entries) {
        out.offsets.push_back(out.bytes.size());
        out.bytes += localHeader(e) + e.bytes;
    }
    return out;
}

// A central directory of `entries`, the first at `offsets[0]` and so on.
std::string directoryOf(const std::vector<HandEntry>& entries,
                        const std::vector<std::uint64_t>& offsets) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += centralHeader(entries[i], offsets[i]);
    return out;
}

// Readers find a ZIP's entries in their own ways: libzip tries the end records near the end and
// takes the directory that suits its entries best, LibreOffice takes the last record and the
// directory just before it, and a repair walks the local headers. A package inside the document
// whose directories told libzip of clean relationships and LibreOffice of ones linking a file kept
// its bytes through the cleaning, and the file was printed. A ZIP is read only when every way gives
// the same entries, the document's as well as the template's and those of the packages inside.
TEST(DocxConversion, ZipsThatReadTwoWaysAreRefused) {
    const std::vector<HandEntry> parts = handEntries(wordTemplate(""));
    const std::size_t n = parts.size();
    const Locals locals = localsOf(parts);
    const std::string dir = directoryOf(parts, locals.offsets);
    const std::string end = endRecord(n, dir.size(), locals.bytes.size());
    const auto indexOf = [&](const std::string& name) {
        return static_cast<std::size_t>(
            std::find_if(parts.begin(), parts.end(),
                         [&](const HandEntry& e) { return e.name == name; }) -
            parts.begin());
    };

    std::string descriptors, descriptorsDir;
    for (HandEntry e : parts) {
        e.flags = 8;
        std::string header = localHeader(e);
        header.replace(14, 12, std::string(12, '\0')); // CRC and sizes follow the data
        descriptorsDir += centralHeader(e, descriptors.size());
        descriptors += header + e.bytes + le32(e.crc) + le32(e.bytes.size()) + le32(e.size);
    }
    descriptors += descriptorsDir + endRecord(n, descriptorsDir.size(), descriptors.size());

    const std::uint64_t zip64At = locals.bytes.size() + dir.size();
    const std::string zip64 = locals.bytes + dir + "PK\x06\x06" + le64(44) + le16(45) + le16(45) +
                              le32(0) + le32(0) + le64(n) + le64(n) + le64(dir.size()) +
                              le64(locals.bytes.size()) + "PK\x06\x07" + le32(0) + le64(zip64At) +
                              le32(1) + endRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);

    // Local headers whose sizes stand in Zip64 extra fields, by another writer.
    support::TempDir folder;
    const Bytes sound = handZip(parts);
    support::runToolChecked({QUILLORA_PYTHON3, "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], "
                             "'w', zipfile.ZIP_DEFLATED) as b:\n"
                             "    for e in a.infolist():\n"
                             "        with b.open(e.filename, 'w', force_zip64=True) as f:\n"
                             "            f.write(a.read(e))\n",
                             folder.write("in.zip", sound).string(),
                             (folder.path() / "out.zip").string()});
    const std::string pythonZip64 = text(support::readFile(folder.path() / "out.zip"));

    // The directory again without its last entry, with its end record, in the first's comment.
    const std::vector<HandEntry> fewer(parts.begin(), parts.end() - 1);
    const std::string fewerDir = directoryOf(fewer, locals.offsets);
    const std::string twoDirectories =
        locals.bytes + dir +
        endRecord(n, dir.size(), locals.bytes.size(),
                  fewerDir + endRecord(n - 1, fewerDir.size(), zip64At + 22));

    std::string renamed = locals.bytes + dir + end;
    renamed.replace(locals.offsets[indexOf("word/styles.xml")] + 30, 15, "word/stylez.xml");
    std::string otherCrc = locals.bytes + dir + end;
    otherCrc[locals.offsets[indexOf("word/document.xml")] + 14] ^= 1;

    const std::string hidden = localHeader(handEntry("word/hidden.xml", "<a/>")) + "<a/>";
    HandEntry twice = parts[indexOf("word/styles.xml")];
    twice.name = "word/stylez.xml";
    const std::string twiceDir =
        dir + centralHeader(twice, locals.offsets[indexOf("word/styles.xml")]);
    std::vector<std::uint64_t> shifted = locals.offsets;
    for (std::uint64_t& offset : shifted)
        offset += 16;
    const std::string shiftedDir = directoryOf(parts, shifted);

    // An Info-ZIP Unicode path field, which libzip reads for the name when its CRC-32 is that of
    // the stored name.
    std::vector<HandEntry> withMedia = parts;
    withMedia.push_back(handEntry("word/media/a.bin", "x"));
    const Locals mediaLocals = localsOf(withMedia);
    std::string mediaDir = directoryOf(parts, mediaLocals.offsets);
    {
        const std::string field =
            "\x01" + le32(crc32(0, reinterpret_cast<const Bytef*>("word/media/a.bin"), 16)) +
            "word/media/b.bin";
        std::string header = centralHeader(withMedia.back(), mediaLocals.offsets.back());
        header.replace(30, 2, le16(field.size() + 4));
        mediaDir += header + "up" + le16(field.size()) + field;
    }
    const std::string renamedByField =
        mediaLocals.bytes + mediaDir + endRecord(n + 1, mediaDir.size(), mediaLocals.bytes.size());

    // An altChunk's document whose last directory, the one LibreOffice reads, lists relationships
    // that link a file, and one before it the clean relationships: libzip takes that one, as its
    // entries span more of the file, and the cleaning left the package as it was.
    const std::vector<HandEntry> chunkParts = handEntries(wordTemplate(picture("rId5", "r:link")));
    std::vector<HandEntry> chunkEntries = chunkParts;
    chunkEntries.insert(
        chunkEntries.begin() + 1,
        handEntry("word/_rels/document.xml.rels",
                  rels(relationship("rId5", "image", "file:///home/u/scan.png", "External"))));
    const Locals chunkLocals = localsOf(chunkEntries);
    std::vector<HandEntry> clean = chunkEntries, linking = chunkEntries;
    std::vector<std::uint64_t> cleanOffsets = chunkLocals.offsets,
                               linkingOffsets = chunkLocals.offsets;
    clean.erase(clean.begin() + 1);
    cleanOffsets.erase(cleanOffsets.begin() + 1);
    linking.pop_back();
    linkingOffsets.pop_back();
    const std::string cleanDir = directoryOf(clean, cleanOffsets);
    const std::string linkingDir = directoryOf(linking, linkingOffsets);
    const std::string chunk = chunkLocals.bytes + cleanDir +
                              endRecord(clean.size(), cleanDir.size(), chunkLocals.bytes.size()) +
                              linkingDir +
                              endRecord(linking.size(), linkingDir.size(),
                                        chunkLocals.bytes.size() + cleanDir.size() + 22);

    const std::string both = "The document cannot be read as a ZIP file: ";
    const std::string twoDirs = std::string("it has more than one central directory");
    const std::string disagree = "its local file headers and central directory disagree";
    struct Case {
        std::string name, bytes;
        std::string message, where; // no message: the document is cleaned
        bool fill = false;
    };
    const Case cases[] = {
        {"sound", text(sound), "", ""},
        {"data descriptors without their signature", descriptors, "", ""},
        {"Zip64 end records", zip64, "", ""},
        {"Zip64 sizes in the local headers, by Python's zipfile", pythonZip64, "", ""},
        {"a second directory and end record in the comment", twoDirectories, both + twoDirs, ""},
        {"a second directory, filled", twoDirectories,
         "Failed to generate DOCX file: The template cannot be read as a ZIP file: " + twoDirs, "",
         true},
        {"an end record signature in the comment",
         locals.bytes + dir +
             endRecord(n, dir.size(), locals.bytes.size(), "PK\x05\x06" + std::string(18, 'x')),
         both + twoDirs, ""},
        {"a directory that ends before its end record", locals.bytes + dir + "gap." + end,
         both + twoDirs, ""},
        {"a local header that names another part", renamed, both + disagree, "word/styles.xml"},
        {"a local header with another CRC", otherCrc, both + disagree, "word/document.xml"},
        {"an entry that the directory does not list",
         locals.bytes + hidden + dir +
             endRecord(n, dir.size(), locals.bytes.size() + hidden.size()),
         both + disagree, parts.back().name},
        {"two directory entries for one local header",
         locals.bytes + twiceDir + endRecord(n + 1, twiceDir.size(), locals.bytes.size()),
         both + disagree, "word/styles.xml"},
        {"bytes before the first local header",
         std::string(16, 'x') + locals.bytes + shiftedDir +
             endRecord(n, shiftedDir.size(), 16 + locals.bytes.size()),
         both + disagree, "[Content_Types].xml"},
        {"a name that a Unicode path field changes", renamedByField,
         both + "it names an entry two ways", "word/media/a.bin"},
        {"an altChunk's document with a second directory that links a file",
         text(withAltChunk("", chunk)),
         "The document's part \"word/afchunk.docx\" cannot be read as a ZIP file: " + twoDirs,
         "word/afchunk.docx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes(c.bytes.begin(), c.bytes.end());
        const auto out =
            c.fill ? generateDocx(bytes, quillora::parseInvoiceRecord(json::object()),
                                  quillora::parseCompanyRecord(json::object()), std::nullopt)
                   : prepareForConversion(bytes);
        if (c.message.empty()) {
            EXPECT_TRUE(out) << out.error().message << ": " << out.error().cause;
            if (out) {
                EXPECT_EQ(unzip(out.value()).size(), n);
            }
            continue;
        }
        EXPECT_FALSE(out);
        if (out)
            continue;
        EXPECT_EQ(out.error().message, c.message) << out.error().cause;
        EXPECT_EQ(out.error().where, c.where);
        EXPECT_FALSE(out.error().cause.empty());
    }
}

TEST(DocxConversion, FilledDefaultTemplateKeepsEveryByte) {
    const std::string picture = png(3, 3);
    auto docx = generateDocx(defaultTemplate(), quillora::parseInvoiceRecord(json::object()),
                             quillora::parseCompanyRecord(json::object()),
                             Bytes(picture.begin(), picture.end()));
    ASSERT_TRUE(docx) << docx.error().message;
    auto cleaned = prepareForConversion(docx.value());
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    EXPECT_EQ(cleaned.value(), docx.value());
}

TEST(DocxConversion, FilledTemplateCarriesNoExternalRelationships) {
    const std::string linked = relationship("rId5", "image", "file:///home/u/scan.png", "External");
    const std::string link = relationship("rId6", "hyperlink", "https://quillora.app/", "External");
    const std::string settings =
        kRelsHead + relationship("rId1", "attachedTemplate", "file:///C:/N.dotm", "External") +
        "</Relationships>";
    const Bytes tmpl = wordTemplate("<w:p><w:r><w:t>{number}</w:t></w:r></w:p>" +
                                        picture("rId5", "r:link") + hyperlink("rId6"),
                                    {{"word/_rels/document.xml.rels", rels(linked + link)},
                                     {"word/_rels/settings.xml.rels", settings}});
    auto docx = generateDocx(tmpl, quillora::parseInvoiceRecord(json{{"invoice_number", "FA-1"}}),
                             quillora::parseCompanyRecord(json::object()), std::nullopt);
    ASSERT_TRUE(docx) << docx.error().message;
    EXPECT_EQ(entry(docx.value(), "word/_rels/document.xml.rels"), rels(link));
    EXPECT_EQ(entry(docx.value(), "word/_rels/settings.xml.rels"), kRelsHead + "</Relationships>");
    EXPECT_EQ(paragraphsText(entry(docx.value(), "word/document.xml")), "FA-1\nquillora.app");
}

// The template's packages inside it keep no relationship to anything outside either; the template
// fills as before. A package inside that cannot be read refuses the template.
TEST(DocxConversion, FilledTemplateCleansThePackagesInsideIt) {
    const std::string chunkRels =
        rels(relationship("rId5", "image", "file:///home/u/scan.png", "External") +
             relationship("rId6", "image", "http://example.com/beacon.png", "External"));
    const std::string chunk = text(
        wordTemplate(picture("rId5", "r:link"), {{"word/_rels/document.xml.rels", chunkRels}}));
    const auto fill = [](const Bytes& tmpl) {
        return generateDocx(tmpl, quillora::parseInvoiceRecord(json{{"invoice_number", "FA-1"}}),
                            quillora::parseCompanyRecord(json::object()), std::nullopt);
    };
    auto docx = fill(withAltChunk("<w:p><w:r><w:t>{number}</w:t></w:r></w:p>", chunk));
    ASSERT_TRUE(docx) << docx.error().message;
    EXPECT_EQ(paragraphsText(entry(docx.value(), "word/document.xml")), "FA-1");
    const std::string filledChunk = entry(docx.value(), "word/afchunk.docx");
    EXPECT_EQ(entry(Bytes(filledChunk.begin(), filledChunk.end()), "word/_rels/document.xml.rels"),
              rels(""));

    auto refused = fill(withAltChunk("", std::string("PK\x03\x04 and no more", 15)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Failed to generate DOCX file: The template's part "
                                       "\"word/afchunk.docx\" cannot be read as a ZIP file: Not "
                                       "a zip archive");
}

// The real LibreOffice on a document whose SVG (in a part named .png) draws a file and which links
// the same file as a picture: before cleaning the file is printed twice, after it only the
// document's own picture is.
TEST(DocxConversion, LibreOfficePrintsTheCleanedDocumentWithoutOutsideFiles) {
    support::TempDir dir;
    const auto scan = dir.write("scan.png", png(37, 23));
    const std::string url = "file://" + scan.string();
    const Bytes docx = wordTemplate(
        "<w:p><w:r><w:t>Invoice</w:t></w:r></w:p>" + picture("rId5") + picture("rId6") +
            picture("rId7", "r:link"),
        {{"word/_rels/document.xml.rels", rels(relationship("rId5", "image", "media/own.png") +
                                               relationship("rId6", "image", "media/drawing.png") +
                                               relationship("rId7", "image", url, "External"))},
         {"word/media/own.png", png(11, 13)},
         {"word/media/drawing.png",
          svg(R"(<image width="100" height="100" xlink:href=")" + url + R"("/>)")}});

    const auto pictures = [&](const Bytes& document) {
        const auto path = dir.write("doc.docx", document);
        const std::string profile = "file://" + (dir.path() / "profile").string();
        support::runToolChecked({"soffice", "-env:UserInstallation=" + profile, "--headless",
                                 "--convert-to", "pdf", "--outdir", dir.path().string(),
                                 path.string()});
        const auto pdf = support::readFile(dir.path() / "doc.pdf");
        EXPECT_NE(support::pdftotext(pdf).find("Invoice"), std::string::npos);
        return pictureSizes(pdf);
    };
    EXPECT_EQ(pictures(docx), (std::multiset<std::string>{"11x13", "37x23", "37x23"}));
    auto cleaned = prepareForConversion(docx);
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    EXPECT_EQ(pictures(cleaned.value()), (std::multiset<std::string>{"11x13"}));
}

// LibreOffice takes an altChunk's document into the text with the files its relationships link:
// before cleaning the linked file is printed, after it only the chunk's text is.
TEST(DocxConversion, LibreOfficePrintsAnAltChunkWithoutOutsideFiles) {
    support::TempDir dir;
    const auto scan = dir.write("scan.png", png(37, 23));
    const std::string chunk = text(wordTemplate(
        "<w:p><w:r><w:t>From the chunk</w:t></w:r></w:p>" + picture("rId7", "r:link"),
        {{"word/_rels/document.xml.rels",
          rels(relationship("rId7", "image", "file://" + scan.string(), "External"))}}));
    const Bytes docx = withAltChunk("<w:p><w:r><w:t>Invoice</w:t></w:r></w:p>", chunk);

    const auto print = [&](const Bytes& document) {
        const auto path = dir.write("doc.docx", document);
        const std::string profile = "file://" + (dir.path() / "profile").string();
        support::runToolChecked({"soffice", "-env:UserInstallation=" + profile, "--headless",
                                 "--convert-to", "pdf", "--outdir", dir.path().string(),
                                 path.string()});
        return support::readFile(dir.path() / "doc.pdf");
    };
    const auto before = print(docx);
    EXPECT_NE(support::pdftotext(before).find("From the chunk"), std::string::npos);
    EXPECT_EQ(pictureSizes(before), std::multiset<std::string>{"37x23"});
    auto cleaned = prepareForConversion(docx);
    ASSERT_TRUE(cleaned) << cleaned.error().message;
    const auto after = print(cleaned.value());
    EXPECT_NE(support::pdftotext(after).find("From the chunk"), std::string::npos);
    EXPECT_EQ(pictureSizes(after), std::multiset<std::string>{});
}

} // namespace
