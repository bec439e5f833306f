/*
 * Reads invoice and company records from JSON into Field values that remember the kind of each
 * value, so callers can tell a missing key from null, text or a number. Field::read is the one
 * place a value is classified, and the parse functions build each record from it key by key. An
 * invoice also gets its line items, its client and a tax statement taken from its isdoc_meta.
 * Malformed parts are left empty rather than failing the whole record. The isVatPayer helpers read
 * the same flag under three rules for absent or textual values.
 */
#include "quillora/common/records.h"

#include "quillora/common/decimal.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace quillora {

using nlohmann::json;

namespace {

std::optional<double> numericText(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr must reach end, so any junk inside the trimmed span, as the x of "0x10", rejects the
    // whole text.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// A non-object record or a missing key leaves the Field default-constructed.
Field Field::read(const json& record, std::string_view key) {
    Field f;
    if (!record.is_object())
        return f;
    const auto it = record.find(key);
    if (it == record.end())
        return f;
    const json& value = *it;
    if (value.is_null()) {
        f.m_kind = Kind::Null;
    } else if (value.is_string()) {
        f.m_kind = Kind::Text;
        f.m_text = value.get<std::string>();
        // Text that reads as a number keeps that number too, so numberOrNumericText answers for
        // "21" while number() still answers only for JSON numbers.
        if (const auto n = numericText(f.m_text)) {
            f.m_number = *n;
            f.m_numericText = true;
        }
    } else if (value.is_number()) {
        f.m_kind = Kind::Number;
        f.m_number = value.get<double>();
        // Integers keep their JSON spelling, so a large integer prints exactly even where m_number
        // rounds it.
        f.m_text = value.is_number_float() ? shortestDecimal(f.m_number) : value.dump();
    } else if (value.is_boolean()) {
        f.m_kind = Kind::Boolean;
        f.m_boolean = value.get<bool>();
    } else {
        f.m_kind = Kind::Other;
    }
    return f;
}

// Answers empty for every kind but Text, a number included; printed() gives a number's text.
const std::string& Field::text() const noexcept {
    static const std::string kNone;
    return m_kind == Kind::Text ? m_text : kNone;
}

// Null, booleans and other values answer nothing.
std::optional<std::string> Field::printed() const {
    if (m_kind == Kind::Text || m_kind == Kind::Number)
        return m_text;
    return std::nullopt;
}

std::optional<double> Field::number() const noexcept {
    return m_kind == Kind::Number ? std::optional(m_number) : std::nullopt;
}

std::optional<double> Field::numberOrNumericText() const noexcept {
    if (m_kind == Kind::Number || (m_kind == Kind::Text && m_numericText))
        return m_number;
    return std::nullopt;
}

namespace {

// The braced list fills ClientRecord by position, so its order must follow the member order; a
// non-object client leaves every field default.
ClientRecord parseClient(const json& client) {
    const auto f = [&](std::string_view key) { return Field::read(client, key); };
    return {f("name"), f("address"), f("postal_code"), f("city"),  f("country"),
            f("ico"),  f("dic"),     f("ic_dph"),      f("email"), f("phone")};
}

// Only a finite JSON number counts; numeric text does not.
std::optional<double> finiteNumber(const json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

DocumentStatement parseStatement(const json& invoice) {
    DocumentStatement statement;
    // Called only for an object invoice, where find is defined.
    const auto it = invoice.find("isdoc_meta");
    if (it == invoice.end())
        return statement;
    // isdoc_meta may hold the object as JSON text; parsing without exceptions turns unreadable
    // text into a discarded value, which the is_object check below rejects.
    const json meta = it->is_string() ? json::parse(it->get<std::string>(), nullptr, false) : *it;
    if (!meta.is_object())
        return statement;
    if (const auto tax = meta.find("tax"); tax != meta.end() && tax->is_object()) {
        if (const auto rows = tax->find("subtotals"); rows != tax->end() && rows->is_array()) {
            for (const json& row : *rows) {
                const auto rate = finiteNumber(row, "rate");
                const auto base = finiteNumber(row, "taxable_amount");
                const auto vat = finiteNumber(row, "tax_amount");
                // A subtotal missing any of rate, base or tax is dropped whole rather than kept
                // with zeros.
                if (rate && base && vat)
                    statement.vatRows.push_back({*rate, *base, *vat});
            }
        }
    }
    // A settlement that is not an object gives no total, no payable amount and a rounding of 0.
    if (const auto settlement = meta.find("settlement"); settlement != meta.end()) {
        statement.total = finiteNumber(*settlement, "tax_inclusive_amount");
        statement.payableAmount = finiteNumber(*settlement, "payable_amount");
        statement.payableRounding =
            finiteNumber(*settlement, "payable_rounding_amount").value_or(0);
    }
    return statement;
}

// The first member records whether the entry was an object, so a null entry in items still keeps
// its place in the list.
ItemRecord parseItem(const json& item) {
    const auto f = [&](std::string_view key) { return Field::read(item, key); };
    return {item.is_object(), f("description"), f("quantity"),  f("unit"),
            f("unit_price"),  f("vat_rate"),    f("line_total")};
}

} // namespace

InvoiceRecord parseInvoiceRecord(const json& invoice) {
    const auto f = [&](std::string_view key) { return Field::read(invoice, key); };
    // The last three members start empty and are filled below only for an object invoice.
    InvoiceRecord r{invoice.is_object(),
                    f("invoice_number"),
                    f("issue_date"),
                    f("due_date"),
                    f("delivery_date"),
                    f("payment_date"),
                    f("payment_method"),
                    f("currency"),
                    f("status"),
                    f("notes"),
                    f("subtotal"),
                    f("vat_amount"),
                    f("total"),
                    {},
                    {},
                    {}};
    if (invoice.is_object()) {
        r.statement = parseStatement(invoice);
        if (const auto items = invoice.find("items"); items != invoice.end() && items->is_array()) {
            r.items.reserve(items->size());
            for (const json& item : *items)
                r.items.push_back(parseItem(item));
        }
        if (const auto client = invoice.find("client"); client != invoice.end())
            r.client = parseClient(*client);
    }
    return r;
}

CompanyRecord parseCompanyRecord(const json& company) {
    const auto f = [&](std::string_view key) { return Field::read(company, key); };
    return {company.is_object(),
            f("name"),
            f("address"),
            f("postal_code"),
            f("city"),
            f("country"),
            f("ico"),
            f("dic"),
            f("ic_dph"),
            f("iban"),
            f("swift"),
            f("bank_account"),
            f("locale"),
            f("interface_language"),
            f("is_vat_payer"),
            f("qr_code_type")};
}

// Only a JSON true or a nonzero JSON number counts; absent, null, text and other values are false.
bool isVatPayerWhenSet(const CompanyRecord& company) {
    const Field& flag = company.isVatPayer;
    if (flag.kind() == Field::Kind::Boolean)
        return flag.boolean();
    return flag.number().value_or(0) != 0;
}

// A missing flag counts as a VAT payer; a present one is read as isVatPayerWhenSet reads it, so
// null is false.
bool isVatPayerUnlessCleared(const CompanyRecord& company) {
    return company.isVatPayer.kind() == Field::Kind::Absent || isVatPayerWhenSet(company);
}

// Text also counts here: "1" or " 21 " is true, "0" is false, and other text is true only when it
// is exactly "true".
bool isVatPayerUnlessClearedText(const CompanyRecord& company) {
    const Field& flag = company.isVatPayer;
    if (flag.kind() != Field::Kind::Text)
        return isVatPayerUnlessCleared(company);
    if (const auto n = flag.numberOrNumericText())
        return *n != 0;
    return flag.text() == "true";
}

} // namespace quillora
