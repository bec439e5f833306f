#pragma once

// The records the page sends, parsed once into the typed records every document reads. The page
// holds an invoice as an InvoiceWithItems (the invoice columns, `items` in their stored order and
// `client`) and the issuing company as a Company row: JSON objects with the database's column
// names, in which any field may be absent, null or of another type than its column. Parsing never
// fails. Each field keeps what the documents tell apart (absent, null, a text, a number with its
// printed form, a boolean, anything else); the documents then read it by the rules below, each
// of which names the documents that follow it.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// One field of a record as stored.
class Field {
public:
    enum class Kind { Absent, Null, Text, Number, Boolean, Other }; // Other: an object or array

    Field() = default;
    // The field `key` of `record`; absent when `record` is no object or lacks it.
    static Field read(const nlohmann::json& record, std::string_view key);

    Kind kind() const noexcept { return m_kind; }
    bool isNullOrAbsent() const noexcept { return m_kind == Kind::Absent || m_kind == Kind::Null; }
    // A stored boolean's value; false for anything else.
    bool boolean() const noexcept { return m_kind == Kind::Boolean && m_boolean; }

    // A stored text as it is; "" for anything else, a number included (Markdown, ISDOC, the
    // payment QR codes and their kind).
    const std::string& text() const noexcept;
    // The field as printed: a text as it is, a number in its shortest decimal form (an integer
    // as written); nothing for anything else (the PDF layouts and the DOCX, which print a
    // number stored in a text column).
    std::optional<std::string> printed() const;
    // A stored number; nothing for anything else, numeric text included (Markdown, ISDOC and
    // the payment QR codes' total).
    std::optional<double> number() const noexcept;
    // A stored number, or a text that is nothing but one finite decimal number with blanks
    // (space, tab, line breaks) around it, as a value that went through a text column is; "12,5",
    // "+5", "Infinity" and "NaN" are no numbers (the PDF layouts and the DOCX).
    std::optional<double> numberOrNumericText() const noexcept;

private:
    Kind m_kind = Kind::Absent;
    std::string m_text;         // a text as stored; a number's printed form
    double m_number = 0;        // a number; a numeric text's value when m_numericText
    bool m_numericText = false; // a text that numberOrNumericText reads as m_number
    bool m_boolean = false;
};

// The issuing company: its party block, its bank and its settings.
struct CompanyRecord {
    bool object = true; // false when the page sent no JSON object (then every field is absent)
    Field name, address, postalCode, city, country, ico, dic, icDph;
    Field iban, swift, bankAccount;
    Field locale, interfaceLanguage, isVatPayer, qrCodeType;
};

// A client that is no JSON object reads as one without fields.
struct ClientRecord {
    Field name, address, postalCode, city, country, ico, dic, icDph, email, phone;
};

struct ItemRecord {
    bool object = true; // false for an entry of `items` that is no JSON object
    Field description, quantity, unit, unitPrice, vatRate, lineTotal;
};

// One VAT row as the document an invoice was imported from states it.
struct StatedVatRow {
    double rate = 0;
    double base = 0;
    double vat = 0;
};

// What the ISDOC document an invoice was imported from states beyond the invoice's columns, read
// from the invoice's `isdoc_meta` (the JSON text the import stores, or the same as an object):
// its VAT rows (`tax.subtotals`, in the document's order) and its settlement (`settlement`). A
// value that is missing or no finite number is not stated; a row without all three numbers is
// left out; `isdoc_meta` that is absent, null, not JSON or of another shape states nothing. Whether
// a statement still holds for the invoice as stored is the rules' question
// (quillora/rules/statement.h).
struct DocumentStatement {
    std::vector<StatedVatRow> vatRows;
    std::optional<double> total;         // `settlement.tax_inclusive_amount`: the document's total
    std::optional<double> payableAmount; // `settlement.payable_amount`: what was left to pay
    double payableRounding = 0;          // `settlement.payable_rounding_amount`, 0 when not stated
};

struct InvoiceRecord {
    bool object = true; // false when the page sent no JSON object (then every field is absent)
    Field invoiceNumber, issueDate, dueDate, deliveryDate, paymentDate, paymentMethod, currency,
        status, notes;
    Field subtotal, vatAmount, total;
    std::vector<ItemRecord> items; // every entry of `items` in order; none unless it is an array
    ClientRecord client;
    DocumentStatement statement; // nothing stated for an invoice typed here
};

InvoiceRecord parseInvoiceRecord(const nlohmann::json& invoice);
CompanyRecord parseCompanyRecord(const nlohmann::json& company);

// Whether the company charges VAT, from its stored `is_vat_payer` (the page sends a boolean, the
// table holds 1 or 0). The documents read the flag three ways, each what its document has
// always shown:
//   stored flag                  true  false  1    0    "1"  "true"  null  missing
//   isVatPayerWhenSet            yes   no     yes  no   no   no      no    no
//   isVatPayerUnlessCleared      yes   no     yes  no   no   no      no    yes
//   isVatPayerUnlessClearedText  yes   no     yes  no   yes  yes     no    yes
// Any other number reads as 1 unless it is 0; any other text as "1" where it is a non-zero
// numeric text, else as null; an object or array as null.
//
// ISDOC and Markdown declare VAT only for a company whose flag says so.
bool isVatPayerWhenSet(const CompanyRecord& company);
// The DOCX counts a company without the flag as a payer, as the page's forms do.
bool isVatPayerUnlessCleared(const CompanyRecord& company);
// The PDF layouts count a company without the flag as a payer and also read a text flag, as a
// stored column may hold it: a non-zero numeric text or "true".
bool isVatPayerUnlessClearedText(const CompanyRecord& company);

} // namespace quillora
