/*
 * Drives DocumentsPlugin through the bridge driver, with the font, the three QR frames and the
 * default Word template given as brotli-compressed embedded assets read from QUILLORA_PUBLIC_DIR.
 * The fixture's start builds those assets, initialises the plugin and lets the bridge reach only
 * render_pdf and render_docx; a test can call start again to replace all three. The tests then
 * check the PDF's text with pdftotext, the QR picture with pdfimages and a barcode scan, the exact
 * metadata and error texts, and the entries of the DOCX archives returned.
 */
#include "plugins/documents/documents.h"
#include "quillora/testing/bridge_driver.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"
#include "test_support.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

using namespace quillora;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
namespace records = quillora::testing;

namespace {

// The paths match the plugin's asset paths; without the leading slash they name the files in the
// public folder.
constexpr std::string_view kFontPath = "/IBMPlexSans-VariableFont_wdth,wght.ttf";
constexpr std::string_view kFrames[] = {"/paybysquareframe.png", "/qrpayment.png", "/qrplatba.png"};

// A file that cannot be opened yields no bytes rather than an exception, so a missing asset
// surfaces as a failure of the plugin.
Bytes publicFile(const std::string& name) {
    std::ifstream in(std::string(QUILLORA_PUBLIC_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes brotli(const Bytes& raw) {
    // The buffer is sized for the worst case the encoder allows, then cut down to the size it
    // reports.
    Bytes out(BrotliEncoderMaxCompressedSize(raw.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               raw.data(), &size, out.data()))
        throw std::runtime_error("brotli failed");
    out.resize(size);
    return out;
}

// The shared default records cut down to what these tests need: the documents are made from a
// company with no address, numbers or bank details but its IBAN, and an invoice of one item.
json company() {
    const json none = records::absent();
    // interface_language is set to null, while the other keys use records::absent(); qr_code_type
    // is among the latter, so the QR kind follows from the company's locale.
    return records::companyJson(records::withoutPartyDetails({{"interface_language", nullptr},
                                                              {"bank_account", none},
                                                              {"swift", none},
                                                              {"qr_code_type", none}}));
}

json invoice() {
    const json none = records::absent();
    // The figures agree with each other: one hour at 100 with 23 % VAT gives a subtotal of 100,
    // VAT of 23 and a total of 123.
    return records::invoiceJson(
        {{"subtotal", 100},
         {"vat_amount", 23},
         {"total", 123},
         {"delivery_date", none},
         {"payment_date", none},
         {"payment_method", none},
         {"notes", none},
         {"status", none},
         {"items", json::array({{{"description", "Konzultácie"},
                                 {"quantity", 1},
                                 {"unit", "hod"},
                                 {"unit_price", 100},
                                 {"vat_rate", 23},
                                 {"line_total", 100}}})},
         {"client", records::withoutPartyDetails({{"email", none}, {"phone", none}})}});
}

// The documents plugin behind the real bridge, with the font as an embedded asset.
class DocumentsPluginTest : public ::testing::Test {
protected:
    void SetUp() override { start(publicFile(std::string(kFontPath.substr(1)))); }

    // Can be called again, as the unreadable-font test does; it replaces the files, the assets,
    // the plugin and the bridge together.
    void start(const Bytes& font) {
        m_files = {brotli(font)};
        // m_files[0] is the compressed font; each later asset points to the element just pushed.
        m_assets = {config::EmbeddedAsset{kFontPath, m_files[0]}};
        for (std::string_view frame : kFrames) {
            m_files.push_back(brotli(publicFile(std::string(frame.substr(1)))));
            m_assets.push_back(config::EmbeddedAsset{frame, m_files.back()});
        }
        m_files.push_back(brotli(docx::testing::defaultTemplate()));
        m_assets.push_back(config::EmbeddedAsset{"/invtemplate.dotx", m_files.back()});
        // Sorting reorders only the asset entries; the bytes they point into stay where they are
        // in the deque.
        std::sort(m_assets.begin(), m_assets.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        config::Context context;
        context.assets = m_assets;
        auto plugin = std::make_unique<plugins::DocumentsPlugin>();
        plugin->initialise(context);
        // Only these two commands are allowed, so the text-format commands cannot be reached in
        // these tests.
        m_bridge = std::make_unique<quillora::testing::BridgeDriver>(std::vector<std::string>{
            "plugin:documents|render_pdf", "plugin:documents|render_docx"});
        m_bridge->add(std::move(plugin));
    }

    shell::Reply call(const json& args, const std::string& command = "render_pdf") {
        return m_bridge->call("plugin:documents|" + command, args);
    }

    // render_docx with the company's own template as the body, as the page sends it: `args`,
    // the records' JSON text, ahead of the template's bytes, or none.
    shell::Reply callWithTemplate(const Bytes& wordTemplate, std::optional<std::string> args) {
        // Without `args` no length header is sent and the whole body is the template, which is how
        // the "no records" case gets its missing-invoice error.
        std::map<std::string, std::string> headers;
        Bytes body;
        if (args) {
            body.assign(args->begin(), args->end());
            headers["x-quillora-args-length"] = std::to_string(args->size());
        }
        body.insert(body.end(), wordTemplate.begin(), wordTemplate.end());
        return m_bridge->callRaw("plugin:documents|render_docx", body, std::move(headers));
    }

    // Unlike a vector, a deque moves no existing elements on push_back, so the assets' pointers
    // stay valid while more files are added.
    std::deque<Bytes> m_files; // stable addresses: the assets point into them
    std::vector<config::EmbeddedAsset> m_assets;
    std::unique_ptr<quillora::testing::BridgeDriver> m_bridge;
};

TEST_F(DocumentsPluginTest, RendersTheLayoutInTheLanguage) {
    struct Case {
        std::string name;
        json layout, language, interfaceLanguage;
        std::vector<std::string> texts;
    };
    // A null field means that key is left out. Example: the first case sends no layout and no
    // language and has no interface language, so it expects the classic layout with Slovak labels
    // and the product host in the footer.
    const Case cases[] = {
        {"classic by default, language from the company",
         nullptr,
         nullptr,
         nullptr,
         {"FAKTÚRA", "Číslo faktúry: INV-0042", "Dátum vystavenia:", "quillora.app"}},
        {"unknown layout is classic", "fancy", nullptr, nullptr, {"Dátum vystavenia:"}},
        {"modern in English by argument",
         "modern",
         "en",
         nullptr,
         {"INVOICE", "Issue Date: 01.03.2025", "quillora.app"}},
        {"compact in the interface language",
         "compact",
         nullptr,
         "cz",
         {"FAKTURA", "Datum zd. plnění: 01.03.2025", "Spolu:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json comp = company();
        comp["interface_language"] = c.interfaceLanguage;
        json args = {{"invoice", invoice()}, {"company", comp}};
        // Left-out keys are omitted from the arguments rather than sent as null.
        if (!c.layout.is_null())
            args["layout"] = c.layout;
        if (!c.language.is_null())
            args["language"] = c.language;
        const shell::Reply reply = call(args);
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Bytes) << reply.text;
        ASSERT_GT(reply.bytes.size(), 5U);
        // Every PDF begins with the five bytes "%PDF-".
        EXPECT_EQ(std::string(reply.bytes.begin(), reply.bytes.begin() + 5), "%PDF-");
        const std::string text = quillora::testing::pdftotext(reply.bytes, {"-raw"});
        for (const std::string& t : c.texts)
            EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    }
}

TEST_F(DocumentsPluginTest, DrawsTheCompanysQrOrReportsItsFailure) {
    struct Case {
        std::string name;
        json company; // over company()
        bool picture;
        std::string meta;
        json invoice = json::object(); // over invoice()
    };
    // `company` and `invoice` are merged over the default records, and `meta` is the exact JSON
    // text the reply carries.
    const Case cases[] = {
        {"PAY by square by the Slovak default", json::object(), true, "{}"},
        {"QR Platba by the Czech default", {{"locale", "cz"}}, true, "{}"},
        {"no IBAN: the PDF goes without the picture",
         {{"iban", ""}},
         false,
         R"({"qrFailure":"Failed to generate Pay-by-Square QR code",)"
         R"("qrFailureCause":"IBAN is required for Pay-by-Square QR code"})"},
        {"EPC without a SWIFT code",
         {{"qr_code_type", "epc069-12"}},
         false,
         R"({"qrFailure":"Failed to generate EPC QR code",)"
         R"("qrFailureCause":"SWIFT/BIC is required for EPC QR code"})"},
        {"a kind no builder knows: no picture, no failure",
         {{"qr_code_type", "swiss-qr"}},
         false,
         "{}"},
        {"an invoice its document's advances settled: no picture, nothing to pay",
         json::object(),
         false,
         R"({"qrFailure":"Failed to generate Pay-by-Square QR code","qrFailureCause":)"
         R"("The invoice has nothing left to pay: an amount of 0 or below is not a payable amount"})",
         {{"isdoc_meta", R"({"settlement":{"tax_inclusive_amount":123,"payable_amount":0}})"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json comp = company();
        // update replaces the top-level keys that the case names and keeps the rest.
        comp.update(c.company);
        json inv = invoice();
        inv.update(c.invoice);
        const shell::Reply reply = call({{"invoice", inv}, {"company", comp}});
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Bytes) << reply.text;
        EXPECT_EQ(reply.text, c.meta);
        // The picture is drawn, not embedded: no image, and printed it scans.
        const std::string list = quillora::testing::pdfTool("pdfimages", reply.bytes, {"-list"});
        // The pattern matches an image row of the pdfimages list; no such row means the picture
        // was drawn as vectors, not embedded.
        EXPECT_FALSE(std::regex_search(list, std::regex(R"(\n *\d+ +\d+ image )"))) << list;
        const auto scanned =
            quillora::testing::zbarimg(quillora::testing::pdftoppm(reply.bytes, 1, 200));
        EXPECT_EQ(scanned.has_value(), c.picture);
    }
}

TEST_F(DocumentsPluginTest, RefusesBadArguments) {
    struct Case {
        std::string name;
        json args;
        std::string error; // a part of the message
    };
    // The last case passes the argument checks and fails in the layout, so its text carries
    // renderPdf's prefix.
    const Case cases[] = {
        {"no invoice", {{"company", company()}}, "invalid args `invoice` for command `render_pdf`"},
        {"company not an object",
         {{"invoice", invoice()}, {"company", "x"}},
         "invalid args `company` for command `render_pdf`"},
        {"language not a text",
         {{"invoice", invoice()}, {"company", company()}, {"language", 1}},
         "invalid args `language`"},
        {"language without labels",
         {{"invoice", invoice()}, {"company", company()}, {"language", "de"}},
         "Cannot render the PDF: there are no PDF labels for the language \"de\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::Reply reply = call(c.args);
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_NE(reply.text.find(c.error), std::string::npos) << reply.text;
    }
}

TEST_F(DocumentsPluginTest, UnreadableFontFailsEveryRendering) {
    // These bytes are no font, so initialise keeps the reason and even well-formed records are
    // refused.
    start(Bytes{'n', 'o', ' ', 'f', 'o', 'n', 't'});
    const shell::Reply reply = call({{"invoice", invoice()}, {"company", company()}});
    ASSERT_EQ(reply.kind, shell::Reply::Kind::Error);
    EXPECT_NE(reply.text.find("Cannot render the PDF: the PDF font cannot be read"),
              std::string::npos)
        << reply.text;
}

} // namespace

namespace {

using docx::testing::entry;

// A Word template whose body is one paragraph holding `paragraphText`, so placeholders can be
// tried one paragraph at a time.
Bytes wordTemplate(const std::string& paragraphText) {
    return docx::testing::wordTemplate("<w:p><w:r><w:t>" + paragraphText + "</w:t></w:r></w:p>");
}

TEST_F(DocumentsPluginTest, FillsTheDefaultOrTheCompanysWordTemplate) {
    const shell::Reply byDefault =
        call({{"invoice", invoice()}, {"company", company()}}, "render_docx");
    ASSERT_EQ(byDefault.kind, shell::Reply::Kind::Bytes) << byDefault.text;
    // "{}" because the default company has an IBAN, so its PAY by square picture is built; bytes 1
    // to 3 of a PNG file spell "PNG".
    EXPECT_EQ(byDefault.text, "{}");
    EXPECT_NE(entry(byDefault.bytes, "word/document.xml").find("INV-0042"), std::string::npos);
    EXPECT_EQ(entry(byDefault.bytes, "word/media/image_generated_1.png").substr(1, 3), "PNG");

    json noIban = company();
    noIban["iban"] = "";
    // The records as the page writes them, in UTF-8.
    const std::string args = json{{"invoice", invoice()}, {"company", noIban}}.dump();
    const shell::Reply custom = callWithTemplate(
        wordTemplate("Nr. {number} {#items}{description}{/items} {%qr_code}"), args);
    ASSERT_EQ(custom.kind, shell::Reply::Kind::Bytes) << custom.text;
    EXPECT_EQ(custom.text, R"({"qrFailure":"Failed to generate Pay-by-Square QR code",)"
                           R"("qrFailureCause":"IBAN is required for Pay-by-Square QR code"})");
    const std::string doc = entry(custom.bytes, "word/document.xml");
    EXPECT_NE(doc.find("Nr. INV-0042 Konzultácie "), std::string::npos) << doc;
    EXPECT_EQ(doc.find("drawing"), std::string::npos) << doc;

    // The records travel in the body, so an invoice of thousands of items is no larger a
    // request header than one of a single item.
    json large = invoice();
    const json item = large["items"][0];
    large["items"] = json::array();
    // 5000 items make the records' JSON larger than the header limit, which the assertion below
    // checks, so the fill succeeding shows the records are read from the body.
    for (int i = 0; i < 5000; ++i) {
        json each = item;
        each["description"] = "Položka č. " + std::to_string(i);
        large["items"].push_back(each);
    }
    const std::string records = json{{"invoice", large}, {"company", noIban}}.dump();
    ASSERT_GT(records.size(), shell::kMaxHeadersBytes);
    const shell::Reply many =
        callWithTemplate(wordTemplate("{#items}{description};{/items}"), records);
    ASSERT_EQ(many.kind, shell::Reply::Kind::Bytes) << many.text;
    const std::string manyDoc = entry(many.bytes, "word/document.xml");
    EXPECT_NE(manyDoc.find("Položka č. 0;Položka č. 1;"), std::string::npos);
    EXPECT_NE(manyDoc.find("Položka č. 4999;"), std::string::npos);
}

TEST_F(DocumentsPluginTest, RefusesTemplatesItCannotFill) {
    const std::string records = json{{"invoice", invoice()}, {"company", company()}}.dump();
    struct Case {
        std::string name;
        Bytes wordTemplate;
        std::optional<std::string> args;
        std::string error;
    };
    // "not a ZIP" starts like a ZIP but is cut short; "[1]" is refused before it reaches the
    // plugin, with the bridge's own text.
    const Case cases[] = {
        {"not a ZIP", Bytes{'P', 'K', 1, 2}, records,
         "Failed to generate DOCX file: The template cannot be read as a ZIP file"},
        {"an unclosed tag", wordTemplate("{number"), records,
         "Template errors:\n- Unclosed tag at unclosed_tag\n\nPlease check your template file."},
        {"no records", wordTemplate("{number}"), std::nullopt,
         "invalid args `invoice` for command `render_docx`: command render_docx missing "
         "required key invoice"},
        {"records that are no JSON object", wordTemplate("{number}"), "[1]",
         "Command plugin:documents|render_docx refused: the arguments are not a JSON object"},
        {"records without the invoice", wordTemplate("{number}"),
         json{{"company", company()}}.dump(), "invalid args `invoice` for command `render_docx`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::Reply reply = callWithTemplate(c.wordTemplate, c.args);
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Error);
        // Only the start of the message is compared, since the text may go on after it.
        EXPECT_TRUE(reply.text.starts_with(c.error)) << reply.text;
    }
}

} // namespace
