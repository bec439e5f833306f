// The ISDOC writer: every document of a table of invoices validates against the official schema
// (xmllint), carries the values the rules derive, and reads back into the same invoice.
#include "quillora/isdoc/isdoc.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillora::isdoc;
namespace testing_ = quillora::testing;

// Every export in this file is checked against this one schema file; QUILLORA_STANDARDS_DIR is a
// macro naming the directory that also holds the sample documents the second test imports.
const std::string kSchema = std::string(QUILLORA_STANDARDS_DIR) + "/isdoc-invoice-6.0.2.xsd";

// The values these tests assert on, over the shared default records.
json company(const json& over = json::object()) {
    // Each case passes only the keys it changes as over, which withOverrides lays on this base;
    // the empty bank account and the accented name give the writer an empty field and non-ASCII
    // text to carry.
    return testing_::withOverrides(testing_::companyJson({{"name", "Dodávateľ s.r.o."},
                                                          {"postal_code", "81101"},
                                                          {"bank_account", ""},
                                                          {"qr_code_type", testing_::absent()}}),
                                   over);
}

// The lines give 2 x 100 = 200 at 23 % (VAT 46.00) and 0.25 x 200 = 50 at 5 % (VAT 2.50), 250 in
// all, but the stated VAT 51.25 is 20.50 % of 250, not their 48.50. The case without items takes
// its 20.50 % rate from this, and the typed invoice case overrides it to 48.50 and 298.50. The
// notes hold XML markup and the address a street, a number and a letter, for escaping and
// splitting.
json invoice(const json& over = json::object()) {
    return testing_::withOverrides(
        testing_::invoiceJson({{"subtotal", 250.0},
                               {"vat_amount", 51.25},
                               {"total", 301.25},
                               {"notes", "R&D <work>"},
                               {"payment_date", testing_::absent()},
                               {"status", testing_::absent()},
                               {"client",
                                {{"name", "Odberateľ a.s."},
                                 {"address", "Nám. SNP 12/A"},
                                 {"city", "Košice"},
                                 {"postal_code", "04001"},
                                 {"country", "Slovakia"},
                                 {"ic_dph", "SK2087654321"},
                                 {"dic", testing_::absent()},
                                 {"email", testing_::absent()},
                                 {"phone", testing_::absent()}}},
                               {"items", json::array({{{"description", "Programovanie"},
                                                       {"quantity", 2},
                                                       {"unit", "h"},
                                                       {"unit_price", 100},
                                                       {"vat_rate", 23},
                                                       {"line_total", 200}},
                                                      {{"description", "Kniha"},
                                                       {"quantity", 0.25},
                                                       {"unit", "ks"},
                                                       {"unit_price", 200},
                                                       {"vat_rate", 5},
                                                       {"line_total", 50}}})}}),
        over);
}

// Turns both JSON values into records with the shared parsers and exports them. A default stamp
// leaves the UUID and generation time to the export, so two calls differ in those, as
// TwoExportsDifferOnlyInUuidAndGenerationTime checks.
std::string isdocXml(const json& inv, const json& co, ExportStamp stamp = {}) {
    auto xml = generateIsdocXml(quillora::parseInvoiceRecord(inv), quillora::parseCompanyRecord(co),
                                std::move(stamp));
    EXPECT_TRUE(xml) << xml.error().message;
    // A failed export gives an empty string rather than reading the value of an error, so the case
    // goes on and its other checks fail with their own messages.
    return xml ? std::move(xml).value() : std::string();
}

// Returns an empty string when xmllint accepts the document and its error output otherwise, so
// EXPECT_EQ(validate(xml), "") prints the schema's complaints on failure.
std::string validate(const std::string& xml) {
    testing_::TempDir dir;
    // xmllint runs as a separate process and reads a file, so the text goes to a temporary
    // directory first.
    const auto file = dir.write("invoice.isdoc", xml);
    const auto run = testing_::runTool({"xmllint", "--noout", "--schema", kSchema, file.string()});
    return run.status == 0 ? std::string() : run.err;
}

// The texts of every element reached by the path of local names, in document order.
std::vector<std::string> values(const std::string& xml, const std::string& xpath) {
    // Parses the text afresh on each call, one parse per path asked for; a document that fails to
    // parse fails the test and yields no values, since nothing in an empty document matches.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    std::vector<std::string> out;
    // A path ending in an @ step selects attributes, whose value is taken; otherwise the element's
    // text, which is "" for an element written empty. So a want of {""} demands the element
    // present and empty, while {} demands it absent.
    for (const auto& node : doc.select_nodes(xpath.c_str()))
        out.emplace_back(node.attribute() ? node.attribute().value() : node.node().text().get());
    return out;
}

