// The template engine on small inline templates: what a tag becomes, what a section repeats,
// which faults are reported, and that everything outside the tags stays as it was.
#include "quillora/docx/invoice_docx.h"
#include "quillora/docx/template.h"
#include "quillora/testing/support.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace quillora::docx;
using namespace quillora::docx::testing;
using nlohmann::json;

namespace {

// Every run that para builds carries these bold properties, so a test can see whether a run the
// engine adds copies the properties of the run it came from.
const std::string kRunProps = R"(<w:rPr><w:b/></w:rPr>)";

// Builds one paragraph with a single run. The text goes in unescaped, so callers pass tags or text
// that is already XML, and a tag given here sits whole in one w:t.
std::string para(const std::string& text) {
    return "<w:p><w:r>" + kRunProps + "<w:t>" + text + "</w:t></w:r></w:p>";
}

// One cell per string, each holding a single paragraph. A section opened in one cell and closed in
// another therefore spans the row.
std::string row(const std::vector<std::string>& cells) {
    std::string r = "<w:tr>";
    for (const auto& c : cells)
        r += "<w:tc>" + para(c) + "</w:tc>";
    return r + "</w:tr>";
}

// Joins rows already built by row into one table element.
std::string table(const std::vector<std::string>& rows) {
    std::string t = "<w:tbl>";
    for (const auto& r : rows)
        t += r;
    return t + "</w:tbl>";
}

// The filled document's main part, or the failure's text.
std::string fill(const std::string& body, const json& data) {
    // A failure becomes text with an "ERROR " prefix, so one EXPECT_EQ compares good and bad
    // outcomes alike and prints a wrong outcome in full.
    const auto out = fillTemplate(wordTemplate(body), data);
    if (!out)
        return "ERROR " + out.error().message;
    // Only the main part is returned; the other entries of the filled package are not compared
    // through this helper.
    return entry(out.value(), "word/document.xml");
}

std::string fillText(const std::string& body, const json& data) {
    const std::string xml = fill(body, data);
    // An error string is passed on untouched; otherwise the part is reduced to its paragraphs'
    // text, the form most cases compare.
    return xml.starts_with("ERROR ") ? xml : paragraphsText(xml);
}

// "name" carries &, < and > to check escaping. The second element of "items" has its own "name",
// to check lookup from the element outward. "record" is an object used as a scope. "nothing",
// "zero" and "empty" are the falsy values that remove a section.
const json kData = {
    {"name", "Firma & syn <s.r.o.>"},
    {"count", 3},
    {"price", 2.5},
    {"empty", ""},
    {"nothing", nullptr},
    {"yes", true},
    {"zero", 0},
    {"lines", "first\nsecond"},
    {"tabbed", "a\tb"},
    {"carriage", "a\rb"},
    {"items", json::array({{{"d", "one"}}, {{"d", "two"}, {"name", "inner"}}})},
    {"none", json::array()},
    {"record", {{"d", "only"}}},
};

// The expected part shows the whole value written into the run where the tag opens. The later runs
// of the tag keep empty w:t elements, and the text after the closing brace stays in its run. The
// comment, the rsid attribute, proofErr and the doubled blank are untouched.
TEST(DocxTemplate, TagsSplitAcrossRunsAreReplacedAndAllElseStaysByteForByte) {
    // The tag {name} is split over three runs; comments, attributes and blanks around it stay.
    const std::string body =
        R"(<w:p w:rsidR="00A1"><!-- keep --><w:r><w:t xml:space="preserve">Dear {na</w:t></w:r>)"
        R"(<w:proofErr w:type="spellStart"/><w:r><w:rPr><w:i/></w:rPr><w:t>m</w:t></w:r>)"
        R"(<w:r><w:t>e}, thanks  &amp; bye</w:t></w:r></w:p>)";
    // The expected text includes the declaration and the w:document wrapper around the body, so
    // the whole part is compared, not only the body.
    EXPECT_EQ(
        fill(body, kData),
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
        R"(<w:p w:rsidR="00A1"><!-- keep --><w:r><w:t xml:space="preserve">Dear Firma &amp; syn &lt;s.r.o.&gt;</w:t></w:r>)"
        R"(<w:proofErr w:type="spellStart"/><w:r><w:rPr><w:i/></w:rPr><w:t></w:t></w:r>)"
        R"(<w:r><w:t>, thanks  &amp; bye</w:t></w:r></w:p>)"
        R"(</w:body></w:document>)");
}

TEST(DocxTemplate, PlainTagTextForms) {
    struct Case {
        std::string tag, want;
    };
    // "{nothing}" and "{missing}" both give "undefined", so a null value and an absent key print
    // alike. "{ count }" finds no key because the blanks are part of it.
    const Case cases[] = {
        {"{count}", "3"},
        {"{price}", "2.5"},
        {"{yes}", "true"},
        {"{empty}", ""},
        {"{nothing}", "undefined"},
        {"{missing}", "undefined"},
        {"{ count }", "undefined"}, // the whole text is the key
        {"{tabbed}", "a\tb"},
        {"{lines}", "first|second"},
        // Written as it is; a reader takes a lone carriage return in XML text for a line feed.
        {"{carriage}", "a\nb"},
        {"x{name}y", "xFirma & syn <s.r.o.>y"},
    };
    for (const Case& c : cases) {
        // Names the tag a failing comparison belongs to, since all cases share one EXPECT_EQ.
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(fillText(para(c.tag), kData), c.want);
    }
}

// A value with characters XML cannot carry, other than the refused controls, still gives a part
// an XML reader (xmllint) reads: U+FFFE and U+FFFF are dropped and ill-formed UTF-8 (an encoded
// surrogate) becomes U+FFFD, in plain tags and inside sections alike.
TEST(DocxTemplate, ValuesLoseWhatXmlCannotCarry) {
    using namespace std::string_literals;
    // A copy, so the keys added here reach no other test.
    json data = kData;
    data["odd"] = "Firma\uFFFE \uFFFFs.r.o."s;
    // "\xED\xA0\x80" is the three-byte form of a surrogate, and "\xFF" never starts UTF-8. The
    // expected text shows each of the surrogate's three bytes becoming its own U+FFFD, then "b",
    // then one more U+FFFD for the \xFF.
    data["broken"] = "a\xED\xA0\x80"s + "b\xFF";
    // A noncharacter other than U+FFFE and U+FFFF, and the highest code point, are both expected
    // back as they are.
    data["kept"] = "\uFDD0\U0010FFFF";
    data["rows"] = json::array({{{"d", "x\uFFFF"}}, {{"d", "\xC3"s}}});
    // The section opens in the row's first cell and closes in its second, so the row repeats once
    // per element of "rows".
    const auto out = fillTemplate(wordTemplate(para("{odd}") + para("{broken}") + para("{kept}") +
                                               table({row({"{#rows}{d}", "{/rows}"})})),
                                  data);
    ASSERT_TRUE(out) << out.error().message;
    const std::string xml = entry(out.value(), "word/document.xml");
    EXPECT_EQ(paragraphsText(xml),
              "Firma s.r.o.\na\uFFFD\uFFFD\uFFFDb\uFFFD\n\uFDD0\U0010FFFF\nx\n\uFFFD\n");
    // The part goes into a temporary file for xmllint --noout, whose exit status 0 means it
    // parsed. Its error output is shown when it did not.
    quillora::testing::TempDir dir;
    const auto run =
        quillora::testing::runTool({"xmllint", "--noout", dir.write("document.xml", xml).string()});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(DocxTemplate, LineFeedContinuesInANewRunWithTheSameProperties) {
    // A line feed in a value must end the current run and start a new one. That run repeats the
    // bold properties, then holds a w:br, then the rest of the value with xml:space="preserve".
    const std::string xml = fill(para("{lines}"), kData);
    EXPECT_NE(
        xml.find(
            R"(first</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:br/><w:t xml:space="preserve">second)"),
        std::string::npos)
        << xml;
}

// Sections repeat their span in place, drop whole paragraphs whose only content is a section tag,
// or repeat a whole table row when their tags sit in different cells.
TEST(DocxTemplate, Sections) {
    struct Case {
        std::string name, body, want;
    };
    // Take the case across paragraphs. The span between the tags is "b", a paragraph end, "{d}", a
    // paragraph end and "c". Written once per element between "a" and "d", it gives the paragraphs
    // "ab", "one", "cb", "two" and "cd".
    const Case cases[] = {
        {"list repeats in place, element first then outward", para("[{#items}{d}:{name};{/items}]"),
         "[one:Firma & syn <s.r.o.>;two:inner;]"},
        {"empty list removes", para("[{#none}x{/none}]"), "[]"},
        {"absent, null, zero, empty text remove",
         para("[{#missing}a{/missing}{#nothing}b{/nothing}{#zero}c{/zero}{#empty}d{/empty}]"),
         "[]"},
        {"true renders once", para("[{#yes}y{/yes}]"), "[y]"},
        {"a record is the scope", para("[{#record}{d}{/record}]"), "[only]"},
        {"in place across paragraphs", para("a{#items}b") + para("{d}") + para("c{/items}d"),
         "ab\none\ncb\ntwo\ncd"},
        {"paragraph loop drops the tag paragraphs",
         para("before") + para("{#items}") + para("- {d}") + para("{/items}") + para("after"),
         "before\n- one\n- two\nafter"},
        {"table row repeats per element",
         table({row({"head", "x"}), row({"{#items}{d}", "{name}{/items}"}), row({"end", "y"})}),
         "head\nx\none\nFirma & syn <s.r.o.>\ntwo\ninner\nend\ny"},
        {"table row vanishes for an empty list",
         table({row({"head"}), row({"{#none}{d}", "{/none}"})}), "head"},
        {"nested row and paragraph loops",
         para("{#items}") + table({row({"{#record}{d}", "{/record}{d}"})}) + para("{/items}"),
         "only\nonly\nonly\nonly"}, // the whole row is in the inner scope
    };
    // In the nested case the outer loop runs twice and the record scope once per row. Both cells
    // read "d" from the record: 2 rows × 2 cells gives four "only".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fillText(c.body, kData), c.want);
    }
}

// Each case checks the whole message. It lists every fault found in the part, each ending in "at"
// and a fixed identifier.
TEST(DocxTemplate, FaultsAreListedTogetherWithTheirIdentifiers) {
    struct Case {
        std::string name, body, want;
    };
    // Rebuilds the full message: the fixed header, one "- " line per fault, and the closing advice
    // after a blank line.
    const auto list = [](const std::vector<std::string>& lines) {
        std::string text = "ERROR Template errors:";
        for (const auto& l : lines)
            text += "\n- " + l;
        return text + "\n\nPlease check your template file.";
    };
    const std::string corrupt =
        list({"There are some XML corrupt characters at invalid_xml_characters"});
    // "{a {b}" reports the unclosed tag when the second brace opens. "{{a}}" gives two faults, one
    // per doubled delimiter. The case "every fault of the part" shows that checking goes on past
    // the first fault.
    const Case cases[] = {
        {"unopened tag", para("a}b"), list({"Unopened tag at unopened_tag"})},
        {"unclosed tag at the next {", para("{a {b}"), list({"Unclosed tag at unclosed_tag"})},
        {"unclosed tag at the end", para("{a"), list({"Unclosed tag at unclosed_tag"})},
        {"duplicate delimiters", para("{{a}}"),
         list({"Duplicate open tag, expected one open tag at duplicate_open_tag",
               "Duplicate close tag, expected one close tag at duplicate_close_tag"})},
        {"mismatched section", para("{#a}{/b}"),
         list(
             {"Closing tag does not match opening tag at closing_tag_does_not_match_opening_tag"})},
        {"unclosed section in a table row", table({row({"{#items}{d}", "x"})}),
         list({"Unclosed loop at unclosed_loop"})},
        {"unopened section", para("{/a}"), list({"Unopened loop at unopened_loop"})},
        {"overlapping sections", para("{#a}{#b}{/a}{/b}"),
         list({"Unbalanced loop tag at unbalanced_loop_tags"})},
        {"section from a table to the body", table({row({"{#items}x"})}) + para("{/items}y"),
         list({"The position of the loop tags \"items\" would produce invalid XML at "
               "loop_position_invalid"})},
        {"every fault of the part", para("}") + para("{#x}"),
         list({"Unopened tag at unopened_tag", "Unclosed loop at unclosed_loop"})},
        {"corrupt characters in a value", para("{bad}"), corrupt},
        // The characters XML forbids at the edges of their ranges refuse the whole value; none
        // is removed or replaced (tab, line feed and carriage return are kept: PlainTagTextForms).
        {"U+0000 in a value", para("{u0000}"), corrupt},
        {"U+0008 in a value", para("{u0008}"), corrupt},
        {"U+000B in a value", para("{u000B}"), corrupt},
        {"U+000C in a value", para("{u000C}"), corrupt},
        {"U+000E in a value", para("{u000E}"), corrupt},
        {"U+001F in a value", para("{u001F}"), corrupt},
        {"in a list's text", para("{list}"), corrupt},
    };
    json data = kData;
    // U+0001 between ordinary letters refuses the value with the corrupt-characters fault.
    data["bad"] = std::string("a\x01") + "b";
    // Puts each control between "a" and "b"; appending the char keeps even '\0' inside the
    // std::string.
    const auto around = [](char c) { return std::string("a") + c + "b"; };
    // Edges of the refused ranges. U+0000 and U+0008 bound the range below tab, U+000B and U+000C
    // lie between line feed and carriage return, and U+000E and U+001F bound the range after
    // carriage return.
    data["u0000"] = around('\0');
    data["u0008"] = around('\x08');
    data["u000B"] = around('\x0B');
    data["u000C"] = around('\x0C');
    data["u000E"] = around('\x0E');
    data["u001F"] = around('\x1F');
    // An array printed by a plain tag is checked too; its second element holds U+000B.
    data["list"] = json::array({"a", around('\x0B')});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fill reports failures as text, so each case compares the whole message, header and
        // identifiers included.
        EXPECT_EQ(fill(c.body, data), c.want);
    }
}

