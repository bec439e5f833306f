#include "plugins/documents/documents.h"
#include "shell/bridge.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace quillora;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::string_view kFontPath = "/IBMPlexSans-VariableFont_wdth,wght.ttf";

class InlineExecutor final : public shell::Executor {
public:
    void runInBackground(std::function<void()> work) override { work(); }
    void postToMain(std::function<void()> work) override { work(); }
};

Bytes publicFile(const std::string& name) {
    std::ifstream in(std::string(QUILLORA_PUBLIC_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes brotli(const Bytes& raw) {
    Bytes out(BrotliEncoderMaxCompressedSize(raw.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               raw.data(), &size, out.data()))
        throw std::runtime_error("brotli failed");
    out.resize(size);
    return out;
}

std::string base64(const Bytes& bytes) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0})
            out += kAlphabet[(v >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        for (int shift : {18, 12, 6})
            out += kAlphabet[(v >> shift) & 63];
        out += "=";
    }
    return out;
}

// Runs a poppler tool over the PDF (`tool file after`) and answers its standard output.
std::string poppler(const std::string& tool, const Bytes& pdf, const std::string& after = "") {
    std::random_device random;
    const auto file = std::filesystem::temp_directory_path() /
                      ("quillora-documents-" + std::to_string(random()) + ".pdf");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    FILE* pipe = popen((tool + " '" + file.string() + "' " + after + " 2>/dev/null").c_str(), "r");
    std::string out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while (pipe != nullptr && (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    if (pipe != nullptr)
        pclose(pipe);
    std::filesystem::remove(file);
    return out;
}

json company() {
    return {{"name", "Ťažká Ľahkosť s.r.o."},
            {"locale", "sk"},
            {"is_vat_payer", true},
            {"iban", "SK3112000000198742637541"},
            {"interface_language", nullptr}};
}

json invoice() {
    return {{"invoice_number", "INV-0042"},
            {"issue_date", "2025-03-01"},
            {"due_date", "2025-03-15"},
            {"currency", "EUR"},
            {"subtotal", 100},
            {"vat_amount", 23},
            {"total", 123},
            {"items", json::array({{{"description", "Konzultácie"},
                                    {"quantity", 1},
                                    {"unit", "hod"},
                                    {"unit_price", 100},
                                    {"vat_rate", 23},
                                    {"line_total", 100}}})},
            {"client", {{"name", "Příliš žluťoučký kůň a.s."}}}};
}

// The documents plugin behind the real bridge, with the font as an embedded asset.
class DocumentsPluginTest : public ::testing::Test {
protected:
    void SetUp() override { start(publicFile(std::string(kFontPath.substr(1)))); }

    void start(const Bytes& font) {
        m_font = brotli(font);
        m_assets = {config::EmbeddedAsset{kFontPath, m_font}};
        config::Context context;
        context.assets = m_assets;
        auto plugin = std::make_unique<plugins::DocumentsPlugin>();
        plugin->initialise(context);
        m_bridge = std::make_unique<shell::Bridge>(
            std::string(config::kOrigin), std::vector<std::string>{"plugin:documents|render_pdf"});
        m_bridge->setExecutor(&m_executor);
        m_bridge->addPlugin(std::move(plugin));
    }

    shell::Reply call(const json& args) {
        shell::Reply reply;
        reply.kind = shell::Reply::Kind::Error;
        reply.text = "no answer";
        shell::BridgeRequest request;
        request.origin = std::string(config::kOrigin);
        request.command = "plugin:documents|render_pdf";
        request.contentType = "application/json";
        const std::string body = args.dump();
        request.body.assign(body.begin(), body.end());
        m_bridge->dispatch(std::move(request),
                           shell::Responder([&](shell::Reply r) { reply = r; }));
        return reply;
    }

    InlineExecutor m_executor;
    Bytes m_font;
    std::vector<config::EmbeddedAsset> m_assets;
    std::unique_ptr<shell::Bridge> m_bridge;
};

TEST_F(DocumentsPluginTest, RendersTheLayoutInTheLanguage) {
    struct Case {
        std::string name;
        json layout, language, interfaceLanguage;
        std::vector<std::string> texts;
    };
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
        json args = {{"invoice", invoice()}, {"company", comp}, {"qrCode", nullptr}};
        if (!c.layout.is_null())
            args["layout"] = c.layout;
        if (!c.language.is_null())
            args["language"] = c.language;
        const shell::Reply reply = call(args);
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Bytes) << reply.text;
        ASSERT_GT(reply.bytes.size(), 5U);
        EXPECT_EQ(std::string(reply.bytes.begin(), reply.bytes.begin() + 5), "%PDF-");
        const std::string text = poppler("pdftotext -raw -enc UTF-8", reply.bytes, "-");
        for (const std::string& t : c.texts)
            EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    }
}

TEST_F(DocumentsPluginTest, PlacesTheQrPictureOfTheDataUrl) {
    const Bytes frame = publicFile("qrplatba.png");
    // Every padding length of base64 must decode to the same picture.
    for (std::size_t trailing : {0U, 1U, 2U}) {
        SCOPED_TRACE(trailing);
        Bytes png = frame;
        png.insert(png.end(), trailing, 0); // bytes after IEND are ignored by PNG readers
        const shell::Reply reply = call({{"invoice", invoice()},
                                         {"company", company()},
                                         {"layout", "classic"},
                                         {"qrCode", "data:image/png;base64," + base64(png)}});
        ASSERT_EQ(reply.kind, shell::Reply::Kind::Bytes) << reply.text;
        const std::string list = poppler("pdfimages -list", reply.bytes);
        EXPECT_NE(list.find(" image "), std::string::npos) << list;
    }
}

TEST_F(DocumentsPluginTest, RefusesBadArguments) {
    struct Case {
        std::string name;
        json args;
        std::string error; // a part of the message
    };
    const Case cases[] = {
        {"no invoice", {{"company", company()}}, "invalid args `invoice` for command `render_pdf`"},
        {"company not an object",
         {{"invoice", invoice()}, {"company", "x"}},
         "invalid args `company` for command `render_pdf`"},
        {"qrCode not a text",
         {{"invoice", invoice()}, {"company", company()}, {"qrCode", 5}},
         "invalid args `qrCode` for command `render_pdf`"},
        {"qrCode not a PNG data URL",
         {{"invoice", invoice()},
          {"company", company()},
          {"qrCode", "data:image/jpeg;base64,AAAA"}},
         "invalid args `qrCode`"},
        {"qrCode not base64",
         {{"invoice", invoice()}, {"company", company()}, {"qrCode", "data:image/png;base64,A*=="}},
         "not valid base64"},
        {"qrCode bytes not a PNG",
         {{"invoice", invoice()}, {"company", company()}, {"qrCode", "data:image/png;base64,AAAA"}},
         "Cannot render the PDF: "},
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
    start(Bytes{'n', 'o', ' ', 'f', 'o', 'n', 't'});
    const shell::Reply reply = call({{"invoice", invoice()}, {"company", company()}});
    ASSERT_EQ(reply.kind, shell::Reply::Kind::Error);
    EXPECT_NE(reply.text.find("Cannot render the PDF: the PDF font cannot be read"),
              std::string::npos)
        << reply.text;
}

} // namespace
