// The ISDOC reader: the standard's sample with the values it holds, the defaults of missing
// elements, the refusals with their messages, and damaged documents that may only fail cleanly.
#include "quillora/isdoc/isdoc.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillora::isdoc;

const std::string kStandards = QUILLORA_STANDARDS_DIR;

std::string sample() {
    return quillora::testing::readText(kStandards + "/sample.isdoc");
}

// A minimal document around the given children of Invoice.
std::string document(const std::string& children,
                     const std::string& root = "Invoice xmlns=\"http://isdoc.cz/namespace/2013\"") {
    // The end tag takes the root text up to its first space, so attributes stay out of it: the
    // default root gives "</Invoice>", and "CreditNote", which has no space, makes find return
    // npos and substr keep the whole name.
    const std::string name = root.substr(0, root.find(' '));
    return "<?xml version=\"1.0\"?><" + root + ">" + children + "</" + name + ">";
}
// The smallest customer these tests rely on. The spaces around " Firma " are there to show that
// the name comes back trimmed.
const std::string kCustomer =
    "<AccountingCustomerParty><Party><PartyName><Name> Firma </Name></PartyName></Party>"
    "</AccountingCustomerParty>";

TEST(IsdocImport, TheStandardsSampleReadsWithItsValues) {
    // The second argument is the date used when the document gives none. The sample carries its
    // own dates, so "2000-01-01" appears in none of the values checked below.
    const auto parsed = parseIsdocInvoice(sample(), "2000-01-01");
    ASSERT_TRUE(parsed) << parsed.error().message;
    const json& invoice = parsed.value();
    EXPECT_EQ(invoice["invoice_number"], "FV-111999/2011");
    EXPECT_EQ(invoice["issue_date"], "2013-02-28");
    EXPECT_EQ(invoice["delivery_date"], "2013-02-28");
    // Regression: the first payment, a cash receipt without a due date, gave the due date and
    // method; the bank transfer still to be made follows it.
    EXPECT_EQ(invoice["due_date"], "2013-03-13");
    EXPECT_EQ(invoice["payment_method"], "Bank transfer");
    EXPECT_EQ(invoice["currency"], "CZK");
    EXPECT_EQ(invoice["notes"], "Nepovinná poznámka k dokladu");
    // The subtotal is the sum of the three taxable amounts in the metadata: 107.93 + 218.37 +
    // 25.10 = 351.40. Adding the VAT of 45.18 gives the total of 396.58.
    EXPECT_EQ(invoice["subtotal"], 351.40);
    EXPECT_EQ(invoice["total"], 396.58);
    // Regression: the VAT after the deducted advances (2.51) was stored as the invoice's VAT.
    EXPECT_EQ(invoice["vat_amount"], 45.18);
    // Advances pay it all: nothing is left to pay.
    EXPECT_EQ(invoice["status"], "paid");
    // Every client key is present, with null where the sample has no value. json equality compares
    // the key sets too, so an absent key would fail here just as a wrong value would.
    EXPECT_EQ(invoice["client"], (json{{"name", "Ministerstvo financí ČR"},
                                       {"address", "Letenská 15"},
                                       {"city", "Praha 1"},
                                       {"postal_code", "11810"},
                                       {"country", "Česká republika"},
                                       {"ico", "00006947"},
                                       {"ic_dph", "CZ00006947"},
                                       {"dic", nullptr},
                                       {"email", nullptr},
                                       {"phone", nullptr}}));
    // Item 1 is the second line, and its sort_order of 2 shows that the order counts from 1. Its
    // unit price of 0.21837 times the quantity of 1000 gives its line total of 218.37.
    ASSERT_EQ(invoice["items"].size(), 3u);
    EXPECT_EQ(invoice["items"][1], (json{{"description", "Papír barevný XERTEC 120g/L"},
                                         {"quantity", 1000},
                                         {"unit", "Ks"},
                                         {"unit_price", 0.21837},
                                         {"vat_rate", 9},
                                         {"line_total", 218.37},
                                         {"sort_order", 2}}));

    const auto meta = extractIsdocMetadata(sample());
    // The settlement adds up to nothing left to pay: 396.58 − 368.97 = 27.61, then 27.61 − 25.10 −
    // 2.51 = 0. This matches the payable_amount of 0 and the "paid" status above.
    EXPECT_EQ(meta, nlohmann::ordered_json::parse(R"({
        "document": {"document_type": "1", "uuid": "7B4C5BE0-288C-11D2-8E62-004095452B84",
                     "vat_applicable": "true", "tax_point_date": "2013-02-28"},
        "payment": {"payment_means_code": "42", "due_date": "2013-03-13",
                    "iban": "CZ12345678901234567890", "bic": "GIBACZPX", "bank_code": "0800",
                    "account_id": "1234567890", "account_name": "Česká spořitelna, a.s.",
                    "variable_symbol": "111999", "constant_symbol": "0308",
                    "specific_symbol": "105512"},
        "references": {"additional": []},
        "delivery": {},
        "tax": {"subtotals": [
          {"taxable_amount": 107.93, "tax_amount": 22.59, "tax_inclusive_amount": 130.52, "rate": 19},
          {"taxable_amount": 218.37, "tax_amount": 20.08, "tax_inclusive_amount": 238.45, "rate": 9},
          {"taxable_amount": 25.10, "tax_amount": 2.51, "tax_inclusive_amount": 27.61, "rate": 5}]},
        "settlement": {"tax_inclusive_amount": 396.58, "already_claimed_tax_inclusive_amount": 368.97,
                       "paid_deposits_amount": -25.10, "payable_rounding_amount": -2.51,
                       "payable_amount": 0}
      })"));
}

