// Every real ISDOC document of the test data, stored as the import stores it, gives an invoice
// whose PDF, DOCX, Markdown and ISDOC add up to its stored header: the lines to the subtotal,
// the VAT rows to the VAT, subtotal and VAT to the total.
#include "quillora/docx/invoice_docx.h"
#include "quillora/isdoc/isdoc.h"
#include "quillora/layouts/invoice_view.h"
#include "quillora/markdown/markdown.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillora;
namespace testing_ = quillora::testing;

const std::string kStandards = QUILLORA_STANDARDS_DIR;

// A number text as ISDOC writes it, read alike under every locale.
double decimal(const std::string& text) {
    double value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(read.ec, std::errc()) << text;
    return value;
}

// An amount in cents, from a number or from a text as the documents print it ("2 500,00 Kč",
// "-200.00").
long long cents(double value) {
    return std::llround(value * 100);
}
long long cents(const std::string& printed) {
    std::string number;
    for (const char c : printed) {
        if ((c >= '0' && c <= '9') || c == '-')
            number += c;
        else if (c == ',' || c == '.')
            number += '.';
    }
    EXPECT_FALSE(number.empty()) << printed;
    return number.empty() ? 0 : cents(decimal(number));
}

struct Stored {
    std::string name;
    json invoice;
    // The sample's VAT rows (22.59 at 19 % of 107.93, ...) are not its rates' VAT of its bases;
    // documents that compute VAT rows from the rates cannot meet its stated VAT.
    bool ratesGiveItsVat = true;
};

// A supplier who is no VAT payer names its lines' rates, 23 % and 20 %, and charges no VAT.
const std::string kWithoutVat = R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="http://isdoc.cz/namespace/2013" version="6.0.2">
  <DocumentType>1</DocumentType>
  <ID>FV-7/2025</ID>
  <IssueDate>2025-03-01</IssueDate>
  <VATApplicable>false</VATApplicable>
  <LocalCurrencyCode>EUR</LocalCurrencyCode>
  <AccountingCustomerParty><Party><PartyName><Name>Odberateľ s.r.o.</Name></PartyName></Party>
  </AccountingCustomerParty>
  <InvoiceLines>
    <InvoiceLine><ID>1</ID><InvoicedQuantity unitCode="h">2</InvoicedQuantity>
      <LineExtensionAmount>50.00</LineExtensionAmount><UnitPrice>25.00</UnitPrice>
      <ClassifiedTaxCategory><Percent>23</Percent><VATCalculationMethod>0</VATCalculationMethod>
      <VATApplicable>false</VATApplicable></ClassifiedTaxCategory>
      <Item><Description>Oprava</Description></Item></InvoiceLine>
    <InvoiceLine><ID>2</ID><InvoicedQuantity unitCode="ks">1</InvoicedQuantity>
      <LineExtensionAmount>200.00</LineExtensionAmount><UnitPrice>200.00</UnitPrice>
      <ClassifiedTaxCategory><Percent>20</Percent><VATCalculationMethod>0</VATCalculationMethod>
      <VATApplicable>false</VATApplicable></ClassifiedTaxCategory>
      <Item><Description>Diel</Description></Item></InvoiceLine>
  </InvoiceLines>
  <TaxTotal><TaxAmount>0</TaxAmount></TaxTotal>
  <LegalMonetaryTotal><TaxExclusiveAmount>250.00</TaxExclusiveAmount>
    <TaxInclusiveAmount>250.00</TaxInclusiveAmount><PayableAmount>250.00</PayableAmount>
  </LegalMonetaryTotal>
</Invoice>
)";

std::vector<Stored> importedTestDocuments() {
    const auto parse = [](const std::string& xml) {
        auto parsed = isdoc::parseIsdocInvoice(xml, "2000-01-01");
        EXPECT_TRUE(parsed) << parsed.error().message;
        return parsed ? parsed.value() : json::object();
    };
    const auto pdf = testing_::readFile(kStandards + "/invoice-with-isdoc.pdf");
    const auto embedded = isdoc::extractIsdocFromPdf(pdf);
    EXPECT_TRUE(embedded) << embedded.error().message;
    return {
        {"sample.isdoc", parse(testing_::readText(kStandards + "/sample.isdoc")), false},
        {"invoice-with-isdoc.pdf", parse(embedded ? embedded.value() : "")},
        {"advance-deducted.isdoc",
         parse(testing_::readText(kStandards + "/advance-deducted.isdoc"))},
        {"a supplier who is no VAT payer", parse(kWithoutVat)},
    };
}

