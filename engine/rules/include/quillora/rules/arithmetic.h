// Invoice arithmetic in binary64, the twin of web/lib/invoices/arithmetic.ts. Both
// are held to tests/cases/invoice_arithmetic.json and to a randomised run that
// compares their results bit for bit, so the order of every floating-point
// operation here is part of the contract (the build also disables fused
// multiply-add). The functions keep no state and never throw.
#pragma once

#include <span>
#include <vector>

namespace quillora::rules {

/// The three number fields of an invoice item that the arithmetic reads; map a
/// stored item or a form row onto it. `vat_rate` is a percent (23 means 23 %).
struct ItemAmounts {
    double quantity = 0;
    double unit_price = 0;
    double vat_rate = 0;
};

/// Net total, VAT total and total, each rounded to cents.
struct InvoiceTotals {
    double subtotal = 0;
    double vat_amount = 0;
    double total = 0;
};

/// One VAT rate's net base and VAT, each rounded to cents.
struct VatBreakdownRow {
    double rate = 0;
    double base = 0;
    double amount = 0;
};

/// The amount times 100 in binary64, to the nearest integer with exact halves
/// toward plus infinity, divided by 100: JavaScript's Math.round(x * 100) / 100,
/// bit for bit (1.005 gives 1, -0.125 gives -0.12, -0.001 gives -0; NaN and
/// infinities pass through).
[[nodiscard]] double roundToCents(double amount) noexcept;

/// `quantity` × `unit_price`, unrounded.
[[nodiscard]] double calculateLineTotal(const ItemAmounts& item) noexcept;

/// Line total × (`vat_rate` ÷ 100), the quotient taken first; unrounded.
[[nodiscard]] double calculateLineVat(const ItemAmounts& item) noexcept;

/// Sums the unrounded line amounts in list order (VAT only for a payer) and
/// rounds subtotal, VAT and total each to cents. The total is rounded from the
/// unrounded sum, so it may differ by a cent from subtotal + VAT.
[[nodiscard]] InvoiceTotals calculateInvoiceTotals(std::span<const ItemAmounts> items,
                                                   bool isVatPayer = true);

/// Groups the items by `vat_rate` (numeric equality; the first item of a rate
/// opens its group and gives the row its rate), rounds each group's base and
/// VAT to cents, and orders the rows by rate, highest first. A NaN rate equals
/// nothing, so each such item forms its own row; those rows come last, in list
/// order.
[[nodiscard]] std::vector<VatBreakdownRow>
calculateVatBreakdown(std::span<const ItemAmounts> items);

} // namespace quillora::rules