// The fallback date 2024-02-29 is a valid leap day. Both issue_date and due_date take it when the
// document has no dates.
TEST(IsdocImport, MissingElementsTakeTheirDefaults) {
    const auto parsed = parseIsdocInvoice(
        document(kCustomer +
                 "<InvoiceLines><InvoiceLine><InvoicedQuantity>0</InvoicedQuantity>"
                 "<UnitPrice>12,50</UnitPrice></InvoiceLine><Other/>"
                 "<InvoiceLine><InvoicedQuantity unitCode='h'>1 234,5</InvoicedQuantity>"
                 "<UnitPrice>2</UnitPrice></InvoiceLine></InvoiceLines>"
                 "<LegalMonetaryTotal><TaxExclusiveAmount>100.00</TaxExclusiveAmount>"
                 "<TaxInclusiveAmount>121.00</TaxInclusiveAmount></LegalMonetaryTotal>"),
        "2024-02-29");
    ASSERT_TRUE(parsed) << parsed.error().message;
    const json& invoice = parsed.value();
    EXPECT_EQ(invoice["invoice_number"], "UNKNOWN");
    EXPECT_EQ(invoice["issue_date"], "2024-02-29");
    EXPECT_EQ(invoice["due_date"], "2024-02-29");
    EXPECT_EQ(invoice["currency"], "EUR");
    EXPECT_EQ(invoice["payment_method"], nullptr);
    EXPECT_EQ(invoice["delivery_date"], nullptr);
    // With no TaxTotal, the VAT here equals the difference of the two totals: 121.00 − 100.00 =
    // 21.
    EXPECT_EQ(invoice["vat_amount"], 21);
    EXPECT_EQ(invoice["client"]["name"], "Firma");
    EXPECT_EQ(invoice["client"]["address"], nullptr);
    ASSERT_EQ(invoice["items"].size(), 2u);
    // Unlike the sample, nothing in this document settles the total, and the status is "sent".
    EXPECT_EQ(invoice["status"], "sent");
    // A quantity of 0 without a line amount stays none of its price, amount 0.
    EXPECT_EQ(invoice["items"][0]["quantity"], 0);
    EXPECT_EQ(invoice["items"][0]["line_total"], 0);
    EXPECT_EQ(invoice["items"][0]["unit"], "ks");
    EXPECT_EQ(invoice["items"][0]["unit_price"], 12.5);
    // "1 234,5" uses a space between digit groups and a decimal comma, giving 1234.5; times the
    // price of 2 that is 2469. The <Other/> element between the lines is skipped, and this line
    // still gets sort_order 2.
    EXPECT_EQ(invoice["items"][1]["quantity"], 1234.5);
    EXPECT_EQ(invoice["items"][1]["line_total"], 2469);
    EXPECT_EQ(invoice["items"][1]["unit"], "h");
    EXPECT_EQ(invoice["items"][1]["sort_order"], 2);

    // Another namespace and a prefix: only local names count.
    const auto prefixed = parseIsdocInvoice(
        "<x:Invoice xmlns:x='urn:other'><x:ID>A-1</x:ID><x:AccountingCustomerParty><x:Party/>"
        "</x:AccountingCustomerParty><x:PaymentMeans><x:Payment><x:PaymentMeansCode>97"
        "</x:PaymentMeansCode><x:Details/></x:Payment></x:PaymentMeans></x:Invoice>",
        "2024-01-01");
    ASSERT_TRUE(prefixed) << prefixed.error().message;
    EXPECT_EQ(prefixed.value()["invoice_number"], "A-1");
    EXPECT_EQ(prefixed.value()["payment_method"], "Code 97");
    EXPECT_EQ(prefixed.value()["client"]["name"], "Unknown client");
}