// Each failure is one message for the user that names the ZIP entry at fault, where there is one,
// and keeps the reader's reason as the cause.
TEST(DocxTemplate, BrokenPackagesGiveOneClearError) {
    const Bytes good = wordTemplate(para("{name}"));
    // The first half of a valid package. The cast gives the iterator offset a signed type.
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    struct Case {
        std::string name;
        Bytes bytes;
        // prefix must start the message. where must equal the named entry exactly, and is empty
        // when no entry is named. cause is compared only when the case gives one.
        std::string prefix, where, cause;
    };
    // Empty input and a package without [Content_Types].xml both count as no Word document rather
    // than as ZIP faults. The DOCTYPE case is refused although its XML is well-formed. "&nbsp;" is
    // not one of XML's predefined entities, so that part cannot be parsed.
    const Case cases[] = {
        {"not a ZIP", Bytes{'h', 'e', 'l', 'l', 'o'},
         "Failed to generate DOCX file: The template cannot be read as a ZIP file: Not a zip", "",
         "Not a zip archive"},
        {"empty", Bytes{}, "Template error: The template is no Word document", "", ""},
        {"truncated", truncated, "Failed to generate DOCX file: ", "", "Not a zip archive"},
        {"no main document", zip({{"[Content_Types].xml", "<Types/>"}, {"word/other.xml", "<a/>"}}),
         "Template error: The template has no main document part", "[Content_Types].xml", ""},
        // Unclosed: pugixml names the last byte it read.
        {"content types not XML",
         zip({{"[Content_Types].xml", "<Types>"}, {"word/document.xml", "<a/>"}}),
         "Template error: An XML file has invalid xml", "[Content_Types].xml",
         "Start-end tags mismatch at byte 6"},
        {"no content types", zip({{"word/document.xml", "<a/>"}}),
         "Template error: The template is no Word document", "", ""},
        {"document not XML", wordTemplate("<w:p>"), "Template error: An XML file has invalid xml",
         "word/document.xml", ""},
        {"document type declaration",
         wordTemplate("", {{"word/document.xml", "<!DOCTYPE d [<!ENTITY x \"xx\">]><w:document "
                                                 "xmlns:w=\"w\">&x;</w:document>"}}),
         "Template error: An XML file has invalid xml", "word/document.xml",
         "it declares a document type"},
        {"unknown entity", wordTemplate(para("&nbsp;")),
         "Template error: An XML file has invalid xml", "word/document.xml", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = fillTemplate(c.bytes, kData);
        ASSERT_FALSE(out);
        EXPECT_TRUE(out.error().message.starts_with(c.prefix)) << out.error().message;
        EXPECT_EQ(out.error().where, c.where);
        // An empty cause means the case does not pin the reader's wording.
        if (!c.cause.empty()) {
            EXPECT_EQ(out.error().cause, c.cause);
        }
    }
}

// A fault of the tags names the parts that hold it; one of a picture's value names its part.
TEST(DocxTemplate, FaultsNameTheirParts) {
    // Declares the footer as a part, so its tags are filled and checked alongside the main part.
    const std::string types =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/></Types>)";
    // A footer holding one paragraph of the given text.
    const auto footer = [](const std::string& text) {
        return R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
               para(text) + "</w:ftr>";
    };
    struct Case {
        std::string name, body, footer;
        json data;
        std::string where;
    };
    // Faults in two parts make where list both, joined by ", " in part order. The picture case
    // fails on the main part because the number 1 is no data URL.
    const Case cases[] = {
        {"tags of the footer", para("{name}"), footer("{#a}"), kData, "word/footer1.xml"},
        {"tags of both parts, in part order", para("}"), footer("{"), kData,
         "word/document.xml, word/footer1.xml"},
        {"a value XML cannot carry", para("{name}"), footer("{bad}"),
         json{{"bad", std::string("a\x01")}}, "word/footer1.xml"},
        {"a picture that is no data URL", para("{%qr}"), footer("x"), json{{"qr", 1}},
         "word/document.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out =
            fillTemplate(wordTemplate(c.body, {{"[Content_Types].xml", types},
                                               {"word/footer1.xml", footer(c.footer)}}),
                         c.data);
        ASSERT_FALSE(out);
        // where is checked whatever the wording of the message, which is shown only on failure.
        EXPECT_EQ(out.error().where, c.where) << out.error().message;
    }
}

// Small limits for the tests: 1 MiB per entry (1 << 20 = 1 048 576 bytes), 2 MiB for all entries
// inflated, and 1 MiB for the filled document. The entry count keeps its default.
FillLimits smallLimits() {
    FillLimits small;
    small.maxEntryBytes = 1 << 20;
    small.maxPackageBytes = 2 << 20;
    small.maxFilledBytes = 1 << 20;
    return small;
}

// `text` inside `depth` sections of the key "yes".
std::string nestedSections(std::size_t depth, const std::string& text) {
    // A depth of 2 gives "{#yes}{#yes}x{/yes}{/yes}". Because "yes" is true, each level renders
    // its content once.
    std::string nested = text;
    for (std::size_t i = 0; i < depth; ++i)
        nested = "{#yes}" + nested + "{/yes}";
    return nested;
}

// The bytes of all the package's entries, inflated.
std::size_t inflatedSize(const Bytes& zip) {
    std::size_t total = 0;
    for (const ZipEntry& e : unzip(zip))
        total += e.data.size();
    return total;
}

TEST(DocxTemplate, LimitsStopBombs) {
    const FillLimits small = smallLimits();
    // 3 << 20 bytes is 3 MiB, three times the entry limit, yet the entry is small once deflated.
    const std::string zeros(3 << 20, '0'); // deflates to a few kilobytes
    struct Case {
        std::string name;
        Bytes bytes;
        json data;
        std::string prefix; // empty: the template fills
        // Cases that name no limits use smallLimits.
        FillLimits limits = smallLimits();
    };
    std::vector<std::pair<std::string, std::string>> many;
    // 5000 empty entries, more than the default count allows, as the case's expected message
    // shows.
    for (int i = 0; i < 5000; ++i)
        many.emplace_back("f" + std::to_string(i), "");
    // Six loops over "l" with 12 elements repeat "x" 12^6 = 2 985 984 times. That is nearly three
    // times the 1 MiB limit, from a template of a few dozen bytes.
    std::string nested = "x";
    for (int i = 0; i < 6; ++i)
        nested = "{#l}" + nested + "{/l}";
    // Each limit at N and N + 1.
    FillLimits eight = small;
    // Four extras give "9, at most 8", so wordTemplate's own entries number five here, and three
    // extras reach exactly eight.
    eight.maxEntries = 8;
    const auto withExtras = [](std::size_t count) {
        std::vector<std::pair<std::string, std::string>> extra;
        for (std::size_t i = 0; i < count; ++i)
            extra.emplace_back("word/media/f" + std::to_string(i) + ".bin", "");
        return wordTemplate(para("{name}"), extra);
    };
    const std::size_t mib = 1 << 20;
    const auto withEntry = [](std::size_t bytes) {
        return wordTemplate("", {{"word/media/big.bin", std::string(bytes, '0')}});
    };
    // Two entries within their own limit that bring the package to `bytes` all told.
    const std::size_t base = inflatedSize(wordTemplate(""));
    const auto packageOf = [&](std::size_t bytes) {
        // b.bin is sized so that base + 1 MiB + b equals bytes. At 2 MiB, b is 1 MiB minus base,
        // so each entry stays within the 1 MiB entry limit while the total meets the package
        // limit.
        return wordTemplate("", {{"word/media/a.bin", std::string(mib, '0')},
                                 {"word/media/b.bin", std::string(bytes - mib - base, '0')}});
    };
    const Case cases[] = {
        {"one entry inflates too far", wordTemplate("", {{"word/media/big.bin", zeros}}), kData,
         "Failed to generate DOCX file: The template's ZIP entry \"word/media/big.bin\" is too "
         "large"},
        {"too many entries", zip(many), kData,
         "Failed to generate DOCX file: The template has too many ZIP entries"},
        {"nested loops multiply beyond the limit", wordTemplate(para(nested)),
         json{{"l", json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}},
         "Template error: The filled document would be larger than 1 MiB"},
        {"loops nested as deep as allowed", wordTemplate(para(nestedSections(64, "x"))), kData, ""},
        {"loops nested one deeper", wordTemplate(para(nestedSections(65, "x"))), kData,
         "Template error: The loops of the template are nested more than 64 deep"},
        {"as many entries as allowed", withExtras(3), kData, "", eight},
        {"one entry more", withExtras(4), kData,
         "Failed to generate DOCX file: The template has too many ZIP entries (9, at most 8)",
         eight},
        {"an entry as large as allowed", withEntry(mib), kData, ""},
        {"an entry one byte larger", withEntry(mib + 1), kData,
         "Failed to generate DOCX file: The template's ZIP entry \"word/media/big.bin\" is too "
         "large"},
        {"a package as large as allowed", packageOf(2 * mib), kData, ""},
        {"a package one byte larger", packageOf(2 * mib + 1), kData,
         "Failed to generate DOCX file: The template inflates to more than 2 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = fillTemplate(c.bytes, c.data, c.limits);
        // An empty prefix marks a template that must fill under its limits.
        if (c.prefix.empty()) {
            EXPECT_TRUE(out) << out.error().message;
            continue;
        }
        ASSERT_FALSE(out);
        EXPECT_TRUE(out.error().message.starts_with(c.prefix)) << out.error().message;
    }
    // Under the default limits, a depth of 100 is refused with the same 64-deep message, and the
    // fault names the main part.
    const auto out = fillTemplate(wordTemplate(para(nestedSections(100, "x"))), kData);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message,
              "Template error: The loops of the template are nested more than 64 deep");
    EXPECT_EQ(out.error().where, "word/document.xml");
    // A fault of an oversized entry names that entry.
    const auto big = fillTemplate(withEntry(mib + 1), kData, small);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().where, "word/media/big.bin");
}

