#include "quillora/markdown/markdown.h"

#include "quillora/common/decimal.h"
#include "quillora/common/record.h"
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"

#include <optional>
#include <vector>

namespace quillora::markdown {

using nlohmann::json;

namespace {

struct Labels {
    std::string_view invoice, invoiceNumber, issueDate, dueDate, deliveryDate, paymentDate,
        supplier, customer, items, description, quantity, unit, unitPrice, total, subtotal, vat,
        totalAmount, notes, paymentMethod, bankAccount, iban, swift, notVatPayer;
};

constexpr Labels kSlovak{"Faktúra",
                         "Číslo faktúry",
                         "Dátum vystavenia",
                         "Dátum splatnosti",
                         "Dátum zd. plnenia",
                         "Dátum platby",
                         "Dodávateľ",
                         "Odberateľ",
                         "Položky",
                         "Popis",
                         "Množstvo",
                         "Jednotka",
                         "Cena za jednotku",
                         "Spolu",
                         "Medzisúčet",
                         "DPH",
                         "Celková suma",
                         "Poznámky",
                         "Spôsob platby",
                         "Číslo účtu",
                         "IBAN",
                         "SWIFT",
                         "Nie som platcom DPH"};
constexpr Labels kCzech{
    "Faktura",      "Číslo faktury",  "Datum vystavení",   "Datum splatnosti", "Datum zd. plnění",
    "Datum platby", "Dodavatel",      "Odběratel",         "Položky",          "Popis",
    "Množství",     "Jednotka",       "Cena za jednotku",  "Celkem",           "Mezisoučet",
    "DPH",          "Celková částka", "Poznámky",          "Způsob platby",    "Číslo účtu",
    "IBAN",         "SWIFT",          "Nejsem plátcem DPH"};

std::string text(const json& record, std::string_view key) {
    return textField(record, key);
}

double number(const json& record, std::string_view key) {
    return numberField(record, key).value_or(0);
}

} // namespace

Result<std::string> generateMarkdown(const json& invoice, const json& company) {
    const std::string locale = text(company, "locale");
    const Labels& l = locale == "sk" ? kSlovak : kCzech;
    const std::string currency = text(invoice, "currency");
    const bool payer = flagField(company, "is_vat_payer");
    const json& client = recordField(invoice, "client");
    const json& items = recordField(invoice, "items");
    const std::string number_ = text(invoice, "invoice_number");

    // The first formatting failure ends the text.
    std::optional<Error> failed;
    const auto money = [&](double amount) -> std::string {
        auto formatted = rules::formatCurrency(amount, locale, currency);
        if (!formatted) {
            if (!failed)
                failed = formatted.error();
            return {};
        }
        return std::move(formatted).value();
    };
    const auto date = [&](std::string_view value) -> std::string {
        auto formatted = rules::formatDate(value);
        if (!formatted) {
            if (!failed)
                failed = formatted.error();
            return {};
        }
        return std::move(formatted).value();
    };

    std::string out;
    const auto line = [&](std::string_view value = {}) {
        out += value;
        out += '\n';
    };
    const auto field = [&](std::string_view label, std::string_view value) {
        line("- **" + std::string(label) + ":** " + std::string(value));
    };
    const auto address = [&](const json& party) {
        const std::string street = text(party, "address");
        if (!street.empty())
            line(street);
        const std::string postal = text(party, "postal_code");
        const std::string city = text(party, "city");
        if (!postal.empty() || !city.empty())
            line(postal + " " + city);
    };

    line("# " + std::string(l.invoice) + " " + number_);
    line();
    line("## " + std::string(l.invoiceNumber) + ": " + number_);
    line();
    field(l.issueDate, date(text(invoice, "issue_date")));
    field(l.dueDate, date(text(invoice, "due_date")));
    if (const auto delivery = text(invoice, "delivery_date"); !delivery.empty())
        field(l.deliveryDate, date(delivery));
    if (const auto paid = text(invoice, "payment_date"); !paid.empty())
        field(l.paymentDate, date(paid));
    line();
    line("---");
    line();

    line("## " + std::string(l.supplier));
    line();
    line("**" + text(company, "name") + "**");
    line();
    address(company);
    if (const auto country = text(company, "country"); !country.empty())
        line(country);
    line();
    for (const auto& [label, key] :
         {std::pair{"IČO", "ico"}, {"DIČ", "dic"}, {"IČ DPH", "ic_dph"}}) {
        if (const auto value = text(company, key); !value.empty())
            field(label, value);
    }
    line();

    line("## " + std::string(l.customer));
    line();
    line("**" + text(client, "name") + "**");
    line();
    address(client);
    line();
    for (const auto& [label, key] : {std::pair{"IČO", "ico"},
                                     {"IČ DPH", "ic_dph"},
                                     {"Email", "email"},
                                     {"Telefón", "phone"}}) {
        if (const auto value = text(client, key); !value.empty())
            field(label, value);
    }
    line();
    line("---");
    line();

    line("## " + std::string(l.items));
    line();
    line("| " + std::string(l.description) + " | " + std::string(l.quantity) + " | " +
         std::string(l.unit) + " | " + std::string(l.unitPrice) + " | " + std::string(l.total) +
         " |");
    line("|---|---:|:---:|---:|---:|");
    std::vector<rules::ItemAmounts> amounts;
    if (items.is_array()) {
        for (const auto& item : items) {
            const double rate = number(item, "vat_rate");
            amounts.push_back({number(item, "quantity"), number(item, "unit_price"), rate});
            std::string description = text(item, "description");
            if (payer && rate > 0)
                description += " (DPH " + shortestDecimal(rate) + "%)";
            line("| " + description + " | " + shortestDecimal(number(item, "quantity")) + " | " +
                 text(item, "unit") + " | " + money(number(item, "unit_price")) + " | " +
                 money(number(item, "line_total")) + " |");
        }
    }
    line();

    line("### " + std::string(l.total));
    line();
    field(l.subtotal, money(number(invoice, "subtotal")));
    if (payer) {
        for (const auto& row : rules::calculateVatBreakdown(amounts))
            line("- **" + std::string(l.vat) + " " + shortestDecimal(row.rate) + "%:** " +
                 money(row.amount));
    }
    field(l.totalAmount, money(number(invoice, "total")));
    line();
    if (!payer) {
        line("> **" + std::string(l.notVatPayer) + "**");
        line();
    }

    const std::string iban = text(company, "iban");
    const std::string swift = text(company, "swift");
    const std::string account = text(company, "bank_account");
    if (!iban.empty() || !swift.empty() || !account.empty()) {
        line("---");
        line();
        line("### " + std::string(l.paymentMethod));
        line();
        if (!iban.empty())
            field(l.iban, iban);
        if (!swift.empty())
            field(l.swift, swift);
        if (!account.empty())
            field(l.bankAccount, account);
        if (const auto method = text(invoice, "payment_method"); !method.empty())
            field(l.paymentMethod, rules::getPaymentMethodLabel(method, locale));
        line();
    }
    if (const auto notes = text(invoice, "notes"); !notes.empty()) {
        line("---");
        line();
        line("### " + std::string(l.notes));
        line();
        line(notes);
        line();
    }
    line("---");
    line();
    line("*" + std::string(l.invoice) + " " + number_ + " - " + date(text(invoice, "issue_date")) +
         "*");
    if (failed)
        return *failed;
    return out;
}

} // namespace quillora::markdown
