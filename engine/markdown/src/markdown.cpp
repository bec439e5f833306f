/*
 * Builds the invoice's Markdown in one pass, appending to a single string through small lambdas
 * for lines, labelled fields and addresses. The label table is picked by the company locale, and
 * every date and money value passes through one formatter that records the first failure but lets
 * building go on. The sections come in a fixed order: heading and dates, supplier, customer, item
 * table, totals with VAT rows and settlement, payment details, notes and footer. If any formatting
 * failed, the finished text is thrown away and that first error is returned.
 */
#include "quillora/markdown/markdown.h"

#include "quillora/common/decimal.h"
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"
#include "quillora/rules/statement.h"

#include <cmath>
#include <optional>
#include <vector>

namespace quillora::markdown {

namespace {

// One view per printed label, so a locale is switched by choosing a whole table; the views point
// at string literals and stay valid for the program's lifetime.
struct Labels {
    std::string_view invoice, invoiceNumber, issueDate, dueDate, deliveryDate, paymentDate,
        supplier, customer, items, description, quantity, unit, unitPrice, total, subtotal, vat,
        totalAmount, notes, paymentMethod, bankAccount, iban, swift, notVatPayer, paidInAdvance,
        amountDue;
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
                         "Nie som platcom DPH",
                         "Uhradené zálohami",
                         "K úhrade"};
constexpr Labels kCzech{"Faktura",
                        "Číslo faktury",
                        "Datum vystavení",
                        "Datum splatnosti",
                        "Datum zd. plnění",
                        "Datum platby",
                        "Dodavatel",
                        "Odběratel",
                        "Položky",
                        "Popis",
                        "Množství",
                        "Jednotka",
                        "Cena za jednotku",
                        "Celkem",
                        "Mezisoučet",
                        "DPH",
                        "Celková částka",
                        "Poznámky",
                        "Způsob platby",
                        "Číslo účtu",
                        "IBAN",
                        "SWIFT",
                        "Nejsem plátcem DPH",
                        "Zaplaceno zálohami",
                        "K úhradě"};

// A field that holds no number reads as 0, which is why a missing quantity or price prints as 0.
double number(const Field& field) {
    return field.number().value_or(0);
}

} // namespace

Result<std::string> generateMarkdown(const InvoiceRecord& invoice, const CompanyRecord& company) {
    const std::string& locale = company.locale.text();
    // Only exactly "sk" selects Slovak; any other locale, including empty or "cz", gets the Czech
    // labels.
    const Labels& l = locale == "sk" ? kSlovak : kCzech;
    const std::string& currency = invoice.currency.text();
    const bool payer = isVatPayerWhenSet(company);
    const ClientRecord& client = invoice.client;
    const std::string& number_ = invoice.invoiceNumber.text();

    // The first formatting failure ends the text.
    std::optional<Error> failed;
    // Keeps only the first error and returns "" in place of the failed text, so the output keeps
    // its shape until the error is reported at the end.
    const auto formatted = [&](Result<std::string> text) -> std::string {
        if (!text) {
            if (!failed)
                failed = text.error();
            return {};
        }
        return std::move(text).value();
    };
    const auto money = [&](double amount) {
        return formatted(rules::formatCurrency(amount, locale, currency));
    };
    const auto date = [&](std::string_view value) { return formatted(rules::formatDate(value)); };

    std::string out;
    // With no argument this writes a bare line feed, which is used for the blank lines between
    // blocks.
    const auto line = [&](std::string_view value = {}) {
        out += value;
        out += '\n';
    };
    const auto field = [&](std::string_view label, std::string_view value) {
        line("- **" + std::string(label) + ":** " + std::string(value));
    };
    // Postal code and city share one line joined by a blank, so an empty postal code yields "
    // Košice" with a leading blank; that line is left out only when both are empty.
    const auto address = [&](const Field& street, const Field& postalCode, const Field& cityName) {
        if (!street.text().empty())
            line(street.text());
        const std::string& postal = postalCode.text();
        const std::string& city = cityName.text();
        if (!postal.empty() || !city.empty())
            line(postal + " " + city);
    };

    line("# " + std::string(l.invoice) + " " + number_);
    line();
    line("## " + std::string(l.invoiceNumber) + ": " + number_);
    line();
    field(l.issueDate, date(invoice.issueDate.text()));
    field(l.dueDate, date(invoice.dueDate.text()));
    // Delivery and payment dates appear only when stored; issue and due dates are always
    // formatted, so a bad one fails the whole text.
    if (const std::string& delivery = invoice.deliveryDate.text(); !delivery.empty())
        field(l.deliveryDate, date(delivery));
    if (const std::string& paid = invoice.paymentDate.text(); !paid.empty())
        field(l.paymentDate, date(paid));
    line();
    line("---");
    line();

    line("## " + std::string(l.supplier));
    line();
    line("**" + company.name.text() + "**");
    line();
    address(company.address, company.postalCode, company.city);
    if (const std::string& country = company.country.text(); !country.empty())
        line(country);
    line();
    using Labelled = std::pair<std::string_view, const Field*>;
    // The identifier labels are fixed Slovak strings for both locales, and an identifier is
    // printed only when its text is non-empty.
    for (const auto& [label, value] :
         {Labelled{"IČO", &company.ico}, {"DIČ", &company.dic}, {"IČ DPH", &company.icDph}}) {
        if (!value->text().empty())
            field(label, value->text());
    }
    line();

    line("## " + std::string(l.customer));
    line();
    line("**" + client.name.text() + "**");
    line();
    address(client.address, client.postalCode, client.city);
    line();
    // The client block lists IČO, IČ DPH, email and phone; the client's DIČ is not printed even
    // when stored.
    for (const auto& [label, value] : {Labelled{"IČO", &client.ico},
                                       {"IČ DPH", &client.icDph},
                                       {"Email", &client.email},
                                       {"Telefón", &client.phone}}) {
        if (!value->text().empty())
            field(label, value->text());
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
    // Each item's quantity, price and rate are collected here so that the VAT breakdown can be
    // computed when the document states no rows.
    for (const ItemRecord& item : invoice.items) {
        const double rate = number(item.vatRate);
        amounts.push_back({number(item.quantity), number(item.unitPrice), rate});
        std::string description = item.description.text();
        // The rate suffix is added only for a VAT payer and a positive rate; shortestDecimal(20)
        // gives "20", so a 20 % line reads "Práca (DPH 20%)".
        if (payer && rate > 0)
            description += " (DPH " + shortestDecimal(rate) + "%)";
        const double amount = rules::lineAmount(item);
        // The quantity uses shortestDecimal, so 1.5 prints as "1.5" with a dot, while the unit
        // price keeps its own decimals: 1602.195 prints as "1 602,195 €".
        line("| " + description + " | " + shortestDecimal(number(item.quantity)) + " | " +
             item.unit.text() + " | " +
             formatted(rules::formatUnitPrice(number(item.unitPrice), locale, currency)) + " | " +
             money(std::isnan(amount) ? 0 : amount) + " |");
    }
    line();

    line("### " + std::string(l.total));
    line();
    field(l.subtotal, money(number(invoice.subtotal)));
    if (payer) {
        // The document's stated rows win while they hold; otherwise the rows are computed from
        // amounts. For the imported test invoice that is 84 480,17 stated against 84 480,16
        // computed.
        const auto stated = rules::statedVatRows(invoice);
        for (const auto& row : stated ? *stated : rules::calculateVatBreakdown(amounts))
            line("- **" + std::string(l.vat) + " " + shortestDecimal(row.rate) + "%:** " +
                 money(row.amount));
    }
    field(l.totalAmount, money(number(invoice.total)));
    // The dereference assumes statedSettlement has a value whenever printsSettlement is true.
    if (rules::printsSettlement(invoice)) {
        const rules::Settlement settlement = *rules::statedSettlement(invoice);
        field(l.paidInAdvance, money(settlement.paidInAdvance));
        field(l.amountDue, money(settlement.amountDue));
    }
    line();
    // A non-payer gets a blockquote notice straight after the totals, in place of any VAT rows.
    if (!payer) {
        line("> **" + std::string(l.notVatPayer) + "**");
        line();
    }

    const std::string& iban = company.iban.text();
    const std::string& swift = company.swift.text();
    const std::string& account = company.bankAccount.text();
    // The payment section, and with it the payment method, is written only when at least one bank
    // detail is non-empty; a stored method with no bank details is not shown.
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
        if (const std::string& method = invoice.paymentMethod.text(); !method.empty())
            field(l.paymentMethod, rules::getPaymentMethodLabel(method, locale));
        line();
    }
    if (const std::string& notes = invoice.notes.text(); !notes.empty()) {
        line("---");
        line();
        line("### " + std::string(l.notes));
        line();
        // Notes go in raw, so Markdown characters such as "#" or "*" in them take effect.
        line(notes);
        line();
    }
    line("---");
    line();
    // The footer formats the issue date a second time; if it fails, the error was already recorded
    // by the first call.
    line("*" + std::string(l.invoice) + " " + number_ + " - " + date(invoice.issueDate.text()) +
         "*");
    // Any recorded failure discards the whole text, even though every section was built.
    if (failed)
        return *failed;
    return out;
}

} // namespace quillora::markdown