TEST(DocxTemplate, PicturesAreStoredRelatedAndDrawn) {
    // A 1 x 1 PNG.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGA"
        "hKmMIQAAAABJRU5ErkJggg==";
    // The engine's own pictures come as bytes, taken as they are.
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // "nothing" and "noBytes" are empty, and the expectations below show they draw no picture.
    // Each of the two "{%qr}" tags gets its own media file and relationship.
    json data = {{"qr", "data:image/png;base64," + png},
                 {"nothing", ""},
                 {"bytes", json::binary(signature)},
                 {"noBytes", json::binary({})}};
    const std::string body =
        para("{%qr}") + para("{%nothing}") + para("again {%qr}{%bytes}{%noBytes}");
    const auto out = fillTemplate(wordTemplate(body), data);
    ASSERT_TRUE(out) << out.error().message;
    const Bytes& docx = out.value();

    const std::string doc = entry(docx, "word/document.xml");
    // New relationship ids follow the main part's existing ones, from rId2. qr gets rId2 and rId3,
    // the bytes get rId4 with image_generated_3, and there is no rId5.
    EXPECT_NE(doc.find(R"(<a:blip r:embed="rId2")"), std::string::npos);
    EXPECT_NE(doc.find(R"(<a:blip r:embed="rId3")"), std::string::npos);
    // Each picture is drawn at this fixed extent with its aspect ratio locked.
    EXPECT_NE(doc.find(R"(<wp:extent cx="1428750" cy="1428750"/>)"), std::string::npos);
    EXPECT_NE(doc.find(R"(noChangeAspect="1")"), std::string::npos);
    // Pictures add no text; only the literal "again " remains.
    EXPECT_EQ(paragraphsText(doc), "again ");

    const std::string rels = entry(docx, "word/_rels/document.xml.rels");
    EXPECT_NE(
        rels.find(
            R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image_generated_1.png"/>)"),
        std::string::npos)
        << rels;
    EXPECT_NE(rels.find(R"(Id="rId3")"), std::string::npos);
    EXPECT_NE(
        rels.find(
            R"(Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image_generated_3.png")"),
        std::string::npos);
    EXPECT_EQ(rels.find(R"(Id="rId5")"), std::string::npos);
    // One Default entry registers the png type for every generated picture.
    EXPECT_NE(entry(docx, "[Content_Types].xml")
                  .find(R"(<Default Extension="png" ContentType="image/png"/>)"),
              std::string::npos);

    // Every entry stored, in the template's order, the pictures last.
    std::vector<std::string> names;
    for (const ZipEntry& e : unzip(docx)) {
        names.push_back(e.name);
        // stored means the entry is kept uncompressed in the ZIP.
        EXPECT_TRUE(e.stored) << e.name;
    }
    // Template entries keep their order. The generated pictures follow, numbered in the order
    // their tags were filled.
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml",
                  "word/_rels/document.xml.rels", "word/media/image_generated_1.png",
                  "word/media/image_generated_2.png", "word/media/image_generated_3.png"}));
    const std::string picture = entry(docx, "word/media/image_generated_1.png");
    // Bytes 1 to 3 of a PNG are "PNG", so the data URL was turned into the picture's bytes.
    EXPECT_EQ(picture.substr(1, 3), "PNG");
    // A binary value is written as the picture unchanged.
    EXPECT_EQ(entry(docx, "word/media/image_generated_3.png"),
              std::string(signature.begin(), signature.end()));
    // A part that is not templated keeps its braces.
    EXPECT_NE(entry(docx, "word/styles.xml").find("{not a tag here}"), std::string::npos);
}