std::vector<std::string> texts(const pugi::xml_document& doc, const char* path) {
    std::vector<std::string> out;
    for (const auto& node : doc.select_nodes(path))
        out.emplace_back(node.node().text().get());
    return out;
}

long long sum(const std::vector<std::string>& printed) {
    long long total = 0;
    for (const auto& text : printed)
        total += cents(text);
    return total;
}

TEST(IsdocDocuments, EveryImportedTestDocumentAddsUpInEveryDocument) {
    const json company = testing_::companyJson({{"locale", "cz"}, {"is_vat_payer", true}});
    const CompanyRecord companyRecord = parseCompanyRecord(company);
    for (const Stored& stored : importedTestDocuments()) {
        SCOPED_TRACE(stored.name);
        const json& inv = stored.invoice;
        const InvoiceRecord record = parseInvoiceRecord(inv);
        const long long subtotal = cents(inv["subtotal"].get<double>());
        const long long vat = cents(inv["vat_amount"].get<double>());
        const long long total = cents(inv["total"].get<double>());

        // The stored header and lines.
        EXPECT_EQ(subtotal + vat, total);
        long long lines = 0;
        for (const json& item : inv["items"]) {
            EXPECT_EQ(cents(item["quantity"].get<double>() * item["unit_price"].get<double>()),
                      cents(item["line_total"].get<double>()))
                << item["description"];
            lines += cents(item["line_total"].get<double>());
        }
        EXPECT_EQ(lines, subtotal);

        // DOCX: each line's price is quantity x unit price, the VAT rows are by rate.
        const json docx = docx::docxTemplateData(record, companyRecord, std::nullopt);
        long long docxLines = 0;
        for (const json& item : docx["items"])
            docxLines += cents(item["total_price"].get<std::string>());
        EXPECT_EQ(docxLines, subtotal);
        long long bases = 0;
        long long vatRows = 0;
        for (const json& row : docx["vat_breakdown"]) {
            bases += cents(row["base"].get<std::string>());
            vatRows += cents(row["amount"].get<std::string>());
        }
        EXPECT_EQ(bases, subtotal);
        if (stored.ratesGiveItsVat) {
            EXPECT_EQ(vatRows, vat);
        }

        // Markdown: the VAT rows between the subtotal and the total.
        const auto markdown = markdown::generateMarkdown(record, companyRecord);
        ASSERT_TRUE(markdown) << markdown.error().message;
        long long markdownVat = 0;
        int markdownRows = 0;
        for (std::size_t at = 0; (at = markdown.value().find("- **DPH ", at)) != std::string::npos;
             ++markdownRows) {
            const auto from = markdown.value().find(":** ", at) + 4;
            const auto end = markdown.value().find('\n', from);
            markdownVat += cents(markdown.value().substr(from, end - from));
            at = end;
        }
        EXPECT_GT(markdownRows, 0);
        if (stored.ratesGiveItsVat) {
            EXPECT_EQ(markdownVat, vat);
        }

        // PDF: the printed lines, subtotal, VAT rows and total.
        const auto view = layouts::invoiceViewFromRecords(
            record, companyRecord, layouts::PdfLayout::Classic, std::nullopt, "cz");
        ASSERT_TRUE(view) << view.error().message;
        long long pdfLines = 0;
        for (const auto& row : view.value().items)
            pdfLines += cents(row.lineTotal);
        EXPECT_EQ(pdfLines, cents(view.value().subtotal));
        long long pdfVat = 0;
        for (const auto& row : view.value().vatRows)
            pdfVat += cents(row.amount);
        if (stored.ratesGiveItsVat) {
            EXPECT_EQ(cents(view.value().subtotal) + pdfVat, cents(view.value().total));
        }

        // ISDOC: valid, its lines and rows add up to its totals, and every line's quantity x
        // unit price gives its amount.
        const auto xml = isdoc::generateIsdocXml(record, companyRecord);
        ASSERT_TRUE(xml) << xml.error().message;
        testing_::TempDir dir;
        const auto file = dir.write("invoice.isdoc", xml.value());
        const auto lint = testing_::runTool(
            {"xmllint", "--noout", "--schema", kStandards + "/isdoc-invoice-6.0.2.xsd", file});
        EXPECT_EQ(lint.status, 0) << lint.err;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.value().c_str()));
        const auto at = [](std::string path) {
            std::string xpath;
            for (std::size_t from = 0; from < path.size();) {
                const auto slash = path.find('/', from);
                xpath += "/*[local-name()='" + path.substr(from, slash - from) + "']";
                from = slash == std::string::npos ? path.size() : slash + 1;
            }
            return xpath;
        };
        const long long net =
            sum(texts(doc, at("Invoice/LegalMonetaryTotal/TaxExclusiveAmount").c_str()));
        EXPECT_EQ(net, subtotal);
        EXPECT_EQ(
            sum(texts(doc, at("Invoice/InvoiceLines/InvoiceLine/LineExtensionAmount").c_str())),
            net);
        EXPECT_EQ(sum(texts(doc, at("Invoice/TaxTotal/TaxSubTotal/TaxableAmount").c_str())), net);
        const long long isdocVat = sum(texts(doc, at("Invoice/TaxTotal/TaxAmount").c_str()));
        EXPECT_EQ(net + isdocVat,
                  sum(texts(doc, at("Invoice/LegalMonetaryTotal/TaxInclusiveAmount").c_str())));
        if (stored.ratesGiveItsVat) {
            EXPECT_EQ(sum(texts(doc, at("Invoice/TaxTotal/TaxSubTotal/TaxAmount").c_str())),
                      isdocVat);
        }
        const auto quantities =
            texts(doc, at("Invoice/InvoiceLines/InvoiceLine/InvoicedQuantity").c_str());
        const auto prices = texts(doc, at("Invoice/InvoiceLines/InvoiceLine/UnitPrice").c_str());
        const auto amounts =
            texts(doc, at("Invoice/InvoiceLines/InvoiceLine/LineExtensionAmount").c_str());
        ASSERT_EQ(quantities.size(), amounts.size());
        for (std::size_t i = 0; i < amounts.size(); ++i)
            EXPECT_EQ(cents(decimal(quantities[i]) * decimal(prices[i])), cents(amounts[i]))
                << "line " << i + 1;
    }
}

