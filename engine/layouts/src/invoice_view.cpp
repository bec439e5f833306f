#include "quillora/layouts/invoice_view.h"

#include "quillora/common/decimal.h"
#include "quillora/common/record.h"
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace quillora::layouts {
namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const json* field(const json& record, std::string_view key) {
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A text field as printed: a string as it is, a number as its plain text; anything else
// (booleans, objects, arrays) has no text to print.
std::string text(const json& record, std::string_view key) {
    return printedField(record, key).value_or(std::string());
}

// A number field: a JSON number, or a string that is nothing but a finite decimal number (a
// value that went through a text column). Anything else is not a number.
std::optional<double> number(const json& record, std::string_view key) {
    const json* v = field(record, key);
    if (v == nullptr)
        return std::nullopt;
    if (v->is_number())
        return v->get<double>();
    if (!v->is_string())
        return std::nullopt;
    const std::string& s = v->get_ref<const std::string&>();
    const auto first = s.find_first_not_of(" \t\r\n");
    const auto last = s.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    double value = 0;
    const char* begin = s.data() + first;
    const char* end = s.data() + last + 1;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct Money {
    std::string locale;
    std::string currency;

    // An amount field in the invoice's currency; a text that is no number is shown as stored.
    std::string operator()(const json& record, std::string_view key) const {
        if (const auto value = number(record, key))
            return (*this)(*value);
        return text(record, key);
    }
    std::string operator()(double amount) const {
        return rules::displayCurrency(amount, locale, currency);
    }
};

std::string date(const json& record, std::string_view key) {
    const std::string stored = text(record, key);
    return stored.empty() ? std::string() : rules::displayDate(stored);
}

PartyView party(const json& record) {
    PartyView p;
    p.name = text(record, "name");
    p.address = text(record, "address");
    const std::string postal = text(record, "postal_code");
    const std::string city = text(record, "city");
    if (!postal.empty() && !city.empty())
        p.postalCity = postal + " " + city;
    p.ico = text(record, "ico");
    p.dic = text(record, "dic");
    p.icDph = text(record, "ic_dph");
    return p;
}

// The stored flag as the page reads it: a boolean, or 0/1 straight from the table (NULL is not
// a payer); a company without the field counts as a payer.
bool isVatPayer(const json& company) {
    if (!company.is_object() || !company.contains("is_vat_payer"))
        return true;
    const json& v = company.at("is_vat_payer");
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    if (v.is_string()) {
        const auto n = number(company, "is_vat_payer");
        return n ? *n != 0 : v.get<std::string>() == "true";
    }
    return false;
}

std::string labelLanguage(const json& company, std::string_view language) {
    if (!language.empty())
        return std::string(language);
    std::string chosen = text(company, "interface_language");
    return chosen.empty() ? text(company, "locale") : chosen;
}

} // namespace

Result<InvoiceView> invoiceViewFromJson(const json& invoice, const json& company, PdfLayout layout,
                                        std::optional<std::vector<std::uint8_t>> qrPng,
                                        std::string_view language, std::string_view productHost) {
    InvoiceView view;
    view.layout = layout;
    view.language = labelLanguage(company, language);
    auto labels = pdfLabels(layout, view.language, productHost);
    if (!labels) {
        return Error{"there are no PDF labels for the language \"" + view.language +
                     "\" (sk, cz or en)"};
    }
    view.labels = std::move(*labels);

    Money money{text(company, "locale"), text(invoice, "currency")};
    if (money.currency.empty())
        money.currency = "EUR";

    view.invoiceNumber = text(invoice, "invoice_number");
    view.issueDate = date(invoice, "issue_date");
    view.dueDate = date(invoice, "due_date");
    view.deliveryDate = date(invoice, "delivery_date");

    view.company = party(company);
    const json* client = field(invoice, "client");
    view.client = party(client != nullptr ? *client : json());

    view.vatPayer = isVatPayer(company);
    std::vector<rules::ItemAmounts> amounts;
    if (const json* items = field(invoice, "items"); items != nullptr && items->is_array()) {
        for (const json& item : *items) {
            if (!item.is_object())
                continue;
            ItemRowView row;
            row.description = text(item, "description");
            std::string quantity;
            if (const json* q = field(item, "quantity"); q != nullptr && q->is_number())
                quantity = shortestDecimal(q->get<double>());
            else
                quantity = text(item, "quantity");
            const std::string unit = text(item, "unit");
            row.quantity =
                quantity.empty() || unit.empty() ? quantity + unit : quantity + " " + unit;
            row.unitPrice = money(item, "unit_price");
            if (const auto rate = number(item, "vat_rate"))
                row.vatRate = shortestDecimal(*rate) + "%";
            else
                row.vatRate = text(item, "vat_rate");
            row.lineTotal = money(item, "line_total");
            view.items.push_back(std::move(row));
            amounts.push_back({number(item, "quantity").value_or(kNaN),
                               number(item, "unit_price").value_or(kNaN),
                               number(item, "vat_rate").value_or(kNaN)});
        }
    }

    view.subtotal = money(invoice, "subtotal");
    view.total = money(invoice, "total");
    if (view.vatPayer) {
        for (const rules::VatBreakdownRow& group : rules::calculateVatBreakdown(amounts)) {
            // Items without a readable rate have no rate to print; they form no VAT row.
            if (std::isnan(group.rate))
                continue;
            view.vatRows.push_back({shortestDecimal(group.rate), money(group.amount)});
        }
    }

    view.notes = text(invoice, "notes");
    view.iban = text(company, "iban");
    view.swift = text(company, "swift");
    view.bankAccount = text(company, "bank_account");
    view.paymentMethod =
        rules::getPaymentMethodLabel(text(invoice, "payment_method"), view.language);

    if (qrPng)
        view.qr = std::make_shared<const std::vector<std::uint8_t>>(std::move(*qrPng));
    return view;
}

} // namespace quillora::layouts