// A templated part with no relationships part gets one made for it, numbered from rId1.
TEST(DocxTemplate, PictureInAPartWithoutRelationshipsGetsItsOwn) {
    const std::string header =
        R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
        para("{%qr}") + "</w:hdr>";
    const std::string types =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/></Types>)";
    const auto out = fillTemplate(
        wordTemplate(para("x"), {{"[Content_Types].xml", types}, {"word/header1.xml", header}}),
        json{{"qr", "iVBORw0KGgo="}});
    ASSERT_TRUE(out) << out.error().message;
    const std::string rels = entry(out.value(), "word/_rels/header1.xml.rels");
    EXPECT_NE(rels.find(R"(Id="rId1")"), std::string::npos) << rels;
    EXPECT_NE(rels.find(R"(Target="media/image_generated_1.png")"), std::string::npos) << rels;
}

TEST(DocxTemplate, DocumentPropertiesAreFilledInAnyElement) {
    // The override makes docProps/core.xml a templated part.
    const std::string types =
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/></Types>)";
    const std::string core = R"(<cp:coreProperties xmlns:cp="cp" xmlns:dc="dc">)"
                             R"(<dc:title>Invoice {name}</dc:title></cp:coreProperties>)";
    const auto out = fillTemplate(
        wordTemplate(para("x"), {{"[Content_Types].xml", types}, {"docProps/core.xml", core}}),
        kData);
    ASSERT_TRUE(out) << out.error().message;
    // The tag inside dc:title is filled and escaped as in the main part; the rest of the part
    // comes back unchanged.
    EXPECT_EQ(entry(out.value(), "docProps/core.xml"),
              R"(<cp:coreProperties xmlns:cp="cp" xmlns:dc="dc">)"
              R"(<dc:title>Invoice Firma &amp; syn &lt;s.r.o.&gt;</dc:title></cp:coreProperties>)");
}

