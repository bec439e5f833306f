// Invoices imported from ISDOC documents, each read, stored, printed (every PDF layout, the DOCX
// from the default template, the Markdown), paid (the payment code scanned from the PDF) and
// exported again, all through the documents plugin's commands as the page calls them. Every
// document must say what the imported document says: its VAT rows, its line amounts and unit
// prices, what advances paid and what is left to pay.
#include "plugins/documents/documents.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"
#include "test_support.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

using namespace quillora;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
namespace records = quillora::testing;
namespace support = quillora::testing;

namespace {

const std::string kData = QUILLORA_ISDOC_DATA_DIR;

Bytes publicFile(const std::string& name) {
    return support::readFile(std::string(QUILLORA_PUBLIC_DIR) + "/" + name);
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

// The text with every no-break space a blank and every run of blanks one, so that a money text
// reads the same in each document.
std::string plain(const std::string& text) {
    std::string out;
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool nbsp = text.compare(i, 2, "\u00A0") == 0 || text.compare(i, 3, "\u202F") == 0;
        const char c = text[i];
        if (nbsp || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
            i += nbsp ? (text.compare(i, 2, "\u00A0") == 0 ? 1 : 2) : 0;
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The documents plugin with the page's font, payment frames and default template as its assets.
class ImportedDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<std::pair<std::string, Bytes>> files = {
            {"/IBMPlexSans-VariableFont_wdth,wght.ttf",
             publicFile("IBMPlexSans-VariableFont_wdth,wght.ttf")},
            {"/paybysquareframe.png", publicFile("paybysquareframe.png")},
            {"/qrpayment.png", publicFile("qrpayment.png")},
            {"/qrplatba.png", publicFile("qrplatba.png")},
            {"/invtemplate.dotx", docx::testing::defaultTemplate()}};
        for (const auto& [path, bytes] : files) {
            m_files.push_back(brotli(bytes));
            m_assets.push_back(config::EmbeddedAsset{path, m_files.back()});
        }
        std::sort(m_assets.begin(), m_assets.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        config::Context context;
        context.assets = m_assets;
        m_plugin.initialise(context);
        m_commands = m_plugin.commands();
    }

    shell::Reply run(const std::string& name, json args) {
        const shell::Command* command = shell::findCommand(m_commands, name);
        EXPECT_NE(command, nullptr) << name;
        shell::Reply reply;
        shell::Invocation inv;
        inv.command = name;
        inv.args = std::move(args);
        inv.responder = shell::Responder([&](shell::Reply r) { reply = std::move(r); });
        shell::runCommand(*command, inv);
        return reply;
    }

    // The invoice as the page stores it after reading `xml`: the parsed columns, its items and
    // client, the document and its metadata.
    json imported(const std::string& xml) {
        const shell::Reply read = run("read_isdoc", {{"xml", xml}});
        EXPECT_EQ(read.kind, shell::Reply::Kind::Json) << read.text;
        const json answer = json::parse(read.text);
        json invoice = answer.at("invoice");
        invoice["id"] = 7;
        invoice["original_isdoc"] = xml;
        invoice["isdoc_meta"] = answer.at("metadata");
        invoice["payment_date"] = nullptr;
        return invoice;
    }

    std::deque<Bytes> m_files; // stable addresses: the assets point into them
    std::vector<config::EmbeddedAsset> m_assets;
    plugins::DocumentsPlugin m_plugin;
    shell::CommandTable m_commands;
};

json czechCompany() {
    return records::companyJson({{"locale", "cz"},
                                 {"interface_language", nullptr},
                                 {"is_vat_payer", true},
                                 {"ic_dph", "CZ27074358"},
                                 {"iban", "CZ6508000000192000145399"},
                                 {"swift", "FIOBCZPP"},
                                 {"qr_code_type", "qr-platba"}});
}

json slovakCompany() {
    return records::companyJson({{"locale", "sk"},
                                 {"interface_language", nullptr},
                                 {"is_vat_payer", true},
                                 {"iban", "SK3112000000198742637541"},
                                 {"swift", "TATRSKBX"},
                                 {"qr_code_type", "epc069-12"}});
}

struct Case {
    std::string file;
    json company;
    // What every printed document shows (money as the PDF and the Markdown write it; the DOCX
    // writes amounts with a point, `docx`), and what none may show.
    std::vector<std::string> printed;
    std::vector<std::string> docx;
    std::vector<std::string> absent;
    std::vector<double> lineRates;     // the rates stored on the lines
    std::optional<std::string> amount; // the payment code's amount as scanned; none: no code
    json rows;                         // the VAT rows the export writes: [rate, base, VAT]
};

std::vector<Case> cases() {
    json nonPayer = czechCompany();
    nonPayer["is_vat_payer"] = false;
    return {
        {"sample.isdoc",
         czechCompany(),
         // The standard's own sample: advances and a rounding paid it all.
         {"1,0793 Kč", "0,21837 Kč", "22,59 Kč", "20,08 Kč", "2,51 Kč", "396,58 Kč",
          "Zaplaceno zálohami", "394,07 Kč", "K úhradě", "0,00 Kč"},
         // The default template is a Slovak invoice whatever the company's country.
         {"1.0793", "0.21837", "22.59", "396.58 CZK", "Uhradené zálohami\n394.07 CZK",
          "K úhrade\n0.00 CZK"},
         {"1,08 Kč", "0,22 Kč"},
         {19, 9, 5},
         std::nullopt,
         {{19, 107.93, 22.59}, {9, 218.37, 20.08}, {5, 25.10, 2.51}}},
        {"advance-deducted.isdoc",
         czechCompany(),
         {"3 872,00 Kč", "Zaplaceno zálohami", "1 210,00 Kč", "K úhradě", "2 662,00 Kč",
          "672,00 Kč"},
         {"3872.00 CZK", "Uhradené zálohami\n1210.00 CZK", "K úhrade\n2662.00 CZK", "672.00"},
         {},
         {21, 21, 21, 21},
         "2662.00",
         {{21, 3200.00, 672.00}}},
        {"per-line-vat.isdoc",
         czechCompany(),
         // The document's 21 % row, rounded line by line; the lines compute 87 863,43.
         {"1 602,195 Kč", "418 172,90 Kč", "0,21837 Kč", "1,0793 Kč", "87 863,45 Kč", "12,95 Kč",
          "418 505,20 Kč", "506 381,60 Kč"},
         {"1602.195", "418172.90", "0.21837", "87863.45", "506381.60 CZK"},
         {"87 863,43", "87863.43", "418172.89", "1 602,20", "K úhradě"},
         {21, 21, 12, 21, 21, 21, 21},
         "506381.60",
         {{21, 418397.27, 87863.45}, {12, 107.93, 12.95}}},
        {"advance-settled-to-zero.isdoc",
         slovakCompany(),
         // VAT applies though the advance and its deduction leave nothing: the lines keep 20 %.
         {"1 000,00 €", "-1 000,00 €", "0,00 €"},
         {"DPH 20%:"},
         {"K úhrade"},
         {20, 20},
         std::nullopt,
         {{20, 0.0, 0.0}}},
        {"non-payer.isdoc",
         nonPayer,
         {"4 200,00 Kč", "1 200,00 Kč", "5 400,00 Kč"},
         {"5400.00 CZK"},
         {"DPH 21", "DPH 0", "21%", "0%"},
         {0, 0},
         "5400.00",
         {{0, 5400.00, 0.0}}},
    };
}

std::string docxText(const Bytes& docx) {
    return docx::testing::paragraphsText(docx::testing::entry(docx, "word/document.xml"));
}

TEST_F(ImportedDocuments, PrintPayAndExportAsTheirDocumentsSay) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.file);
        const std::string xml = support::readText(kData + "/" + c.file);
        const json invoice = imported(xml);
        std::vector<double> rates;
        for (const json& item : invoice.at("items"))
            rates.push_back(item.at("vat_rate").get<double>());
        EXPECT_EQ(rates, c.lineRates);

        for (const std::string layout : {"classic", "modern", "compact"}) {
            SCOPED_TRACE(layout);
            const shell::Reply pdf = run(
                "render_pdf", {{"invoice", invoice}, {"company", c.company}, {"layout", layout}});
            ASSERT_EQ(pdf.kind, shell::Reply::Kind::Bytes) << pdf.text;
            const std::string text = plain(support::pdftotext(pdf.bytes, {"-raw"}));
            for (const std::string& want : c.printed)
                EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
            for (const std::string& never : c.absent)
                EXPECT_EQ(text.find(never), std::string::npos) << never << "\n" << text;
            const auto scanned = support::zbarimg(support::pdftoppm(pdf.bytes, 1, 200));
            if (!c.amount) {
                EXPECT_FALSE(scanned) << *scanned;
                EXPECT_NE(pdf.text.find("qrFailure"), std::string::npos) << pdf.text;
                continue;
            }
            ASSERT_TRUE(scanned) << "no payment code: " << pdf.text;
            const bool epc = c.company.at("qr_code_type") == "epc069-12";
            const std::string amount = epc ? "\nEUR" + *c.amount + "\n" : "*AM:" + *c.amount + "*";
            EXPECT_NE(scanned->find(amount), std::string::npos) << *scanned;
        }

        const shell::Reply docx =
            run("render_docx", {{"invoice", invoice}, {"company", c.company}});
        ASSERT_EQ(docx.kind, shell::Reply::Kind::Bytes) << docx.text;
        const std::string words = docxText(docx.bytes);
        for (const std::string& want : c.docx)
            EXPECT_NE(words.find(want), std::string::npos) << want << "\n" << words;
        for (const std::string& never : c.absent)
            EXPECT_EQ(plain(words).find(never), std::string::npos) << never << "\n" << words;

        const shell::Reply markdown =
            run("generate_markdown", {{"invoice", invoice}, {"company", c.company}});
        ASSERT_EQ(markdown.kind, shell::Reply::Kind::Json) << markdown.text;
        const std::string md = plain(json::parse(markdown.text).get<std::string>());
        for (const std::string& want : c.printed)
            EXPECT_NE(md.find(want), std::string::npos) << want << "\n" << md;
        for (const std::string& never : c.absent)
            EXPECT_EQ(md.find(never), std::string::npos) << never << "\n" << md;

        // Exported again, the document carries the rows it was read with and reads back so.
        const shell::Reply exported =
            run("generate_isdoc", {{"invoice", invoice}, {"company", c.company}});
        ASSERT_EQ(exported.kind, shell::Reply::Kind::Json) << exported.text;
        const std::string again = json::parse(exported.text).get<std::string>();
        const json meta = json::parse(imported(again).at("isdoc_meta").get<std::string>());
        json rows = json::array();
        for (const json& row : meta.at("tax").at("subtotals"))
            rows.push_back({row.at("rate"), row.at("taxable_amount"), row.at("tax_amount")});
        EXPECT_EQ(rows, c.rows) << again;
        const json back = imported(again);
        EXPECT_EQ(back.at("total"), invoice.at("total"));
        EXPECT_EQ(back.at("vat_amount"), invoice.at("vat_amount"));
    }
}

} // namespace
