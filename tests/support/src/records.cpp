/*
 * Builds the invoice and company records the tests hand to the host, each a fixed default with a
 * test's overrides merged into it. withOverrides recurses into objects that both sides have and
 * replaces every other value, so a changed client name keeps the client's address, while new items
 * replace both default items. A field is removed by giving it the value absent() returns, and
 * withoutPartyDetails fills in that value for the address and identity fields.
 */
#include "quillora/testing/records.h"

namespace quillora::testing {

using nlohmann::json;

// A discarded value is nlohmann's mark for what a parser dropped, so no real record value is one;
// withOverrides can tell it from null, which sets a field to null.
json absent() {
    return json(json::value_t::discarded);
}

json withoutPartyDetails(json overrides) {
    for (const char* field :
         {"address", "city", "postal_code", "country", "ico", "dic", "ic_dph"}) {
        // A field the caller set is left alone: withoutPartyDetails({{"city", "Brno"}}) keeps city
        // Brno and removes the other six fields.
        if (!overrides.contains(field))
            overrides[field] = absent();
    }
    return overrides;
}

json withOverrides(json record, const json& overrides) {
    for (const auto& [key, value] : overrides.items()) {
        // Because the recursion sees absent() inside nested objects too, {"client":
        // withoutPartyDetails()} strips only the client's details. Erasing a key the record lacks
        // does nothing.
        if (value.is_discarded())
            record.erase(key);
        else if (value.is_object() && record.contains(key) && record[key].is_object())
            record[key] = withOverrides(record[key], value);
        else
            record[key] = value;
    }
    return record;
}

json companyJson(const json& overrides) {
    return withOverrides({{"name", "Ťažká Ľahkosť s.r.o."},
                          {"address", "Hlavná 12"},
                          {"city", "Bratislava"},
                          {"postal_code", "811 01"},
                          {"country", "Slovensko"},
                          {"ico", "12345678"},
                          {"dic", "2023456789"},
                          {"ic_dph", "SK2023456789"},
                          {"bank_account", "2600000000/1100"},
                          {"iban", "SK3112000000198742637541"},
                          {"swift", "TATRSKBX"},
                          {"locale", "sk"},
                          {"is_vat_payer", true},
                          {"qr_code_type", "pay-by-square"}},
                         overrides);
}

// line_total is worked out here, but the invoice's subtotal, vat_amount and total are fixed
// numbers, so overriding the items leaves them as they were unless the test sets them too.
json itemJson(const std::string& description, double quantity, const std::string& unit,
              double unitPrice, double vatRate) {
    return {
        {"description", description}, {"quantity", quantity}, {"unit", unit},
        {"unit_price", unitPrice},    {"vat_rate", vatRate},  {"line_total", quantity * unitPrice}};
}

// payment_date null is what keeps the default unpaid. The items give 10 × 100.5 = 1005 and 1.5 ×
// 153 = 229.5, so 1234.5 in all; VAT is 1005 × 23 % = 231.15 plus 229.5 × 5 % = 11.475, or
// 242.625, which is written as 242.63, and 1477.13 in total.
json invoiceJson(const json& overrides) {
    return withOverrides({{"invoice_number", "INV-0042"},
                          {"issue_date", "2025-03-01"},
                          {"due_date", "2025-03-15"},
                          {"delivery_date", "2025-02-28"},
                          {"payment_date", nullptr},
                          {"payment_method", "bank_transfer"},
                          {"currency", "EUR"},
                          {"subtotal", 1234.5},
                          {"vat_amount", 242.63},
                          {"total", 1477.13},
                          {"notes", "Ďakujeme za objednávku."},
                          {"status", "sent"},
                          {"items", json::array({itemJson("Konzultácie", 10, "hod", 100.5, 23),
                                                 itemJson("Licencia", 1.5, "ks", 153, 5)})},
                          {"client",
                           {{"name", "Příliš žluťoučký kůň a.s."},
                            {"address", "Úpělná 3"},
                            {"city", "Praha"},
                            {"postal_code", "110 00"},
                            {"country", "Česko"},
                            {"ico", "87654321"},
                            {"dic", "CZ87654321"},
                            {"ic_dph", "CZ1122334455"},
                            {"email", "kun@example.cz"},
                            {"phone", "+420 123 456 789"}}}},
                         overrides);
}

} // namespace quillora::testing
