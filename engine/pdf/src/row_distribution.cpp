/*
 * Lays out one row in the manner of flexbox. distributeRow starts each item from its basis, grows
 * or shrinks the items toward the inner width, freezes items held at their minimum and repeats,
 * then gives what is left to auto margins or to justifySpacing, writing each item's size and
 * offset. breakTextLines breaks a text box's lines for a width and caches them by that width. For
 * figures-only wrap, it shrinks the font until the widest figure run fits.
 */
#include "row_distribution.h"

#include <algorithm>
#include <cstddef>

namespace quillora::pdf::detail {

void distributeRow(std::vector<RowItem>& items, double innerW, double gap, Justify justify) {
    const std::size_t n = items.size();
    if (n == 0)
        return;
    struct State {
        double size;
        bool frozen;
    };
    std::vector<State> state(n);
    const double gaps = gap * static_cast<double>(n - 1);
    double hypotheticalSum = gaps;
    for (const RowItem& it : items)
        hypotheticalSum += std::max(it.basis, it.minMain) + it.marginLeft + it.marginRight;

    // Growing only when the hypothetical sizes, margins and gaps fall short of innerW. A growing
    // item is frozen when its grow is not positive; a shrinking item is frozen when its shrink is
    // not positive or its minimum lifts it above its basis.
    const bool growing = hypotheticalSum < innerW;
    for (std::size_t k = 0; k < n; ++k) {
        const RowItem& it = items[k];
        const double hypothetical = std::max(it.basis, it.minMain);
        state[k].frozen = growing ? (it.grow <= 0 || it.basis > hypothetical)
                                  : (it.shrink <= 0 || it.basis < hypothetical);
        state[k].size = hypothetical;
    }
    // Each round shares the free space by grow, or by shrink × basis, and clamps the targets at
    // minMain. Example: innerW 100, gap 0, two bases of 60 with shrink 1 and minima 0 and 55.
    // Round 0 gives targets 50 each, and the second is clamped to 55 and frozen. Round 1 has free
    // −15, so the first gets 45.
    for (std::size_t round = 0; round <= n; ++round) {
        double free = innerW - gaps;
        double factors = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const RowItem& it = items[k];
            free -= it.marginLeft + it.marginRight + (state[k].frozen ? state[k].size : it.basis);
            if (!state[k].frozen)
                factors += growing ? it.grow : it.shrink * it.basis;
        }
        double violation = 0;
        bool anyUnfrozen = false;
        for (std::size_t k = 0; k < n; ++k) {
            const RowItem& it = items[k];
            if (state[k].frozen)
                continue;
            anyUnfrozen = true;
            double target = it.basis;
            if (factors > 0 && (growing ? free > 0 : free < 0)) {
                const double factor = growing ? it.grow : it.shrink * it.basis;
                target += free * factor / factors;
            }
            state[k].size = std::max(target, it.minMain);
            violation += state[k].size - target;
        }
        if (!anyUnfrozen)
            break;
        // When no item was clamped, every remaining item is frozen at its target.
        const bool last = violation <= kEps;
        for (std::size_t k = 0; k < n; ++k) {
            if (!state[k].frozen && (last || state[k].size <= items[k].minMain + kEps))
                state[k].frozen = true;
        }
        if (last)
            break;
    }

    double remaining = innerW - gaps;
    int autoMargins = 0;
    for (std::size_t k = 0; k < n; ++k) {
        RowItem& it = items[k];
        it.size = state[k].size;
        remaining -= it.size + it.marginLeft + it.marginRight;
        autoMargins += (it.autoLeft ? 1 : 0) + (it.autoRight ? 1 : 0);
    }
    // Auto margins take all positive leftover space in equal shares, and justify then has nothing
    // left to place.
    if (autoMargins > 0 && remaining > 0) {
        const double share = remaining / autoMargins;
        for (RowItem& it : items) {
            if (it.autoLeft)
                it.marginLeft += share;
            if (it.autoRight)
                it.marginRight += share;
        }
        remaining = 0;
    }
    const auto [lead, between] = justifySpacing(justify, n, remaining);

    double x = lead;
    for (RowItem& it : items) {
        x += it.marginLeft;
        it.offset = x;
        x += it.size + it.marginRight + between + gap;
    }
}

// Lines are broken again only when the width changes. Example: widest figure run 2000 units, upem
// 1000, fontSize 12 gives 24 > innerW 18, so drawSize becomes 9. The break width is in font units.
void breakTextLines(LBox& b, double innerW, double upem) {
    if (b.spansWidth == innerW)
        return;
    b.spans.clear();
    b.drawSize = b.text.fontSize;
    const double widest = b.shaped->figureMinContent;
    if (b.text.wrap == TextWrap::Figures && widest * b.drawSize / upem > innerW + kEps)
        b.drawSize = innerW * upem / widest;
    breakLines(*b.shaped, innerW * upem / std::max(b.drawSize, kEps), b.text.wrap, b.spans);
    b.spansWidth = innerW;
}

// FlexEnd and Center also shift by negative free space, which moves an overflowing row left. The
// space-* modes use only positive space.
MainAxisSpacing justifySpacing(Justify justify, std::size_t n, double free) {
    MainAxisSpacing spacing;
    switch (justify) {
    case Justify::FlexStart:
        break;
    case Justify::FlexEnd:
        spacing.lead = free;
        break;
    case Justify::Center:
        spacing.lead = free / 2;
        break;
    case Justify::SpaceBetween:
        if (n > 1 && free > 0)
            spacing.between = free / static_cast<double>(n - 1);
        break;
    case Justify::SpaceAround:
        if (free > 0) {
            spacing.between = free / static_cast<double>(n);
            spacing.lead = spacing.between / 2;
        }
        break;
    case Justify::SpaceEvenly:
        if (free > 0)
            spacing.lead = spacing.between = free / static_cast<double>(n + 1);
        break;
    }
    return spacing;
}

} // namespace quillora::pdf::detail
