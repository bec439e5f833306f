/*
 * Decides whether an imported invoice's stated VAT rows and settlement can still be printed as its
 * document gives them. statedVatRows merges the stated rows by rate and groups the stored lines'
 * amounts by rate. It returns the rows only when every line rate has a stated base equal to the
 * cent, stated rates without lines carry only zeros, and the stated VAT sums to the stored VAT.
 * statedSettlement accepts the stated payable amount when the stated total equals the stored
 * total, or, lacking a stated total, when statedVatRows holds. printsSettlement and amountToPay
 * are built on it, and each failed check yields nullopt.
 */
#include "quillora/rules/statement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillora::rules {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares after rounding both sides to cents, so sums that differ only in binary noise, such as
// 0.1 + 0.2 against 0.3, count as equal.
bool sameCents(double a, double b) {
    return roundToCents(a) == roundToCents(b);
}

// The stated rows with one row per rate, in the document's order of first appearance.
std::vector<VatBreakdownRow> rowsByRate(const std::vector<StatedVatRow>& stated) {
    std::vector<VatBreakdownRow> rows;
    for (const StatedVatRow& row : stated) {
        // A linear search over the rows built so far keeps the first-appearance order, and a
        // repeated rate adds its base and VAT into the earlier row.
        const auto same = std::find_if(
            rows.begin(), rows.end(), [&](const VatBreakdownRow& r) { return r.rate == row.rate; });
        if (same == rows.end()) {
            rows.push_back({row.rate, row.base, row.vat});
        } else {
            same->base += row.base;
            same->amount += row.vat;
        }
    }
    return rows;
}

} // namespace

// Uses the stored line total first; numberOrNumericText takes a JSON number or numeric text. Only
// without it is the amount computed from quantity and unit price, with a zero third field. If
// either is absent or not numeric, the result is NaN, and callers test for that.
double lineAmount(const ItemRecord& item) noexcept {
    if (const auto stored = item.lineTotal.numberOrNumericText())
        return *stored;
    const auto quantity = item.quantity.numberOrNumericText();
    const auto price = item.unitPrice.numberOrNumericText();
    if (!quantity || !price)
        return kNaN;
    return calculateLineTotal({*quantity, *price, 0});
}

// With no stated rows, or no usable stored VAT, there is nothing to hold the rows against, so the
// document's rows are not used.
std::optional<std::vector<VatBreakdownRow>> statedVatRows(const InvoiceRecord& invoice) {
    if (invoice.statement.vatRows.empty())
        return std::nullopt;
    const auto storedVat = invoice.vatAmount.numberOrNumericText();
    if (!storedVat)
        return std::nullopt;
    std::vector<VatBreakdownRow> rows = rowsByRate(invoice.statement.vatRows);

    // The stored lines' bases, rate by rate.
    std::vector<VatBreakdownRow> lines;
    for (const ItemRecord& item : invoice.items) {
        // Items whose object member is unset take part in no rate and no base.
        if (!item.object)
            continue;
        const auto rate = item.vatRate.numberOrNumericText();
        const double amount = lineAmount(item);
        // A single line without a rate or an amount makes every rate's base unknowable, so the
        // stated rows are refused as a whole.
        if (!rate || std::isnan(amount))
            return std::nullopt;
        const auto same = std::find_if(lines.begin(), lines.end(),
                                       [&](const VatBreakdownRow& r) { return r.rate == *rate; });
        if (same == lines.end())
            lines.push_back({*rate, amount, 0});
        else
            same->base += amount;
    }
    for (const VatBreakdownRow& line : lines) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const VatBreakdownRow& r) {
            return r.rate == line.rate;
        });
        if (row == rows.end() || !sameCents(row->base, line.base))
            return std::nullopt;
    }
    double vat = 0;
    for (const VatBreakdownRow& row : rows) {
        const bool hasLines =
            std::any_of(lines.begin(), lines.end(),
                        [&](const VatBreakdownRow& l) { return l.rate == row.rate; });
        // A stated rate that no line uses is tolerated only while both its base and its VAT round
        // to zero, as in a listed but unused rate.
        if (!hasLines && (roundToCents(row.base) != 0 || roundToCents(row.amount) != 0))
            return std::nullopt;
        // The VAT is summed over all merged rows, zero rows included, before the rounding below.
        vat += row.amount;
    }
    // The stated VAT must match the stored VAT. For example, 84480.17 + 20 = 84500.17 matches, but
    // a recomputed 84500.16 does not.
    if (!sameCents(vat, *storedVat))
        return std::nullopt;
    // Rows of no line (a rate the document lists at zero) are not printed.
    std::erase_if(rows, [&](const VatBreakdownRow& row) {
        return std::none_of(lines.begin(), lines.end(),
                            [&](const VatBreakdownRow& l) { return l.rate == row.rate; });
    });
    for (VatBreakdownRow& row : rows) {
        // Rounding happens only after all checks, so the comparisons above see the unrounded sums.
        row.base = roundToCents(row.base);
        row.amount = roundToCents(row.amount);
    }
    // Rates are unique after merging, so this simply lists the highest rate first, for example 20
    // before 10.
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const VatBreakdownRow& a, const VatBreakdownRow& b) { return a.rate > b.rate; });
    return rows;
}

std::optional<Settlement> statedSettlement(const InvoiceRecord& invoice) {
    const DocumentStatement& statement = invoice.statement;
    const auto total = invoice.total.number();
    if (!statement.payableAmount || !total)
        return std::nullopt;
    // A stated total settles the question by itself. Only without one must the stated VAT rows
    // still hold for the payable amount to be trusted.
    const bool holds =
        statement.total ? sameCents(*statement.total, *total) : statedVatRows(invoice).has_value();
    if (!holds)
        return std::nullopt;
    const double due = *statement.payableAmount;
    // The advance is the total minus what is due, plus the rounding. For example, 396.58 − 0 +
    // (−2.51) = 394.07.
    return Settlement{roundToCents(*total - due + statement.payableRounding), due};
}

bool printsSettlement(const InvoiceRecord& invoice) {
    const auto settlement = statedSettlement(invoice);
    // The total is known to have a value here, because statedSettlement returns nothing without
    // it. The settlement is printed only when the amount due differs from the total to the cent.
    return settlement && !sameCents(settlement->amountDue, *invoice.total.number());
}

double amountToPay(const InvoiceRecord& invoice) {
    if (const auto settlement = statedSettlement(invoice))
        return settlement->amountDue;
    // Without an accepted settlement the whole stored total is due, or NaN when it is not a
    // number.
    return invoice.total.number().value_or(kNaN);
}

} // namespace quillora::rules
