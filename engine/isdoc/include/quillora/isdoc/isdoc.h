#pragma once

// ISDOC 6.0.2 e-invoices (namespace http://isdoc.cz/namespace/2013) for the invoice (with its
// items and client) and the issuing company. Only stored texts and stored numbers count: an
// absent, null or otherwise typed field is empty text or an absent number, and the company is a
// VAT payer by isVatPayerWhenSet (a company without the flag is none).
//
// Writing: one element per line, two blanks of indentation per level. Every text has the
// characters removed that XML 1.0 cannot carry (C0 controls other than tab, line feed and carriage
// return; U+FFFE, U+FFFF; ill-formed UTF-8 becomes U+FFFD) and is escaped. Every document written
// validates against the official schema: a party without IČO carries an empty `ID`, the payment
// details always carry `IBAN` and `BIC` (empty when unknown), a Czech VAT payer without IČ DPH
// carries its DIČ as the VAT `CompanyID`, `TaxPointDate` holds the delivery date when there is
// one, and an invoice without items carries its stored totals on a line whose rate gives its VAT
// (where no rate of two decimals does, a part of the net at a whole rate and the rest at 0 %;
// without VAT, one line at 0 %). A quantity of 0 is written as 0. The one record refused is an
// invoice whose currency is not three ASCII letters (kNoCurrency when it has none, else "Invalid
// currency code: <code>"); the code is written in upper case. Values that machines read are in
// machine form: `IBAN` and `BIC` without blanks in upper case, and quantities and unit prices with
// every decimal they are stored with (formatIsdocPrice), so that a reader multiplying them gets the
// line amount and reads back the stored values. Amounts and rates have two decimals. The parties'
// countries follow country.h. An invoice imported from a document tells its own figures while they
// hold (quillora/rules/statement.h): a VAT payer's invoice whose lines still give its document's
// VAT rows carries those rows (each row's tax-inclusive amount its base plus its VAT, the VAT total
// their sum), and one whose document's settlement holds carries what advances paid as
// `PaidDepositsAmount`, the document's rounding, and the amount due as `PayableAmount` and as the
// payment's `PaidAmount`. An invoice typed here carries the rows its lines give and is payable in
// full.
//
// Reading: element names are matched by local name, namespace and prefix ignored. Text that is not
// well-formed XML, or whose root is not `Invoice`, is refused with kNotAnInvoice. Dates must be
// "YYYY-MM-DD" calendar days and the currency three capital letters, else the document is refused
// with a message naming the element. Missing optional elements take their defaults. A refusal
// says where: for text that is not well-formed XML, `where` is "byte <offset>" and `cause`
// pugixml's description; for a document that breaks a rule, `where` is the element's path by
// local names ("/Invoice/PaymentMeans/Payment[2]/Details/PaymentDueDate", a position where
// siblings share the name), or where a missing element would stand.

#include "quillora/common/limits.h"
#include "quillora/common/records.h"
#include "quillora/common/result.h"
#include "quillora/isdoc/country.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillora::isdoc {

inline constexpr std::string_view kNamespace = "http://isdoc.cz/namespace/2013";
inline constexpr std::string_view kNotAnInvoice = "Not an ISDOC Invoice document";
inline constexpr std::string_view kMissingCustomer = "ISDOC missing AccountingCustomerParty";
inline constexpr std::string_view kNoEmbeddedIsdoc = "No embedded ISDOC found in the selected PDF.";
inline constexpr std::string_view kNoCurrency =
    "The invoice has no currency, so it cannot be exported as ISDOC.";
// The largest document either reader takes; larger input is refused before any work.
inline constexpr std::size_t kMaxInputBytes = kMaxFileBytes;
// The largest ISDOC attachment extractIsdocFromPdf hands over. A real invoice's document, even
// one of thousands of lines, is a small fraction of it.
inline constexpr std::size_t kMaxEmbeddedIsdocBytes = 16u * 1024 * 1024;

// What changes from one export of the same invoice to the next. Empty fields are filled with a
// new random UUID and the current time.
struct ExportStamp {
    std::string uuid;      // 8-4-4-4-12 upper-case hexadecimal digits
    std::string generated; // ISO 8601 UTC with milliseconds: 2025-03-07T10:20:30.123Z
};

// The ISDOC document of the invoice, UTF-8; fails only for the currency (above).
Result<std::string> generateIsdocXml(const InvoiceRecord& invoice, const CompanyRecord& company,
                                     ExportStamp stamp = {});

