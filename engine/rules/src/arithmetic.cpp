#include "quillora/rules/arithmetic.h"

#include <algorithm>
#include <cmath>

namespace quillora::rules {

double roundToCents(double amount) noexcept {
    // std::round sends -12.5 to -13 and floor(x + 0.5) turns 0.49999999999999994
    // into 1; JavaScript rounds to the nearest integer, exact halves upward.
    const double product = amount * 100.0;
    double rounded = std::floor(product);
    // Exact for every finite product: below 2^52 the fraction fits, above it
    // the product is already whole. NaN and infinities fail the test and pass through.
    if (product - rounded >= 0.5) {
        rounded += 1.0;
    }
    // Math.round keeps the sign of zero: anything in [-0.5, -0] gives -0.
    if (rounded == 0.0 && std::signbit(product)) {
        rounded = -0.0;
    }
    return rounded / 100.0;
}

double calculateLineTotal(const ItemAmounts& item) noexcept {
    return item.quantity * item.unit_price;
}

double calculateLineVat(const ItemAmounts& item) noexcept {
    return calculateLineTotal(item) * (item.vat_rate / 100.0);
}

InvoiceTotals calculateInvoiceTotals(std::span<const ItemAmounts> items, bool isVatPayer) {
    double net = 0;
    double vat = 0;
    for (const ItemAmounts& item : items) {
        net += calculateLineTotal(item);
        if (isVatPayer) {
            vat += calculateLineVat(item);
        }
    }
    const double total = net + vat;
    return {roundToCents(net), roundToCents(vat), roundToCents(total)};
}

std::vector<VatBreakdownRow> calculateVatBreakdown(std::span<const ItemAmounts> items) {
    struct Group {
        double rate;
        double base;
        double vat;
    };
    std::vector<Group> groups;
    for (const ItemAmounts& item : items) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.rate == item.vat_rate; });
        if (group == groups.end()) {
            groups.push_back({item.vat_rate, 0, 0});
            group = std::prev(groups.end());
        }
        group->base += calculateLineTotal(item);
        group->vat += calculateLineVat(item);
    }

    std::vector<VatBreakdownRow> rows;
    rows.reserve(groups.size());
    for (const Group& g : groups) {
        rows.push_back({g.rate, roundToCents(g.base), roundToCents(g.vat)});
    }
    // A strict weak order even with NaN rates (all NaN rows equivalent, after the rest).
    std::stable_sort(rows.begin(), rows.end(),
                     [](const VatBreakdownRow& a, const VatBreakdownRow& b) {
                         const bool aNaN = std::isnan(a.rate);
                         const bool bNaN = std::isnan(b.rate);
                         if (aNaN || bNaN) {
                             return !aNaN && bNaN;
                         }
                         return a.rate > b.rate;
                     });
    return rows;
}

} // namespace quillora::rules