// Regression: a line whose amount is not quantity x unit price (a lump sum or a discount written
// with quantity 0, a unit price rounded in the document) was stored so that the documents that
// multiply the two printed and summed another amount than the stored line amount.
TEST(IsdocImport, EveryLineIsStoredSoThatQuantityTimesPriceGivesItsAmount) {
    // The inputs are element texts, and an empty string leaves that element out of the line. The
    // want fields hold the stored quantity, unit price and line total.
    struct Case {
        std::string name, quantity, price, amount;
        double wantQuantity, wantPrice, wantTotal;
    };
    // A quantity of 0 or none with an amount becomes quantity 1 at the amount as price. For
    // "rounded unit price", 3 × 33.33 = 99.99 ≠ 100.00, so the price is stored as 100/3. When the
    // amount is missing, the total is 4 × 2.5 = 10.
    const std::vector<Case> cases = {
        {"lump sum", "0", "0", "2500", 1, 2500, 2500},
        {"discount", "0", "0", "-100.50", 1, -100.5, -100.5},
        {"no quantity", "", "0", "80", 1, 80, 80},
        {"rounded unit price", "3", "33.33", "100.00", 3, 100.0 / 3, 100},
        {"a price of four decimals", "1000", "0.21837", "218.37", 1000, 0.21837, 218.37},
        {"no line amount", "4", "2.5", "", 4, 2.5, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quantity =
            c.quantity.empty() ? "" : "<InvoicedQuantity>" + c.quantity + "</InvoicedQuantity>";
        const std::string amount =
            c.amount.empty() ? "" : "<LineExtensionAmount>" + c.amount + "</LineExtensionAmount>";
        const auto parsed = parseIsdocInvoice(document(kCustomer + "<InvoiceLines><InvoiceLine>" +
                                                       quantity + amount + "<UnitPrice>" + c.price +
                                                       "</UnitPrice></InvoiceLine></InvoiceLines>"),
                                              "2024-01-01");
        ASSERT_TRUE(parsed) << parsed.error().message;
        const json& item = parsed.value()["items"][0];
        EXPECT_EQ(item["quantity"], c.wantQuantity);
        EXPECT_EQ(item["unit_price"], c.wantPrice);
        EXPECT_EQ(item["line_total"], c.wantTotal);
        const double product = item["quantity"].get<double>() * item["unit_price"].get<double>();
        // The stored quantity times price must give the stored total to the cent. The comparison
        // is in rounded cents because 3 × (100/3) need not be exactly 100 as a double.
        EXPECT_EQ(std::round(product * 100), std::round(c.wantTotal * 100));
    }
}

// A line keeps its rate unless the document or the line says VAT does not apply; a VAT total of 0
// says nothing of the kind. Regression: an invoice that settles its advance (+1000 and -1000 at
// 20 %) came back at 0 %, printed "DPH 0 %" and went out again as charging no VAT.
TEST(IsdocImport, ALineKeepsItsRateUnlessVatDoesNotApply) {
    // Each line has quantity 1 and a unit price equal to its amount, so only the rate and
    // VATApplicable vary. An empty applicable leaves that element out.
    const auto line = [](const std::string& amount, const std::string& rate,
                         const std::string& applicable) {
        return "<InvoiceLine><InvoicedQuantity>1</InvoicedQuantity><LineExtensionAmount>" + amount +
               "</LineExtensionAmount><UnitPrice>" + amount +
               "</UnitPrice><ClassifiedTaxCategory><Percent>" + rate + "</Percent>" +
               (applicable.empty() ? "" : "<VATApplicable>" + applicable + "</VATApplicable>") +
               "</ClassifiedTaxCategory></InvoiceLine>";
    };
    struct Case {
        std::string name, vatApplicable, lines, vat;
        std::vector<double> rates;
        // In these cases, "line_rates" appears in the metadata's tax object exactly when some
        // line's written rate of 20 comes back as 0.
        bool lineRatesKept; // the metadata keeps the document's rates
    };
    // In the first case the lines cancel to a VAT total of 0.00, yet both keep 20. The zero rates
    // come only from VATApplicable "false" or "0", either on the whole document or on one line.
    const std::vector<Case> cases = {
        {"an advance settled at its rate",
         "true",
         line("1000.00", "20", "true") + line("-1000.00", "20", "true"),
         "0.00",
         {20, 20},
         false},
        {"a cent at 21 %, nothing said", "", line("0.01", "21", ""), "0.00", {21}, false},
        {"a line of no amount at 23 %", "true", line("0.00", "23", "true"), "0", {23}, false},
        {"the document charges no VAT", "false", line("100.00", "20", ""), "0", {0}, true},
        {"one line charged no VAT",
         "true",
         line("100.00", "20", "true") + line("50.00", "20", "false"),
         "20.00",
         {20, 0},
         true},
        {"VAT applies, said as 1 and 0",
         "1",
         line("100.00", "20", "1") + line("50.00", "20", "0"),
         "20.00",
         {20, 0},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The document-level VATApplicable is placed before the customer, and TaxTotal/TaxAmount
        // carries the VAT total the case names.
        const std::string xml = document(
            (c.vatApplicable.empty() ? ""
                                     : "<VATApplicable>" + c.vatApplicable + "</VATApplicable>") +
            kCustomer + "<InvoiceLines>" + c.lines + "</InvoiceLines><TaxTotal><TaxAmount>" +
            c.vat + "</TaxAmount></TaxTotal>");
        const auto parsed = parseIsdocInvoice(xml, "2024-01-01");
        ASSERT_TRUE(parsed) << parsed.error().message;
        std::vector<double> rates;
        for (const json& item : parsed.value()["items"])
            rates.push_back(item["vat_rate"].get<double>());
        EXPECT_EQ(rates, c.rates);
        // The metadata is taken from the same XML text as the parse, so its rates and the items'
        // rates describe one document.
        EXPECT_EQ(extractIsdocMetadata(xml)["tax"].contains("line_rates"), c.lineRatesKept);
    }
}

// The due date and method come from the payment still to be made.
TEST(IsdocImport, PaymentToMake) {
    // The cash payment has a receipt's DocumentID and IssueDate but no due date, and the card
    // payment has empty Details. Only the bank payment carries a PaymentDueDate.
    const std::string cash = "<Payment><PaymentMeansCode>10</PaymentMeansCode><Details>"
                             "<DocumentID>PP-1</DocumentID><IssueDate>2025-01-02</IssueDate>"
                             "</Details></Payment>";
    const std::string card = "<Payment><PaymentMeansCode>31</PaymentMeansCode><Details/></Payment>";
    const std::string bank = "<Payment><PaymentMeansCode>42</PaymentMeansCode><Details>"
                             "<PaymentDueDate>2025-02-01</PaymentDueDate></Details></Payment>";
    struct Case {
        std::string name, payments, dueDate, method;
    };
    // The payment with a due date wins even when it comes last. Without one, the due date is the
    // document's IssueDate (2025-01-01), not the fallback 2024-01-01, and the method comes from
    // the first payment that is not a settled receipt. When all are settled, the first payment is
    // used.
    const std::vector<Case> cases = {
        {"a settled payment before the one with a due date", cash + card + bank, "2025-02-01",
         "Bank transfer"},
        {"none with a due date: the first not settled", cash + card, "2025-01-01", "Payment card"},
        {"only settled ones: the first", cash + cash, "2025-01-01", "Cash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed =
            parseIsdocInvoice(document("<IssueDate>2025-01-01</IssueDate>" + kCustomer +
                                       "<PaymentMeans>" + c.payments + "</PaymentMeans>"),
                              "2024-01-01");
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed.value()["due_date"], c.dueDate);
        EXPECT_EQ(parsed.value()["payment_method"], c.method);
    }
}

// Each refusal keeps its message for the user and says where the document is at fault: the
// byte at which pugixml stopped (with its description as the cause), or the element's path.
TEST(IsdocImport, RefusesWhatIsNoUsableInvoice) {
    const std::string full = sample();
    // Half the sample's bytes, so the cut falls inside the document and pugixml reports a tag
    // mismatch rather than an empty document.
    const std::string truncated = full.substr(0, full.size() / 2);
    struct Case {
        std::string name, xml, message, where, cause;
    };
    const std::string notAnInvoice = "Not an ISDOC Invoice document";
    const std::string mismatched = document(kCustomer + "<ID>1</Note>");
    // The byte offsets follow from the inputs: "%PDF-1.7 garbage" has 16 bytes, and
    // "<Invoice><ID>1" has 14, so byte 13 is its last. The paths use local names only, as the
    // prefixed currency case shows with "/Invoice/LocalCurrencyCode". Lower-case "eur" is refused.
    const std::vector<Case> cases = {
        {"another root", document(kCustomer, "CreditNote"), notAnInvoice, "/CreditNote",
         "the root element is not Invoice"},
        // Text without an element: pugixml looked to its end.
        {"not XML", "%PDF-1.7 garbage", notAnInvoice, "byte 16", "No document element found"},
        {"empty", "", notAnInvoice, "byte 0", "No document element found"},
        // Ending in an element's text: pugixml names the last byte it read.
        {"truncated", "<Invoice><ID>1", notAnInvoice, "byte 13", "Start-end tags mismatch"},
        // Cut inside an end tag ("...</Inv"), which pugixml names where the tag's name begins.
        {"the sample cut in half", truncated, notAnInvoice,
         "byte " + std::to_string(truncated.rfind("</") + 2), "Start-end tags mismatch"},
        // pugixml stops at the end tag's name, just past "</".
        {"mismatched tags", mismatched, notAnInvoice,
         "byte " + std::to_string(mismatched.find("</Note>") + 2), "Start-end tags mismatch"},
        {"no customer", document("<ID>1</ID>"), "ISDOC missing AccountingCustomerParty",
         "/Invoice/AccountingCustomerParty/Party", ""},
        {"customer without its party",
         document("<AccountingCustomerParty><PartyName/></AccountingCustomerParty>"),
         "ISDOC missing AccountingCustomerParty", "/Invoice/AccountingCustomerParty/Party", ""},
        {"impossible issue date", document("<IssueDate>2025-02-30</IssueDate>" + kCustomer),
         "Invalid ISDOC IssueDate: \"2025-02-30\" is not a YYYY-MM-DD date", "/Invoice/IssueDate",
         ""},
        {"due date with a time in the second payment",
         document(kCustomer + "<PaymentMeans><Payment><Details><PaymentDueDate>2025-01-01T10:00"
                              "</PaymentDueDate></Details></Payment><Payment/></PaymentMeans>"),
         "Invalid ISDOC PaymentDueDate: \"2025-01-01T10:00\" is not a YYYY-MM-DD date",
         "/Invoice/PaymentMeans/Payment[1]/Details/PaymentDueDate", ""},
        {"tax point date", document("<TaxPointDate>1.1.2025</TaxPointDate>" + kCustomer),
         "Invalid ISDOC TaxPointDate: \"1.1.2025\" is not a YYYY-MM-DD date",
         "/Invoice/TaxPointDate", ""},
        {"currency, prefixed",
         "<i:Invoice xmlns:i='urn:x'><i:LocalCurrencyCode>eur</i:LocalCurrencyCode>"
         "<i:AccountingCustomerParty><i:Party/></i:AccountingCustomerParty></i:Invoice>",
         "Invalid ISDOC LocalCurrencyCode: \"eur\" is not a currency code of three capital "
         "letters",
         "/Invoice/LocalCurrencyCode", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseIsdocInvoice(c.xml, "2024-01-01");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.message);
        EXPECT_EQ(parsed.error().where, c.where);
        EXPECT_EQ(parsed.error().cause, c.cause);
    }
    // A truncated document gives an empty metadata object rather than an error.
    EXPECT_EQ(extractIsdocMetadata(full.substr(0, 1000)).dump(), "{}");
}

// Regression: the whole text of an element was gathered recursively, so a deeply nested
// document ran the reader out of stack.
TEST(IsdocImport, DeeplyNestedTextIsRead) {
    // 200,000 nested <a> elements inside ID. The invoice number is the text gathered from all of
    // ID's descendants, here "X-1".
    std::string nested;
    for (int i = 0; i < 200'000; ++i)
        nested += "<a>";
    nested += "X-1";
    for (int i = 0; i < 200'000; ++i)
        nested += "</a>";
    const auto parsed =
        parseIsdocInvoice(document("<ID>" + nested + "</ID>" + kCustomer), "2024-01-01");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed.value()["invoice_number"], "X-1");
}

TEST(IsdocImport, Decimals) {
    // "1.234,56" gives 1.234: the dot is read as the decimal point and nothing from the comma on
    // counts. Text that is not a number, and "1e999", which overflows a double, both give 0. The
    // last entry is split into separate literals because a hex escape goes on taking hex digits,
    // so "\xA01" would be read as one escape. The non-breaking spaces between digit groups are
    // ignored.
    for (const auto& [text, want] :
         std::vector<std::pair<std::string, double>>{{"", 0},
                                                     {"12,50", 12.5},
                                                     {"1 234,56", 1234.56},
                                                     {"12.5 EUR", 12.5},
                                                     {"1.234,56", 1.234},
                                                     {"-3", -3},
                                                     {".5", 0.5},
                                                     {"5.", 5},
                                                     {"1e2", 100},
                                                     {"abc", 0},
                                                     {"1e999", 0},
                                                     {"\xC2\xA0"
                                                      "1\xC2\xA0"
                                                      "000",
                                                      1000}})
        EXPECT_EQ(parseIsdocDecimal(text), want) << text;
}

// Damaged copies of the sample (cut anywhere, bits flipped) are read or refused, never more.
TEST(IsdocImport, DamagedDocumentsFailCleanly) {
    const std::string full = sample();
    // The fixed seed makes the 300 rounds the same on every run, so a failure can be repeated.
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = full;
        if (round % 2 == 0) {
            // Even rounds cut the sample to a length from 0 to one byte short of its size. Odd
            // rounds flip one random bit in each of 8 random bytes, which may hit the same byte
            // twice.
            damaged.resize(random() % full.size());
        } else {
            for (int flips = 0; flips < 8; ++flips)
                damaged[random() % damaged.size()] ^= static_cast<char>(1 << (random() % 8));
        }
        const auto parsed = parseIsdocInvoice(damaged, "2024-01-01");
        // A refusal must carry a message, and an accepted document must still have an items array.
        // The metadata call has no expected value; it must only return.
        if (!parsed)
            EXPECT_FALSE(parsed.error().message.empty());
        else
            EXPECT_TRUE(parsed.value()["items"].is_array());
        (void)extractIsdocMetadata(damaged);
    }
}

} // namespace