// The XPath of a path of local names ("/Invoice/TaxTotal/TaxAmount"; a last step "@name" is an
// attribute), whatever the document's namespace.
std::string localXpath(const std::string& path) {
    std::string xpath;
    // Starting at 1 skips the leading slash, so every path passed here must begin with one.
    for (std::size_t at = 1; at < path.size();) {
        const auto slash = path.find('/', at);
        const std::string step = path.substr(at, slash - at);
        xpath += step.starts_with('@') ? "/" + step : "/*[local-name()='" + step + "']";
        // On the last step find gives npos, the substr above takes the rest of the path, and
        // jumping to the end stops the loop.
        at = slash == std::string::npos ? path.size() : slash + 1;
    }
    return xpath;
}

// Each case is one export checked twice: against the schema, and at each listed path against the
// exact texts expected there, which fixes number formats such as two decimals as well as the
// values.
TEST(IsdocExport, EveryInvoiceOfTheTableValidatesAndCarriesItsValues) {
    // A case's invoice and company start from the defaults above; want lists texts in document
    // order, one per element found, so the number of elements is checked as well.
    struct Case {
        std::string name;
        json invoice;
        json company;
        // xpath -> the texts expected there
        std::vector<std::pair<std::string, std::vector<std::string>>> want;
    };
    // In the first case the rows follow the lines' rates, 23 % of 200 = 46.00 and 5 % of 50 =
    // 2.50, in the order the lines give them, and the note comes back with its markup as text.
    // Across these cases the document's VATApplicable is true only where the company pays VAT and
    // some line has a rate above 0, while a company that pays none keeps its line's 20.00 in
    // ClassifiedTaxCategory and has a single 0.00 row.
    const std::vector<Case> cases = {
        {"Slovak payer, 23 % and 5 %",
         invoice(),
         company(),
         {{"/Invoice/VATApplicable", {"true"}},
          {"/Invoice/TaxPointDate", {"2025-02-28"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxCategory/Percent", {"23.00", "5.00"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxableAmount", {"200.00", "50.00"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxAmount", {"46.00", "2.50"}},
          {"/Invoice/InvoiceLines/InvoiceLine/ClassifiedTaxCategory/VATApplicable",
           {"true", "true"}},
          {"/Invoice/InvoiceLines/InvoiceLine/InvoicedQuantity", {"2.00", "0.25"}},
          {"/Invoice/Note", {"R&D <work>"}},
          {"/Invoice/PaymentMeans/Payment/Details/VariableSymbol", {"0042"}},
          {"/Invoice/AccountingCustomerParty/Party/PostalAddress/StreetName", {"Nám. SNP"}},
          {"/Invoice/AccountingCustomerParty/Party/PostalAddress/BuildingNumber", {"12/A"}}}},
        {"not a VAT payer with items at 20 %",
         invoice({{"items",
                   {{{"description", "Práca"},
                     {"quantity", 1},
                     {"unit", "h"},
                     {"unit_price", 100},
                     {"vat_rate", 20},
                     {"line_total", 100}}}},
                  {"subtotal", 100},
                  {"vat_amount", 0},
                  {"total", 100}}),
         company({{"is_vat_payer", false}, {"ic_dph", ""}}),
         {{"/Invoice/VATApplicable", {"false"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionTaxAmount", {"0.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/ClassifiedTaxCategory/Percent", {"20.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/ClassifiedTaxCategory/VATApplicable", {"false"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxCategory/Percent", {"0.00"}},
          {"/Invoice/AccountingSupplierParty/Party/PartyTaxScheme/CompanyID", {}}}},
        {"payer whose items all have rate 0",
         invoice({{"items",
                   {{{"description", "Export"},
                     {"quantity", 0},
                     {"unit_price", 10},
                     {"vat_rate", 0},
                     {"line_total", 30}}}}}),
         company(),
         {{"/Invoice/VATApplicable", {"false"}},
          {"/Invoice/InvoiceLines/InvoiceLine/InvoicedQuantity", {"0.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionAmount", {"30.00"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxCategory/Percent", {"0.00"}}}},
        {"payer with a 0 % line beside a 20 % line, a unit with markup",
         invoice({{"items",
                   {{{"description", "Práca"},
                     {"quantity", 1},
                     {"unit", "m\"<2>&"},
                     {"unit_price", 100},
                     {"vat_rate", 20},
                     {"line_total", 100}},
                    {{"description", "Export"},
                     {"quantity", 1},
                     {"unit", "ks"},
                     {"unit_price", 50},
                     {"vat_rate", 0},
                     {"line_total", 50}}}},
                  {"subtotal", 150},
                  {"vat_amount", 20},
                  {"total", 170}}),
         company(),
         {{"/Invoice/VATApplicable", {"true"}},
          {"/Invoice/InvoiceLines/InvoiceLine/ClassifiedTaxCategory/VATApplicable",
           {"true", "false"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionTaxAmount", {"20.00", "0.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/UnitPriceTaxInclusive", {"120.00", "50.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/InvoicedQuantity/@unitCode", {"m\"<2>&", "ks"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxCategory/Percent", {"20.00", "0.00"}}}},
        {"Czech payer without IČ DPH and parties without IČO",
         invoice({{"currency", "CZK"},
                  {"client",
                   {{"name", "Zákazník"}, {"country", "Česká republika"}, {"ico", nullptr}}}}),
         company({{"locale", "cz"},
                  {"ico", ""},
                  {"ic_dph", ""},
                  {"dic", "CZ12345678"},
                  {"iban", ""},
                  {"swift", ""}}),
         {{"/Invoice/AccountingSupplierParty/Party/PartyTaxScheme/CompanyID", {"CZ12345678"}},
          {"/Invoice/AccountingSupplierParty/Party/PartyIdentification/ID", {""}},
          {"/Invoice/AccountingCustomerParty/Party/PartyIdentification/ID", {""}},
          {"/Invoice/AccountingCustomerParty/Party/PostalAddress/Country/IdentificationCode",
           {"CZ"}},
          {"/Invoice/PaymentMeans/Payment/Details/IBAN", {""}},
          {"/Invoice/PaymentMeans/Payment/Details/BIC", {""}}}},
        {"Slovak company with a Czech client and one abroad",
         invoice({{"client", {{"name", "Klient"}, {"country", "CZE"}}}}),
         company(),
         {{"/Invoice/AccountingCustomerParty/Party/PostalAddress/Country/Name",
           {"Česká republika"}},
          {"/Invoice/AccountingSupplierParty/Party/PostalAddress/Country/Name",
           {"Slovenská republika"}}}},
        {"client abroad is declared in its own country",
         invoice({{"client", {{"name", "Kunde GmbH"}, {"country", "Nemecko"}}}}),
         company({{"locale", "cz"}}),
         {{"/Invoice/AccountingCustomerParty/Party/PostalAddress/Country/IdentificationCode",
           {"DE"}},
          {"/Invoice/AccountingCustomerParty/Party/PostalAddress/Country/Name", {"Deutschland"}},
          {"/Invoice/AccountingSupplierParty/Party/PostalAddress/Country/IdentificationCode",
           {"CZ"}}}},
        {"client in a country no name matches keeps its text without a code",
         invoice({{"client", {{"name", "Firma"}, {"country", " Atlantída "}}}}),
         company(),
         {{"/Invoice/AccountingCustomerParty/Party/PostalAddress/Country/IdentificationCode", {""}},
          {"/Invoice/AccountingCustomerParty/Party/PostalAddress/Country/Name", {"Atlantída"}}}},
        // Regression: the schema demands a line, and the export wrote none; then it wrote one
        // at 0 %, so that a reader computing the rate rows from the lines found no VAT.
        {"invoice without items carries its totals on a line whose rate gives its VAT",
         invoice({{"items", json::array()}}),
         company(),
         {{"/Invoice/VATApplicable", {"true"}},
          {"/Invoice/InvoiceLines/InvoiceLine/InvoicedQuantity", {"1.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionAmount", {"250.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionTaxAmount", {"51.25"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionAmountTaxInclusive", {"301.25"}},
          {"/Invoice/InvoiceLines/InvoiceLine/UnitPrice", {"250.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/ClassifiedTaxCategory/Percent", {"20.50"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxableAmount", {"250.00"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxCategory/Percent", {"20.50"}},
          {"/Invoice/TaxTotal/TaxAmount", {"51.25"}},
          {"/Invoice/LegalMonetaryTotal/PayableAmount", {"301.25"}}}},
        {"invoice of a company that is no VAT payer without items has one line at 0 %",
         invoice({{"items", json::array()}, {"vat_amount", 0}, {"total", 250}}),
         company({{"is_vat_payer", false}}),
         {{"/Invoice/VATApplicable", {"false"}},
          {"/Invoice/InvoiceLines/InvoiceLine/ClassifiedTaxCategory/Percent", {"0.00"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionAmount", {"250.00"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxCategory/Percent", {"0.00"}}}},
        // Regression: the IBAN and BIC went out as typed, and unit prices and quantities were
        // cut to two decimals, so that quantity x unit price missed the line amount.
        {"machine-read values in machine form",
         invoice({{"currency", "czk"},
                  {"items",
                   {{{"description", "Papier"},
                     {"quantity", 1000},
                     {"unit", "ks"},
                     {"unit_price", 0.21837},
                     {"vat_rate", 9},
                     {"line_total", 218.37}},
                    {{"description", "Kábel"},
                     {"quantity", 0.125},
                     {"unit", "m"},
                     {"unit_price", 12.345},
                     {"vat_rate", 23},
                     {"line_total", 1.54}}}}}),
         company({{"iban", " sk31 1200 0000\u00a01987 4263 7541 "}, {"swift", "tatr skbx"}}),
         {{"/Invoice/PaymentMeans/Payment/Details/IBAN", {"SK3112000000198742637541"}},
          {"/Invoice/PaymentMeans/Payment/Details/BIC", {"TATRSKBX"}},
          {"/Invoice/LocalCurrencyCode", {"CZK"}},
          {"/Invoice/InvoiceLines/InvoiceLine/UnitPrice", {"0.21837", "12.345"}},
          {"/Invoice/InvoiceLines/InvoiceLine/InvoicedQuantity", {"1000.00", "0.125"}},
          {"/Invoice/InvoiceLines/InvoiceLine/UnitPriceTaxInclusive", {"0.2380233", "15.18435"}},
          {"/Invoice/InvoiceLines/InvoiceLine/LineExtensionAmount", {"218.37", "1.54"}}}},
        {"control characters and no delivery date",
         invoice({{"notes", std::string("bell\x07 and\x1b escape\ttab")},
                  {"delivery_date", nullptr},
                  {"client", {{"name", std::string("Nul\x01l s.r.o.")}}},
                  {"payment_method", nullptr}}),
         company({{"name", std::string("Firma\x0b")}}),
         {{"/Invoice/Note", {"bell and escape\ttab"}},
          {"/Invoice/TaxPointDate", {}},
          {"/Invoice/AccountingCustomerParty/Party/PartyName/Name", {"Null s.r.o."}},
          {"/Invoice/AccountingSupplierParty/Party/PartyName/Name", {"Firma"}},
          {"/Invoice/PaymentMeans/Payment/PaymentMeansCode", {"42"}}}},
        {"invoice number without digits, cash, empty addresses",
         invoice({{"invoice_number", "ZALOHA"},
                  {"payment_method", "cash"},
                  {"client", {{"name", "X"}, {"address", nullptr}, {"city", nullptr}}}}),
         company({{"address", ""}}),
         {{"/Invoice/PaymentMeans/Payment/Details/VariableSymbol", {""}},
          {"/Invoice/PaymentMeans/Payment/PaymentMeansCode", {"10"}},
          {"/Invoice/AccountingCustomerParty/Party/PostalAddress/CityName", {""}}}},
    };
    // In the machine-form case the tax-inclusive unit prices are unit price times one plus the
    // rate, left unrounded: 0.21837 x 1.09 = 0.2380233 and 12.345 x 1.23 = 15.18435, while the
    // line amounts stay the stored 218.37 and 1.54. In the case without items the single line has
    // quantity 1 at 250.00 and rate 20.50, which is 51.25 / 250 x 100, so a reader computing rows
    // from lines gets the stated VAT back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Default stamp: the UUID and generation time change from case to case, and no want path
        // looks at them.
        const std::string xml = isdocXml(c.invoice, c.company);
        EXPECT_EQ(validate(xml), "");
        // Each path becomes a namespace-free XPath and its texts are compared as a whole list, so
        // a missing, extra or reordered element fails as surely as a wrong value.
        for (const auto& [path, want] : c.want)
            EXPECT_EQ(values(xml, localXpath(path)), want) << path;
    }
}

// Three lines at 20 % whose VAT the document rounds line by line (28 160,05 + 28 160,06 +
// 28 160,07 = 84 480,18, where the rate of their sum gives 84 480,17) and one at 10 %.
const std::string kRowsRoundedPerLine = R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="http://isdoc.cz/namespace/2013" version="6.0.2">
  <DocumentType>1</DocumentType><ID>FV-2025-0107</ID><IssueDate>2025-05-02</IssueDate>
  <VATApplicable>true</VATApplicable><LocalCurrencyCode>CZK</LocalCurrencyCode>
  <AccountingCustomerParty><Party><PartyName><Name>Odběratel a.s.</Name></PartyName></Party>
  </AccountingCustomerParty>
  <InvoiceLines>
    <InvoiceLine><InvoicedQuantity>1</InvoicedQuantity>
      <LineExtensionAmount>140800.24</LineExtensionAmount><UnitPrice>140800.24</UnitPrice>
      <ClassifiedTaxCategory><Percent>20</Percent><VATApplicable>true</VATApplicable>
      </ClassifiedTaxCategory><Item><Description>Stavba, 1. etapa</Description></Item>
    </InvoiceLine>
    <InvoiceLine><InvoicedQuantity>1</InvoicedQuantity>
      <LineExtensionAmount>140800.29</LineExtensionAmount><UnitPrice>140800.29</UnitPrice>
      <ClassifiedTaxCategory><Percent>20</Percent><VATApplicable>true</VATApplicable>
      </ClassifiedTaxCategory><Item><Description>Stavba, 2. etapa</Description></Item>
    </InvoiceLine>
    <InvoiceLine><InvoicedQuantity>1</InvoicedQuantity>
      <LineExtensionAmount>140800.34</LineExtensionAmount><UnitPrice>140800.34</UnitPrice>
      <ClassifiedTaxCategory><Percent>20</Percent><VATApplicable>true</VATApplicable>
      </ClassifiedTaxCategory><Item><Description>Stavba, 3. etapa</Description></Item>
    </InvoiceLine>
    <InvoiceLine><InvoicedQuantity>1</InvoicedQuantity>
      <LineExtensionAmount>4009.56</LineExtensionAmount><UnitPrice>4009.56</UnitPrice>
      <ClassifiedTaxCategory><Percent>10</Percent><VATApplicable>true</VATApplicable>
      </ClassifiedTaxCategory><Item><Description>Projekt</Description></Item>
    </InvoiceLine>
  </InvoiceLines>
  <TaxTotal>
    <TaxSubTotal><TaxableAmount>422400.87</TaxableAmount><TaxAmount>84480.18</TaxAmount>
      <TaxInclusiveAmount>506881.05</TaxInclusiveAmount><TaxCategory><Percent>20</Percent>
      </TaxCategory></TaxSubTotal>
    <TaxSubTotal><TaxableAmount>4009.56</TaxableAmount><TaxAmount>400.96</TaxAmount>
      <TaxInclusiveAmount>4410.52</TaxInclusiveAmount><TaxCategory><Percent>10</Percent>
      </TaxCategory></TaxSubTotal>
    <TaxAmount>84881.14</TaxAmount>
  </TaxTotal>
  <LegalMonetaryTotal><TaxExclusiveAmount>426410.43</TaxExclusiveAmount>
    <TaxInclusiveAmount>511291.57</TaxInclusiveAmount><PayableAmount>511291.57</PayableAmount>
  </LegalMonetaryTotal>
</Invoice>
)";

// The invoice as the import stores it: the parsed columns and the document's metadata.
json imported(const std::string& xml) {
    // A failed parse fails the test and leaves an empty object, so the metadata below is still
    // attached and the case still runs.
    auto parsed = parseIsdocInvoice(xml, "2000-01-01");
    EXPECT_TRUE(parsed) << parsed.error().message;
    json invoice = parsed ? parsed.value() : json::object();
    // The metadata is stored as dumped JSON text under isdoc_meta rather than as an object; the
    // cases below expect figures only the document holds, such as the sample's VAT rows, so this
    // text has to travel with the invoice.
    invoice["isdoc_meta"] = extractIsdocMetadata(xml).dump();
    return invoice;
}

// An amount the writer wrote, in cents.
long long cents(const std::string& text) {
    // Rounding to the nearest cent, not truncating, keeps a text like 84480.18 from becoming
    // 8448017 when its double falls just below the decimal; comparing in cents also makes "0",
    // "0.0" and "0.00" equal.
    return std::llround(quillora::testing::readNumber(text) * 100);
}

// An imported invoice goes out again with the figures of its document while they hold: its VAT
// rows as the document states them, and what the document left to pay. Regression: the rows were
// computed from the lines, a cent off the document's own where it rounds line by line, and the
// re-export of an invoice whose advances paid it all asked for its whole total again.
TEST(IsdocExport, AnImportedInvoiceGoesOutWithItsDocumentsFigures) {
    // Every case is exported with a fixed stamp and a Czech paying company, then checked three
    // ways: the listed texts, the standard's arithmetic between rows and totals, and that an
    // import of the output exports the same figures again.
    const std::string standards = QUILLORA_STANDARDS_DIR;
    const json sample = imported(testing_::readText(standards + "/sample.isdoc"));
    const json advance = imported(testing_::readText(standards + "/advance-deducted.isdoc"));
    // A line edited, and the totals recomputed as the editor does.
    json changed = imported(kRowsRoundedPerLine);
    // The fourth line, at 10 %, gains a cent: the subtotal becomes 426410.44 and the VAT 84881.13,
    // the 20 % base's 84480.17 plus 400.96, as the rates of the sums give it; the total stays
    // 511291.57 because the cent added to the base is the cent dropped from the VAT.
    changed["items"][3]["line_total"] = 4009.57;
    changed["items"][3]["unit_price"] = 4009.57;
    changed["subtotal"] = 426410.44;
    changed["vat_amount"] = 84881.13;
    changed["total"] = 511291.57;
    struct Case {
        std::string name;
        json invoice;
        std::vector<std::pair<std::string, std::vector<std::string>>> want;
    };
    // The per-line document keeps its 84480.18 row, while the changed copy expects 84480.17, the
    // rate of its 422400.87 base, though its 20 % lines are untouched. The sample's rows sum to
    // 45.18, and its 396.58 less 394.07 of deposits leaves 2.51, which the -2.51 rounding brings
    // to a payable 0.00. The advance's 672.00 is 21 % of 3200.00, 3872.00 inclusive, and less the
    // 1210.00 already claimed leaves 2662.00.
    const std::vector<Case> cases = {
        {"document rows rounded line by line",
         imported(kRowsRoundedPerLine),
         {{"/Invoice/TaxTotal/TaxSubTotal/TaxCategory/Percent", {"20.00", "10.00"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxableAmount", {"422400.87", "4009.56"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxAmount", {"84480.18", "400.96"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxInclusiveAmount", {"506881.05", "4410.52"}},
          {"/Invoice/TaxTotal/TaxAmount", {"84881.14"}},
          {"/Invoice/LegalMonetaryTotal/PayableAmount", {"511291.57"}}}},
        {"a line changed since: the rows its lines give",
         changed,
         {{"/Invoice/TaxTotal/TaxSubTotal/TaxAmount", {"84480.17", "400.96"}}}},
        {"the standard's sample: advances paid it all",
         sample,
         {{"/Invoice/TaxTotal/TaxSubTotal/TaxAmount", {"22.59", "20.08", "2.51"}},
          {"/Invoice/TaxTotal/TaxAmount", {"45.18"}},
          {"/Invoice/LegalMonetaryTotal/TaxInclusiveAmount", {"396.58"}},
          {"/Invoice/LegalMonetaryTotal/PaidDepositsAmount", {"394.07"}},
          {"/Invoice/LegalMonetaryTotal/PayableRoundingAmount", {"-2.51"}},
          {"/Invoice/LegalMonetaryTotal/PayableAmount", {"0.00"}},
          {"/Invoice/PaymentMeans/Payment/PaidAmount", {"0.00"}}}},
        {"an advance deducted",
         advance,
         {{"/Invoice/TaxTotal/TaxSubTotal/TaxableAmount", {"3200.00"}},
          {"/Invoice/TaxTotal/TaxSubTotal/TaxAmount", {"672.00"}},
          {"/Invoice/LegalMonetaryTotal/PaidDepositsAmount", {"1210.00"}},
          {"/Invoice/LegalMonetaryTotal/PayableAmount", {"2662.00"}},
          {"/Invoice/PaymentMeans/Payment/PaidAmount", {"2662.00"}}}},
        // Each row's inclusive amount is its base and its VAT: 16.50 x 1.23 would give 20.29.
        {"a typed row whose base times the rate rounds otherwise",
         invoice({{"subtotal", 16.5},
                  {"vat_amount", 3.8},
                  {"total", 20.3},
                  {"items", json::array({{{"description", "Služba"},
                                          {"quantity", 1},
                                          {"unit", "ks"},
                                          {"unit_price", 16.5},
                                          {"vat_rate", 23},
                                          {"line_total", 16.5}}})}}),
         {{"/Invoice/TaxTotal/TaxSubTotal/TaxInclusiveAmount", {"20.30"}}}},
        {"a typed invoice",
         invoice({{"vat_amount", 48.5}, {"total", 298.5}}),
         {{"/Invoice/TaxTotal/TaxSubTotal/TaxAmount", {"46.00", "2.50"}},
          {"/Invoice/LegalMonetaryTotal/PaidDepositsAmount", {"0"}},
          {"/Invoice/LegalMonetaryTotal/PayableRoundingAmount", {"0.0"}},
          {"/Invoice/LegalMonetaryTotal/PayableAmount", {"298.50"}}}},
    };
    // A fixed stamp makes the first and the second export of each case carry the same UUID and
    // generation time.
    const ExportStamp stamp{"A3F09B1C-0D4E-7A21-9C3B-5E6F70819AB2", "2025-03-07T10:20:30.123Z"};
    // The same company exports each case and its re-import, so any difference between the two
    // exports comes from the invoice alone.
    const json payer = company({{"locale", "cz"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = isdocXml(c.invoice, payer, stamp);
        EXPECT_EQ(validate(xml), "");
        // Texts are compared as written here, so the typed invoice's "0" and "0.0" pin the exact
        // forms, unlike the cents comparisons that follow.
        for (const auto& [path, want] : c.want)
            EXPECT_EQ(values(xml, localXpath(path)), want) << path;

        // The figures agree with one another as the standard defines them.
        const auto at = [&](const std::string& path) { return values(xml, localXpath(path)); };
        const auto bases = at("/Invoice/TaxTotal/TaxSubTotal/TaxableAmount");
        const auto taxes = at("/Invoice/TaxTotal/TaxSubTotal/TaxAmount");
        const auto inclusive = at("/Invoice/TaxTotal/TaxSubTotal/TaxInclusiveAmount");
        long long vat = 0;
        for (std::size_t i = 0; i < bases.size(); ++i) {
            // Each row's inclusive amount must be exactly its base plus its VAT in cents, and the
            // rows' VAT must add up to the header's; for the per-line document that is 84480.18 +
            // 400.96 = 84881.14.
            EXPECT_EQ(cents(inclusive[i]), cents(bases[i]) + cents(taxes[i])) << "row " << i + 1;
            vat += cents(taxes[i]);
        }
        // The path names TaxAmount directly under TaxTotal, so its first match is the header total
        // and not a row's, whose TaxAmount sits one level deeper.
        EXPECT_EQ(cents(at("/Invoice/TaxTotal/TaxAmount")[0]), vat);
        const auto total = [&](const char* name) {
            return cents(at(std::string("/Invoice/LegalMonetaryTotal/") + name)[0]);
        };
        // The standard's chain: what is payable is the tax-inclusive difference less the deposits
        // paid, plus the rounding; for the advance case the expected payable is 2662.00 against
        // 1210.00 of deposits.
        EXPECT_EQ(total("PayableAmount"), total("DifferenceTaxInclusiveAmount") -
                                              total("PaidDepositsAmount") +
                                              total("PayableRoundingAmount"));
        // PaidAmount and PayableAmount are compared as texts, so the payment asks for exactly what
        // the totals leave, in the same format.
        EXPECT_EQ(at("/Invoice/PaymentMeans/Payment/PaidAmount"),
                  at("/Invoice/LegalMonetaryTotal/PayableAmount"));

        // Imported once more, it goes out with the same figures.
        const std::string again = isdocXml(imported(xml), payer, stamp);
        // Each figure is read as cents from both exports, so number formatting may differ while
        // the values and the number of rows may not; an imported invoice must give the same
        // figures each time it passes through import and export.
        for (const char* path :
             {"/Invoice/TaxTotal/TaxSubTotal/TaxableAmount",
              "/Invoice/TaxTotal/TaxSubTotal/TaxAmount", "/Invoice/TaxTotal/TaxAmount",
              "/Invoice/LegalMonetaryTotal/TaxInclusiveAmount",
              "/Invoice/LegalMonetaryTotal/PaidDepositsAmount",
              "/Invoice/LegalMonetaryTotal/PayableRoundingAmount",
              "/Invoice/LegalMonetaryTotal/PayableAmount"}) {
            std::vector<long long> was;
            std::vector<long long> is;
            for (const std::string& v : values(xml, localXpath(path)))
                was.push_back(cents(v));
            for (const std::string& v : values(again, localXpath(path)))
                is.push_back(cents(v));
            EXPECT_EQ(is, was) << path;
        }
    }
}

// Regression: an invoice without a currency went out with an empty `LocalCurrencyCode`, which
// the schema refuses. No currency can be made up for it, so the export says why it cannot.
TEST(IsdocExport, RefusesAnInvoiceWithoutACurrencyCode) {
    // An absent and an empty currency share one message, kNoCurrency, while a present but unusable
    // code names itself in its message. The export is called directly because isdocXml would count
    // the refusal as a failure.
    for (const auto& [currency, message] :
         std::vector<std::pair<json, std::string>>{{nullptr, std::string(kNoCurrency)},
                                                   {"", std::string(kNoCurrency)},
                                                   {"€", "Invalid currency code: €"},
                                                   {"EURO", "Invalid currency code: EURO"}}) {
        SCOPED_TRACE(currency.dump());
        const auto xml =
            generateIsdocXml(quillora::parseInvoiceRecord(invoice({{"currency", currency}})),
                             quillora::parseCompanyRecord(company()));
        // The result is checked to be an error before error() is read.
        ASSERT_FALSE(xml);
        EXPECT_EQ(xml.error().message, message);
    }
}

// Apart from the generation time, the UUID is the only part of two exports allowed to differ; its
// form is checked as upper-case hex in groups of 8, 4, 4, 4 and 12.
TEST(IsdocExport, TwoExportsDifferOnlyInUuidAndGenerationTime) {
    const std::string first = isdocXml(invoice(), company());
    const std::string second = isdocXml(invoice(), company());
    const std::string fixed = isdocXml(
        invoice(), company(), {"A3F09B1C-0D4E-7A21-9C3B-5E6F70819AB2", "2025-03-07T10:20:30.123Z"});
    const auto uuid = [](const std::string& xml) {
        // Plus 6 skips the opening tag "<UUID>"; the first UUID element in the text is taken.
        const auto at = xml.find("<UUID>") + 6;
        return xml.substr(at, xml.find("</UUID>") - at);
    };
    EXPECT_NE(uuid(first), uuid(second));
    EXPECT_TRUE(
        std::regex_match(uuid(first), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    // Overwrites the UUID's first occurrence and the 24 characters after "Generated: ", the length
    // of the fixed stamp's time text with milliseconds and a Z, so every other byte of the
    // document is left to compare.
    const auto normalise = [&](std::string xml) {
        const auto u = uuid(xml);
        xml.replace(xml.find(u), u.size(), "A3F09B1C-0D4E-7A21-9C3B-5E6F70819AB2");
        const auto g = xml.find("Generated: ") + 11;
        xml.replace(g, 24, "2025-03-07T10:20:30.123Z");
        return xml;
    };
    // Byte equality with the fixed-stamp export shows that nothing else in the text varies from
    // one export to the next.
    EXPECT_EQ(normalise(first), fixed);
    EXPECT_EQ(normalise(second), fixed);
    // The layout: declaration, comment, root; an omitted optional element keeps a blank line.
    EXPECT_EQ(fixed.substr(0, fixed.find("<DocumentType>")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- Generated: 2025-03-07T10:20:30.123Z -->\n"
              "<Invoice xmlns=\"http://isdoc.cz/namespace/2013\" version=\"6.0.2\">\n  ");
    // Without notes the Note element is left out but its line stays, so between its neighbours
    // sits an empty line holding only the two-space indent.
    const std::string noNotes = isdocXml(invoice({{"notes", nullptr}}), company());
    EXPECT_NE(noNotes.find("<ElectronicPossibilityAgreementReference/>\n  \n  <LocalCurrencyCode>"),
              std::string::npos);
}

// Exports the invoice and parses it back, once with every optional header field and once without a
// delivery date or notes and in another currency; the header keys and each item's fields must come
// back equal.
TEST(IsdocExport, RoundTripGivesBackTheInvoice) {
    for (const json& original :
         {invoice(),
          invoice({{"delivery_date", nullptr}, {"currency", "CZK"}, {"notes", nullptr}})}) {
        const auto parsed = parseIsdocInvoice(isdocXml(original, company()), "2000-01-01");
        ASSERT_TRUE(parsed) << parsed.error().message;
        const json& back = parsed.value();
        for (const char* key : {"invoice_number", "issue_date", "due_date", "delivery_date",
                                "currency", "notes", "subtotal", "vat_amount", "total"})
            EXPECT_EQ(back[key], original[key]) << key;
        // The payment method is compared with the reader's fixed text for the code written, not
        // with the original invoice's text.
        EXPECT_EQ(back["payment_method"], "Bank transfer");
        EXPECT_EQ(back["client"]["name"], "Odberateľ a.s.");
        // The address comes back whole, so the reader joins the StreetName and BuildingNumber the
        // writer split it into.
        EXPECT_EQ(back["client"]["address"], "Nám. SNP 12/A");
        EXPECT_EQ(back["client"]["ico"], "87654321");
        ASSERT_EQ(back["items"].size(), original["items"].size());
        for (std::size_t i = 0; i < back["items"].size(); ++i) {
            for (const char* key :
                 {"description", "quantity", "unit", "unit_price", "vat_rate", "line_total"})
                EXPECT_EQ(back["items"][i][key], original["items"][i][key]) << key;
            // The original items carry no sort_order; the reader numbers them from 1 in document
            // order.
            EXPECT_EQ(back["items"][i]["sort_order"], i + 1);
        }
    }
}

TEST(IsdocExport, Helpers) {
    struct Split {
        std::string address, street, building;
    };
    // Per these cases, a number such as 12/A at the end or 12 at the start becomes the building
    // and the rest the street; without one the whole text is the street, and a blank text gives
    // two empty parts.
    for (const auto& c : std::vector<Split>{{"Hlavná 12", "Hlavná", "12"},
                                            {"Nám. SNP 12/A", "Nám. SNP", "12/A"},
                                            {"12 Main Street", "Main Street", "12"},
                                            {"Hlavná", "Hlavná", ""},
                                            {"  ", "", ""}}) {
        SCOPED_TRACE(c.address);
        const auto [street, building] = splitStreetAndBuilding(c.address);
        EXPECT_EQ(street, c.street);
        EXPECT_EQ(building, c.building);
    }
    // Known texts match without regard to case and in Slovak as well as English; an empty or
    // unknown text, such as Code 97, gets 42, the same code as a bank transfer.
    for (const auto& [method, code] :
         std::vector<std::pair<std::string, std::string>>{{"", "42"},
                                                          {"BANK_TRANSFER", "42"},
                                                          {"cash", "10"},
                                                          {"card", "31"},
                                                          {"Bank transfer", "42"},
                                                          {"Cash", "10"},
                                                          {"Payment card", "31"},
                                                          {"Code 97", "42"},
                                                          {"v hotovosti", "10"},
                                                          {"platobná karta", "31"}})
        EXPECT_EQ(paymentMeansCode(method), code) << method;
    // Two decimals, rounded: 0.125 is exact in binary and rounds up to 0.13, while 1.005 is stored
    // just below 1.005 and gives 1.00; an infinite value gives 0. Unit prices and quantities keep
    // more decimals, as the machine-form case above shows.
    for (const auto& [value, text] :
         std::vector<std::pair<double, std::string>>{{1210.45, "1210.45"},
                                                     {0.25, "0.25"},
                                                     {20, "20.00"},
                                                     {0.125, "0.13"},
                                                     {1.005, "1.00"},
                                                     {-2.5, "-2.50"},
                                                     {-0.001, "-0.00"},
                                                     {-0.0, "0.00"},
                                                     {1.0 / 0.0, "0"}})
        EXPECT_EQ(formatIsdocNumber(value), text) << value;
    // All five XML special characters are replaced, quotes included, so the text can go into
    // attributes such as unitCode as well as element content.
    EXPECT_EQ(escapeXml("R&D <\"a\"> 'b'"), "R&amp;D &lt;&quot;a&quot;&gt; &apos;b&apos;");
}

} // namespace