// Damaged templates of every kind give an answer, never a crash: the default template cut
// short, with flipped bits, and with its main part's XML damaged.
TEST(DocxTemplate, DamagedTemplatesOnlyEverFailCleanly) {
    const Bytes good = defaultTemplate();
    // Data built from empty records, so the undamaged default template fills.
    const json data = docxTemplateData({}, {}, std::nullopt);
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 random(16);
    std::size_t failures = 0;
    // Both outcomes are allowed, but a failure must carry a message.
    const auto attempt = [&](const Bytes& bytes) {
        const auto out = fillTemplate(bytes, data);
        if (!out) {
            ++failures;
            EXPECT_FALSE(out.error().message.empty());
        }
    };
    // Cuts at 0, 97, 194 and so on below the full size; the first cut is empty input.
    for (std::size_t cut = 0; cut < good.size(); cut += 97)
        attempt(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    for (int i = 0; i < 300; ++i) {
        Bytes flipped = good;
        for (int k = 0; k < 4; ++k)
            flipped[random() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        attempt(flipped);
    }
    const std::string doc = entry(good, "word/document.xml");
    // Elements nested a hundred thousand deep, in a part that is otherwise sound.
    std::string deep;
    // A part nested 100 000 elements deep around one tag must still give an answer.
    for (int i = 0; i < 100000; ++i)
        deep += "<w:sdt>";
    deep += "<w:t>{number}</w:t>";
    for (int i = 0; i < 100000; ++i)
        deep += "</w:sdt>";
    attempt(wordTemplate(deep));
    for (int i = 0; i < 300; ++i) {
        std::string damaged = doc;
        for (int k = 0; k < 3; ++k)
            damaged[random() % damaged.size()] = "<>&{}\"/#%"[random() % 9];
        attempt(wordTemplate("", {{"word/document.xml", damaged}}));
    }
    // At least one failure shows that the damage reached the failure paths, and not only templates
    // that still filled.
    EXPECT_GT(failures, 0u);
}

} // namespace
