#include "quillora/docx/invoice_docx.h"

#include "quillora/common/decimal.h"
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"
#include "quillora/rules/statement.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string_view>

namespace quillora::docx {
namespace {

using nlohmann::json;

// A field as the template shows it: a text as stored, a number in its shortest form, a boolean
// as "true" or "false"; nothing for an empty field, an object or an array.
std::optional<std::string> stored(const Field& field) {
    if (field.kind() == Field::Kind::Boolean)
        return field.boolean() ? "true" : "false";
    return field.printed();
}

std::string text(const Field& field) {
    return stored(field).value_or("");
}

// `null` for an absent field, so that a template shows it as "undefined".
json storedOrNull(const Field& field) {
    const auto v = stored(field);
    return v ? json(*v) : json(nullptr);
}

// A number field by Field::numberOrNumericText; anything else is NaN.
double number(const Field& field) {
    return field.numberOrNumericText().value_or(std::numeric_limits<double>::quiet_NaN());
}

std::string amount(double value) {
    if (std::fabs(value) >= 1e21)
        return shortestDecimal(value);
    return rules::toFixed(value, 2);
}

// A unit price with its own decimals (two to six), as every document prints it.
std::string unitPrice(double value) {
    if (std::fabs(value) >= 1e21)
        return shortestDecimal(value);
    return rules::plainUnitPrice(value);
}

// "2025-03-07" gives "07.03.2025": the parts around "-" in reverse order, taken as they are.
std::string documentDate(const std::string& stored) {
    if (stored.empty())
        return {};
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = stored.find('-', start);
        parts.push_back(stored.substr(start, dash - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    parts.resize(std::max<std::size_t>(parts.size(), 3));
    return parts[2] + "." + parts[1] + "." + parts[0];
}

// The length of the blank at `at` (ASCII white space, U+00A0, U+202F); 0 for none.
std::size_t blankAt(std::string_view text, std::size_t at) {
    for (const std::string_view wide : {std::string_view("\u00A0"), std::string_view("\u202F")})
        if (text.substr(at).starts_with(wide))
            return wide.size();
    return std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos ? 1 : 0;
}

// The IBAN as typed, without blanks around it and each run of blanks between its groups one
// narrow no-break space (U+202F), so that no line breaks inside it. Not U+00A0: where the IBAN
// does not fit beside its label (the default template), LibreOffice still breaks there, while
// it moves an IBAN joined by U+202F whole onto the next line.
std::string unbrokenIban(std::string_view stored) {
    std::string iban;
    bool gap = false;
    for (std::size_t at = 0; at < stored.size();) {
        if (const std::size_t n = blankAt(stored, at)) {
            gap = true;
            at += n;
            continue;
        }
        if (gap && !iban.empty())
            iban += "\u202F";
        gap = false;
        iban += stored[at++];
    }
    return iban;
}

std::string header(const CompanyRecord& company, bool vatPayer) {
    std::string h = "Položka\t\t\t\t\t";
    h += text(company.locale) == "sk" ? "Množstvo" : "Množství";
    h += "\tMJ\tJedn. cena";
    if (vatPayer)
        h += "\tDPH";
    return h + "\tCena";
}

} // namespace

json docxTemplateData(const InvoiceRecord& invoice, const CompanyRecord& company,
                      std::optional<std::vector<std::uint8_t>> qrPng) {
    const ClientRecord& client = invoice.client;
    const bool vatPayer = isVatPayerUnlessCleared(company);

    json d = json::object();
    d["d_firma"] = text(company.name);
    d["d_adresa"] = text(company.address);
    d["d_psc"] = text(company.postalCode);
    d["d_mesto"] = text(company.city);
    d["d_country"] = text(company.country);
    d["d_ico"] = text(company.ico);
    d["d_dic"] = text(company.dic);
    d["d_ic_dph"] = text(company.icDph);

    d["o_firma"] = text(client.name);
    d["o_adresa"] = text(client.address);
    d["o_pcs"] = text(client.postalCode);
    d["o_mesto"] = text(client.city);
    d["o_country"] = text(client.country);
    d["o_ico"] = text(client.ico);
    d["o_ic_dph"] = text(client.icDph);
    d["o_email"] = text(client.email);
    d["o_phone"] = text(client.phone);

    const std::string delivery = text(invoice.deliveryDate);
    d["plneni"] = documentDate(delivery.empty() ? text(invoice.issueDate) : delivery);
    d["vystaveno"] = documentDate(text(invoice.issueDate));
    d["splatnost"] = documentDate(text(invoice.dueDate));
    d["payment_date"] = documentDate(text(invoice.paymentDate));

    d["bic"] = text(company.swift);
    d["iban"] = unbrokenIban(text(company.iban));
    d["bank_account"] = text(company.bankAccount);

    d["number"] = storedOrNull(invoice.invoiceNumber);
    d["currency"] = storedOrNull(invoice.currency);
    d["payment_method"] = text(invoice.paymentMethod);
    d["status"] = storedOrNull(invoice.status);
    d["notes"] = text(invoice.notes);
    d["locale"] = storedOrNull(company.locale);
    d["hlavicka"] = header(company, vatPayer);

    std::vector<rules::ItemAmounts> amounts;
    json items = json::array();
    for (const ItemRecord& item : invoice.items) {
        const rules::ItemAmounts a{number(item.quantity), number(item.unitPrice),
                                   number(item.vatRate)};
        amounts.push_back(a);
        const std::string unit = text(item.unit);
        items.push_back({{"description", text(item.description)},
                         {"quantity", shortestDecimal(a.quantity)},
                         {"unit", unit.empty() ? "ks" : unit},
                         {"unit_price", unitPrice(a.unit_price)},
                         {"total_price", amount(rules::lineAmount(item))},
                         {"vat_rate", shortestDecimal(a.vat_rate)}});
    }
    for (std::size_t k = 0; k < 5; ++k) {
        const std::string n = std::to_string(k + 1);
        const bool has = k < items.size();
        d["item" + n] = has ? items[k]["description"] : json("");
        d["mn" + n] = has ? items[k]["quantity"] : json("");
        d["mj" + n] = has ? items[k]["unit"] : json("");
        d["jcena" + n] = has ? items[k]["unit_price"] : json("");
        d["cena" + n] = has ? items[k]["total_price"] : json("");
    }
    d["items"] = std::move(items);

    json vat = json::array();
    if (vatPayer) {
        // An imported invoice prints its document's rows while its lines are the document's.
        const auto rows =
            rules::statedVatRows(invoice).value_or(rules::calculateVatBreakdown(amounts));
        for (const rules::VatBreakdownRow& row : rows)
            vat.push_back({{"rate", shortestDecimal(row.rate)},
                           {"base", amount(row.base)},
                           {"amount", amount(row.amount)}});
    }
    d["vat_breakdown"] = std::move(vat);

    d["subtotal"] = amount(number(invoice.subtotal));
    d["vat_amount"] = amount(number(invoice.vatAmount));
    d["total"] = amount(number(invoice.total));
    d["spolu"] = amount(number(invoice.total)) + " " + text(invoice.currency);
    // What advances paid and what is left, under the total, for an invoice whose document
    // deducted them: one entry, or none.
    json settlement = json::array();
    if (rules::printsSettlement(invoice)) {
        const rules::Settlement s = *rules::statedSettlement(invoice);
        settlement.push_back(
            {{"paid_in_advance", amount(s.paidInAdvance) + " " + text(invoice.currency)},
             {"amount_due", amount(s.amountDue) + " " + text(invoice.currency)}});
    }
    d["settlement"] = std::move(settlement);
    if (qrPng)
        d["qr_code"] = json::binary(std::move(*qrPng));
    return d;
}

Result<std::vector<std::uint8_t>> generateDocx(std::span<const std::uint8_t> templateZip,
                                               const InvoiceRecord& invoice,
                                               const CompanyRecord& company,
                                               std::optional<std::vector<std::uint8_t>> qrPng,
                                               const FillLimits& limits) {
    return fillTemplate(templateZip, docxTemplateData(invoice, company, std::move(qrPng)), limits);
}

} // namespace quillora::docx