// The parsed invoice: {invoice_number, issue_date, due_date, delivery_date, currency, notes,
// payment_method, subtotal, vat_amount, total, status, client: {name, address, city, postal_code,
// country, ico, ic_dph, dic, email, phone}, items: [{description, quantity, unit, unit_price,
// vat_rate, line_total, sort_order}]}, absent texts as null. `today` ("YYYY-MM-DD") stands in for
// a missing issue date. What is stored adds up as the invoice's documents compute it:
// - `vat_amount` is the VAT of the whole invoice: `TaxTotal/TaxAmount` (for a document that
//   deducts advances only the VAT still due) plus the rate rows' `AlreadyClaimedTaxAmount`
//   (the advances' VAT), rounded to cents; without `TaxTotal/TaxAmount`, the rows' VAT;
// - every item's quantity x unit price gives its line amount to the cent: where the document's
//   quantity and price give it (within half a cent), they are kept, and the line total is their
//   product where this writer's rounding of it is the amount (an exported invoice reads back
//   with every stored value), else the amount; a quantity of 0 with an amount of 0 stays so; a
//   line without a quantity is 1 x the line amount, and a unit price that does not give the
//   amount is the amount divided by the quantity;
// - a line is stored at 0 % when it is charged no VAT: its tax category or the document says VAT
//   does not apply (a document whose VAT adds up to 0 keeps its lines' rates);
// - `status` is "paid" when the document's `PayableAmount` is 0 for a non-zero total (advances
//   paid it all), else "sent";
// - the due date and payment method are those of the first `Payment` with a due date, else of
//   the first one not settled by a document (`Details/DocumentID`), else of the first.
Result<nlohmann::json> parseIsdocInvoice(std::string_view xml, std::string_view today);

// The ISDOC fields the invoice has no column for ({document, payment, references, delivery,
// tax, settlement}, in that order; `payment` of the payment parseIsdocInvoice takes, `settlement`
// the document's total, the deducted advances and what is left to pay: tax_inclusive_amount,
// already_claimed_tax_inclusive_amount,
// paid_deposits_amount, payable_rounding_amount, payable_amount, each only when stated; `tax`
// has `line_rates`, every line's rate as the document states it, when parseIsdocInvoice stores a
// line with a rate at 0 % because it is charged no VAT); the empty
// object for text that is no readable Invoice document. Never fails.
nlohmann::ordered_json extractIsdocMetadata(std::string_view xml);

// The embedded ISDOC document of a PDF, as UTF-8 text. First a scan of the file's bytes for
// embedded-file streams and file specifications, then, for what the scan cannot see (streams in
// object streams, compressed name trees, indirect lengths), qpdf's reading of the attachments.
// The answer is the first attachment that reads as an ISDOC Invoice (its namespace and an Invoice
// element), is at most kMaxEmbeddedIsdocBytes (a stream is inflated no further) and, as text,
// holds only characters XML 1.0 can carry and is well-formed XML. One that reads as ISDOC but
// fails the rest is passed over like any other attachment; when no later one is taken, the first
// such refusal is the failure's cause. Fails with kNoEmbeddedIsdoc. qpdf has no bounds of its
// own, so a file it would read is refused first, with a cause that says which, when it has more
// than 100,000 objects (object headers, and the count each object stream declares) or when its
// cross-reference and object streams decode to more than 4 MiB for one cross-reference stream or
// 32 MiB in all (Flate, once or more, is decoded; other filters count as their encoded size).
// That bounds the shapes such files take, not every one: the host runs this function in
// quillora-pdf-reader, under memory and time limits.
Result<std::string> extractIsdocFromPdf(std::span<const std::uint8_t> pdf);

// Helpers with the exact rules the documents follow.
std::string escapeXml(std::string_view text); // after removing what XML cannot carry
std::string formatIsdocNumber(double value);  // "0" when not finite, else two decimals
// "0" when not finite, else the shortest decimal that reads back as the same double, without an
// exponent and with at least two decimals (12.345 gives "12.345", 100 gives "100.00").
std::string formatIsdocPrice(double value);
double parseIsdocDecimal(std::string_view text); // "1 234,56" gives 1234.56; no number gives 0
struct StreetAndBuilding {
    std::string street;
    std::string building;
};
StreetAndBuilding splitStreetAndBuilding(std::string_view address);
std::string_view paymentMeansCode(std::string_view paymentMethod);
std::string paymentMethodFromMeansCode(std::string_view code); // "" for an empty code
std::string generateIsdocUuid();

} // namespace quillora::isdoc
