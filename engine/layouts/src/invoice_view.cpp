/*
 * Turns the stored invoice and company records into an InvoiceView of ready-to-print strings.
 * Helpers in the anonymous namespace read a field as text, format money in the company's locale
 * and the invoice's currency, format dates and build a party block. invoiceViewFromRecords uses
 * them in a fixed order: label language and labels first, the only step that can fail, then header
 * fields, parties, item rows, totals, VAT rows, settlement, bank lines and QR. The item figures
 * gathered while building the rows feed the VAT computation when the document states no VAT rows.
 */
#include "quillora/layouts/invoice_view.h"

#include "quillora/common/decimal.h"
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"
#include "quillora/rules/statement.h"

#include <cmath>
#include <limits>
#include <memory>

namespace quillora::layouts {
namespace {

// Marks an item figure that cannot be read; a VAT group whose rate is this value prints no row.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A text field as printed (a number in it too), or "" where there is nothing to print.
std::string text(const Field& field) {
    return field.printed().value_or(std::string());
}

// `locale` comes from the company and `currency` from the invoice; an empty currency becomes "EUR"
// when the object is built.
struct Money {
    std::string locale;
    std::string currency;

    // An amount field in the invoice's currency; a text that is no number is shown as stored.
    std::string operator()(const Field& field) const {
        if (const auto value = field.numberOrNumericText())
            return (*this)(*value);
        return text(field);
    }
    std::string operator()(double amount) const {
        return rules::displayCurrency(amount, locale, currency);
    }
    // A unit price with its own decimals; a text that is no number is shown as stored.
    std::string unitPrice(const Field& field) const {
        if (const auto value = field.numberOrNumericText())
            return rules::displayUnitPrice(*value, locale, currency);
        return text(field);
    }
};

std::string date(const Field& field) {
    const std::string stored = text(field);
    // An empty field stays empty, so displayDate is only given stored text.
    return stored.empty() ? std::string() : rules::displayDate(stored);
}

// Serves both the company record and the invoice's client, which share these fields. For postal
// code "12345" and city "Town", `postalCity` is "12345 Town"; with either one missing, neither
// prints.
template <typename Party> PartyView party(const Party& record) {
    PartyView p;
    p.name = text(record.name);
    p.address = text(record.address);
    const std::string postal = text(record.postalCode);
    const std::string city = text(record.city);
    if (!postal.empty() && !city.empty())
        p.postalCity = postal + " " + city;
    p.ico = text(record.ico);
    p.dic = text(record.dic);
    p.icDph = text(record.icDph);
    return p;
}

// An empty `interfaceLanguage` falls through to `locale`, the same field that sets the money
// format.
std::string labelLanguage(const CompanyRecord& company, std::string_view language) {
    if (!language.empty())
        return std::string(language);
    std::string chosen = text(company.interfaceLanguage);
    return chosen.empty() ? text(company.locale) : chosen;
}

} // namespace

Result<InvoiceView> invoiceViewFromRecords(const InvoiceRecord& invoice,
                                           const CompanyRecord& company, PdfLayout layout,
                                           std::optional<std::vector<std::uint8_t>> qrPng,
                                           std::string_view language,
                                           std::string_view productHost) {
    InvoiceView view;
    view.layout = layout;
    view.language = labelLanguage(company, language);
    // The labels are looked up first, so an unknown language fails before any other field is read.
    auto labels = pdfLabels(layout, view.language, productHost);
    if (!labels) {
        return Error{"there are no PDF labels for the language \"" + view.language +
                     "\" (sk, cz or en)"};
    }
    view.labels = std::move(*labels);

    Money money{text(company.locale), text(invoice.currency)};
    if (money.currency.empty())
        money.currency = "EUR";

    view.invoiceNumber = text(invoice.invoiceNumber);
    view.issueDate = date(invoice.issueDate);
    view.dueDate = date(invoice.dueDate);
    view.deliveryDate = date(invoice.deliveryDate);

    view.company = party(company);
    view.client = party(invoice.client);

    view.vatPayer = isVatPayerUnlessClearedText(company);
    std::vector<rules::ItemAmounts> amounts;
    for (const ItemRecord& item : invoice.items) {
        // Skipped items add nothing to `amounts` either, so the VAT computation sees only the
        // printed rows.
        if (!item.object)
            continue;
        ItemRowView row;
        row.description = text(item.description);
        const auto stored = item.quantity.number();
        // Only a stored number is shortened; numeric text prints as stored. Quantity 2.5 with unit
        // "h" gives "2.5 h", with no unit "2.5", and with no quantity just "h".
        const std::string quantity = stored ? shortestDecimal(*stored) : text(item.quantity);
        const std::string unit = text(item.unit);
        row.quantity = quantity.empty() || unit.empty() ? quantity + unit : quantity + " " + unit;
        row.unitPrice = money.unitPrice(item.unitPrice);
        // A rate of 23 prints as "23%"; an unreadable rate prints its raw text without a percent
        // sign.
        if (const auto rate = item.vatRate.numberOrNumericText())
            row.vatRate = shortestDecimal(*rate) + "%";
        else
            row.vatRate = text(item.vatRate);
        // A line whose amount neither its total nor its figures give shows its total as stored.
        const double amount = rules::lineAmount(item);
        // lineAmount returns NaN when it has no amount, so Money formats the stored total field
        // instead.
        row.lineTotal = std::isnan(amount) ? money(item.lineTotal) : money(amount);
        view.items.push_back(std::move(row));
        // Unlike the printed quantity, these read numeric text as numbers and put kNaN where
        // nothing can be read.
        amounts.push_back({item.quantity.numberOrNumericText().value_or(kNaN),
                           item.unitPrice.numberOrNumericText().value_or(kNaN),
                           item.vatRate.numberOrNumericText().value_or(kNaN)});
    }

    view.subtotal = money(invoice.subtotal);
    view.total = money(invoice.total);
    if (view.vatPayer) {
        const auto stated = rules::statedVatRows(invoice);
        // The rows the document states are used whenever statedVatRows returns them; only
        // otherwise are they computed from the item figures.
        for (const rules::VatBreakdownRow& group :
             stated ? *stated : rules::calculateVatBreakdown(amounts)) {
            // Items without a readable rate have no rate to print; they form no VAT row.
            if (std::isnan(group.rate))
                continue;
            view.vatRows.push_back({shortestDecimal(group.rate), money(group.amount)});
        }
    }
    if (rules::printsSettlement(invoice)) {
        // statedSettlement is read only after printsSettlement has returned true for the same
        // invoice.
        const rules::Settlement settlement = *rules::statedSettlement(invoice);
        view.paidInAdvance = money(settlement.paidInAdvance);
        view.amountDue = money(settlement.amountDue);
    }

    view.notes = text(invoice.notes);
    view.iban = text(company.iban);
    view.swift = text(company.swift);
    view.bankAccount = text(company.bankAccount);
    // The method's label follows the chosen label language, not the company's locale.
    view.paymentMethod = rules::getPaymentMethodLabel(text(invoice.paymentMethod), view.language);

    // The PNG bytes are moved into a shared read-only buffer; without them `qr` stays null and
    // qrBox can fall back to a drawing.
    if (qrPng)
        view.qr = std::make_shared<const std::vector<std::uint8_t>>(std::move(*qrPng));
    return view;
}

} // namespace quillora::layouts