// Regression: an invoice of the deducted advance was stored with the VAT still due as its VAT,
// and so did not add up; what was deducted and what is left to pay are kept in the metadata.
TEST(IsdocDocuments, DeductedAdvancesAreKeptInTheMetadata) {
    const std::string xml = testing_::readText(kStandards + "/advance-deducted.isdoc");
    const auto parsed = isdoc::parseIsdocInvoice(xml, "2000-01-01");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed.value()["vat_amount"], 672);
    EXPECT_EQ(parsed.value()["status"], "sent");
    EXPECT_EQ(parsed.value()["due_date"], "2025-04-14");
    EXPECT_EQ(parsed.value()["payment_method"], "Bank transfer");
    EXPECT_EQ(isdoc::extractIsdocMetadata(xml)["settlement"],
              nlohmann::ordered_json::parse(R"({"tax_inclusive_amount": 3872,
                "already_claimed_tax_inclusive_amount": 1210,
                "paid_deposits_amount": 0, "payable_rounding_amount": 0,
                "payable_amount": 2662})"));
}

// Regression: the lines of a supplier who charges no VAT kept their rates, so that every
// document of the imported invoice printed "DPH 23 %: 11,50 €" and "DPH 20 %: 40,00 €" between a
// subtotal and a total of 250,00 €. They are stored at 0 %; the metadata keeps the rates.
TEST(IsdocDocuments, LinesChargedNoVatAreStoredAtNoRate) {
    const auto parsed = isdoc::parseIsdocInvoice(kWithoutVat, "2000-01-01");
    ASSERT_TRUE(parsed) << parsed.error().message;
    for (const json& item : parsed.value()["items"])
        EXPECT_EQ(item["vat_rate"], 0) << item["description"];
    EXPECT_EQ(isdoc::extractIsdocMetadata(kWithoutVat)["tax"]["line_rates"],
              nlohmann::ordered_json::parse("[23, 20]"));

    const InvoiceRecord record = parseInvoiceRecord(parsed.value());
    const CompanyRecord company = parseCompanyRecord(testing_::companyJson());
    const auto markdown = markdown::generateMarkdown(record, company);
    ASSERT_TRUE(markdown) << markdown.error().message;
    EXPECT_EQ(markdown.value().find("DPH 23"), std::string::npos) << markdown.value();
    EXPECT_EQ(markdown.value().find("DPH 20"), std::string::npos) << markdown.value();
    const auto view = layouts::invoiceViewFromRecords(record, company, layouts::PdfLayout::Classic,
                                                      std::nullopt, "sk");
    ASSERT_TRUE(view) << view.error().message;
    for (const auto& row : view.value().vatRows)
        EXPECT_EQ(cents(row.amount), 0) << row.amount;
    for (const json& row : docx::docxTemplateData(record, company, std::nullopt)["vat_breakdown"])
        EXPECT_EQ(cents(row["amount"].get<std::string>()), 0) << row;
}

} // namespace
