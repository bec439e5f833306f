#pragma once

// The Markdown text of an invoice, from the invoice (with its items and client) and the issuing
// company. Labels are Slovak for a company of locale "sk" and Czech otherwise; dates are shown as
// dd.MM.yyyy and money in the company's convention in the invoice's currency, a unit price with
// its own decimals (rules::formatUnitPrice). Texts are written as stored, nothing escaped; only
// stored texts and stored numbers count (anything else is "" or 0), but a line's amount is
// rules::lineAmount (0 when it reads none), and VAT is shown for a payer by isVatPayerWhenSet (a
// company without the flag is none), in the rows the invoice's document states while they hold
// (rules::statedVatRows), else computed from the items. The advances paid and the amount due
// follow the total where the document settles the invoice so (rules::printsSettlement).
// Lines end with a line feed. Fails like the formatting rules: a date that names no day, a
// currency that is not three letters.

#include "quillora/common/records.h"
#include "quillora/common/result.h"

#include <string>

namespace quillora::markdown {

Result<std::string> generateMarkdown(const InvoiceRecord& invoice, const CompanyRecord& company);

} // namespace quillora::markdown
