// Answers the engine's results for invoices read from standard input, for the
// page's randomised parity test (web/lib/invoices/parity.test.ts).
//
// Input:  {"invoices": [{"payer": bool, "items": [[q, p, r], ...]}, ...]}
// Output: [{"lines": [[total, vat], ...], "totals": [subtotal, vat, total],
//           "breakdown": [[rate, base, amount], ...], "money": [text, ...]}, ...]
// Every number is the 16 hex digits of its binary64 pattern, or "NaN" (NaN
// payloads differ between engines and carry no meaning here).
#include "quillora/rules/arithmetic.h"
#include "quillora/rules/format.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace quillora::rules;

double fromHex(const std::string& hex) {
    std::uint64_t bits = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    return std::bit_cast<double>(bits);
}

std::string toHex(double v) {
    if (std::isnan(v)) {
        return "NaN";
    }
    char buffer[17];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<std::uint64_t>(v), 16).ptr;
    std::string hex(buffer, end);
    return std::string(16 - hex.size(), '0') + hex;
}

std::string money(double amount, std::string_view locale, std::string_view currency) {
    const quillora::Result<std::string> text = formatCurrency(amount, locale, currency);
    return text ? text.value() : "error: " + text.error().message;
}

} // namespace

int main() {
    json input;
    try {
        input = json::parse(std::cin);
    } catch (const json::exception& error) {
        std::cerr << "engine_rules_parity: bad input: " << error.what() << "\n";
        return 2;
    }
    json output = json::array();
    for (const json& invoice : input.at("invoices")) {
        std::vector<ItemAmounts> items;
        for (const json& item : invoice.at("items")) {
            items.push_back({fromHex(item.at(0).get<std::string>()),
                             fromHex(item.at(1).get<std::string>()),
                             fromHex(item.at(2).get<std::string>())});
        }
        json lines = json::array();
        json texts = json::array();
        for (const ItemAmounts& item : items) {
            const double lineTotal = calculateLineTotal(item);
            lines.push_back({toHex(lineTotal), toHex(calculateLineVat(item))});
            texts.push_back(money(item.unit_price, "sk", "EUR"));
            texts.push_back(money(lineTotal, "cz", "CZK"));
        }
        const InvoiceTotals totals = calculateInvoiceTotals(items, invoice.at("payer").get<bool>());
        for (double amount : {totals.subtotal, totals.vat_amount, totals.total}) {
            texts.push_back(money(amount, "sk", "EUR"));
        }
        json breakdown = json::array();
        for (const VatBreakdownRow& row : calculateVatBreakdown(items)) {
            breakdown.push_back({toHex(row.rate), toHex(row.base), toHex(row.amount)});
        }
        output.push_back(
            {{"lines", lines},
             {"totals", {toHex(totals.subtotal), toHex(totals.vat_amount), toHex(totals.total)}},
             {"breakdown", breakdown},
             {"money", texts}});
    }
    std::cout << output.dump() << "\n";
    return 0;
}
