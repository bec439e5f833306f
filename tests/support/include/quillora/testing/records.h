#pragma once

// The invoice and company records of the C++ tests, as the page hands them to the host (the
// InvoiceWithItems and Company rows as JSON, without the bookkeeping columns no document reads:
// ids, numbering, folders, layout). One default of each, changed by named overrides, so that a
// test states the values it asserts on and inherits the rest:
//   company  Ťažká Ľahkosť s.r.o., Hlavná 12, 811 01 Bratislava, Slovensko; IČO 12345678,
//            DIČ 2023456789, IČ DPH SK2023456789, a VAT payer (`is_vat_payer` true); IBAN
//            SK3112000000198742637541, SWIFT TATRSKBX, account 2600000000/1100; locale "sk",
//            QR kind "pay-by-square"
//   invoice  INV-0042, issued 2025-03-01, due 2025-03-15, delivered 2025-02-28, unpaid, by bank
//            transfer, in EUR, status "sent", a note; the client Příliš žluťoučký kůň a.s.
//            (Úpělná 3, 110 00 Praha, Česko, with IČO, DIČ, IČ DPH, e-mail and phone); two items,
//            10 hod of Konzultácie at 100.5 (23 %) and 1.5 ks of Licencia at 153 (5 %), whose
//            totals the record carries: 1234.5 + 242.63 VAT = 1477.13.
// Overrides are a JSON object merged into the default: objects (the client) merge key by key,
// anything else (the items) replaces the default's value, and `absent()` removes the field.

#include <nlohmann/json.hpp>

#include <string>

namespace quillora::testing {

// An override value that removes its field from the record.
nlohmann::json absent();

// `overrides` that also remove a party's address and identity numbers (address, city,
// postal_code, country, ico, dic, ic_dph), for a company or a client with no more than a name;
// a field `overrides` sets keeps its value.
nlohmann::json withoutPartyDetails(nlohmann::json overrides = nlohmann::json::object());

// `record` with `overrides` merged in as described above.
nlohmann::json withOverrides(nlohmann::json record, const nlohmann::json& overrides);

nlohmann::json companyJson(const nlohmann::json& overrides = nlohmann::json::object());
nlohmann::json invoiceJson(const nlohmann::json& overrides = nlohmann::json::object());

// One item of an invoice, its line total quantity x unit price.
nlohmann::json itemJson(const std::string& description, double quantity, const std::string& unit,
                        double unitPrice, double vatRate);

} // namespace quillora::testing
