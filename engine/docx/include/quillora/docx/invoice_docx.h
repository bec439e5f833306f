#pragma once

#include "quillora/common/records.h"
#include "quillora/common/result.h"
#include "quillora/docx/template.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::docx {

inline constexpr std::string_view kDocxMimeType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// The placeholder set every invoice template is filled with, from the invoice (with its items and
// client) and the issuing company:
//   d_firma d_adresa d_psc d_mesto d_country d_ico d_dic d_ic_dph      the company
//   o_firma o_adresa o_pcs o_mesto o_country o_ico o_ic_dph o_email o_phone   the client
//   plneni (delivery date, else issue date) vystaveno splatnost payment_date
//   bic iban bank_account number currency payment_method status notes locale hlavicka
//   items [{description quantity unit unit_price total_price vat_rate}]
//   item1..5 mn1..5 mj1..5 jcena1..5 cena1..5   the first five items ("" where none)
//   vat_breakdown [{rate base amount}]   by rate, highest first; empty for a company that is
//                                        no VAT payer (isVatPayerUnlessCleared: `is_vat_payer`
//                                        stored false, 0, null or text; a missing flag is a payer);
//                                        an imported invoice's own rows while they hold
//                                        (rules::statedVatRows)
//   subtotal vat_amount total spolu ("total currency")
//   settlement [{paid_in_advance amount_due}]   each "amount currency"; one entry where the
//                                        invoice's document deducted advances
//                                        (rules::printsSettlement), else empty
//   qr_code   the payment QR picture's PNG bytes as a JSON binary value, for a {%qr_code}
//             picture tag; only when given
// `iban` is the stored IBAN without blanks around it and with its groups joined by single
// narrow no-break spaces (U+202F), so that it reads as typed but never wraps inside.
// Other texts are as stored ("" for an empty, null or absent field; `number`, `currency`, `status`
// and `locale` stay null when absent, so a template shows "undefined"); a unit defaults to
// "ks". Numbers are read by Field::numberOrNumericText; anything else prints as "NaN". Dates
// "YYYY-MM-DD" become "DD.MM.YYYY" by swapping the parts around "-", unvalidated.
// Amounts have exactly two decimals (the exact binary value rounded, halves away from zero:
// toFixed(2)); unit prices their own decimals, two to six (rules::plainUnitPrice); quantities
// and rates are the shortest decimal that reads back the same. A line's price is its amount as
// every document prints it (rules::lineAmount: the stored line total, else quantity x unit
// price).
nlohmann::json docxTemplateData(const InvoiceRecord& invoice, const CompanyRecord& company,
                                std::optional<std::vector<std::uint8_t>> qrPng);

// The invoice filled into the template (a DOCX or DOTX package) with docxTemplateData, without
// the template's external relationships; fails as fillTemplate does.
Result<std::vector<std::uint8_t>> generateDocx(std::span<const std::uint8_t> templateZip,
                                               const InvoiceRecord& invoice,
                                               const CompanyRecord& company,
                                               std::optional<std::vector<std::uint8_t>> qrPng,
                                               const FillLimits& limits = {});

} // namespace quillora::docx
