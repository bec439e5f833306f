// What an invoice imported from a document prints and asks to be paid as that document says.
// An invoice typed here states nothing (InvoiceRecord::statement), and every answer below then
// leaves the documents to the arithmetic of arithmetic.h. A statement holds only while the invoice
// as stored is still the one the document described: editing its lines recomputes its totals, and
// the document's figures no longer apply.
#pragma once

#include "quillora/common/records.h"
#include "quillora/rules/arithmetic.h"

#include <optional>
#include <vector>

namespace quillora::rules {

/// A line's amount as every document prints it: its stored `line_total` when that is a number
/// (or numeric text), else quantity × unit price (calculateLineTotal, unrounded; the printing
/// rounds it once); NaN when neither reads.
[[nodiscard]] double lineAmount(const ItemRecord& item) noexcept;

/// The VAT rows the invoice's document states, highest rate first (rows of one rate added
/// together), while the stored invoice still gives them: every rate of its lines has a stated row
/// and every stated row with an amount a rate of its lines, each row's base is the sum of that
/// rate's line amounts to the cent, and the stored `vat_amount` is the rows' VAT to the cent.
/// Nothing otherwise, also for an invoice that states no rows: its documents then compute the rows
/// (calculateVatBreakdown).
[[nodiscard]] std::optional<std::vector<VatBreakdownRow>>
statedVatRows(const InvoiceRecord& invoice);

/// What the document left to pay and what advances paid before it.
struct Settlement {
    double paidInAdvance = 0; // the total less the amount due, before the payment's rounding
    double amountDue = 0;
};

/// The document's settlement while it holds: its `payable_amount` is stated and the stored total
/// is the document's total to the cent (for metadata that does not state the total: the stated
/// VAT rows hold). Nothing otherwise. `paidInAdvance` is total − amount due + rounding, to cents.
[[nodiscard]] std::optional<Settlement> statedSettlement(const InvoiceRecord& invoice);

/// Whether the documents print the settlement under the total: it holds and the amount due is
/// not the total (to the cent).
[[nodiscard]] bool printsSettlement(const InvoiceRecord& invoice);

/// The amount the payment codes ask for: the stated amount due while the settlement holds, else
/// the stored `total` (a number; NaN when it is none). A code asks for nothing at or below zero.
[[nodiscard]] double amountToPay(const InvoiceRecord& invoice);

} // namespace quillora::rules
