#pragma once

// Box and text styles of the document model. Sizes are PDF points (1/72 inch); percentages are of
// the parent's content box. The model follows flexbox: a box stacks its children top to bottom
// unless it is a row; text properties pass from a box to everything inside it unless set again.

#include "quillora/common/hex.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace quillora::pdf {

// An opaque sRGB colour.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    constexpr Color() = default;
    constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
        : r(red), g(green), b(blue) {}
    // "#rgb" or "#rrggbb". Colours are constants of the program, so a malformed one is a
    // programmer error: std::invalid_argument (a compile error in a constant expression).
    constexpr Color(const char* hex) : Color(fromHex(hex)) {}

    // Parses "#rgb" or "#rrggbb"; nothing for anything else.
    static constexpr std::optional<Color> parse(std::string_view hex) {
        if (hex.empty() || hex[0] != '#' || (hex.size() != 4 && hex.size() != 7)) {
            return std::nullopt;
        }
        int v[6] = {};
        const std::size_t digits = hex.size() - 1;
        for (std::size_t i = 0; i < digits; ++i) {
            v[i] = hexDigitValue(hex[i + 1]);
            if (v[i] < 0)
                return std::nullopt;
        }
        if (digits == 3) {
            return Color(static_cast<std::uint8_t>(v[0] * 17), static_cast<std::uint8_t>(v[1] * 17),
                         static_cast<std::uint8_t>(v[2] * 17));
        }
        return Color(static_cast<std::uint8_t>(v[0] * 16 + v[1]),
                     static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                     static_cast<std::uint8_t>(v[4] * 16 + v[5]));
    }

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    static constexpr Color fromHex(const char* hex) {
        const auto parsed = parse(hex == nullptr ? std::string_view() : std::string_view(hex));
        if (!parsed) {
            throw std::invalid_argument("colour is not #rgb or #rrggbb");
        }
        return *parsed;
    }
};

// A size: automatic, points, or a percentage of the parent's content box. A plain number converts
// to points, so `width(80)` and `width(percent(50))` both read naturally.
class Length {
public:
    enum class Unit : std::uint8_t { Auto, Points, Percent };

    constexpr Length() = default;
    constexpr Length(double points) : m_unit(Unit::Points), m_value(points) {}

    static constexpr Length percentOf(double value) {
        Length l;
        l.m_unit = Unit::Percent;
        l.m_value = value;
        return l;
    }

    constexpr Unit unit() const { return m_unit; }
    constexpr double value() const { return m_value; }
    constexpr bool isAuto() const { return m_unit == Unit::Auto; }

    // The length against a reference size; nothing for Auto, or for a percentage when the
    // reference is unknown.
    constexpr std::optional<double> resolve(std::optional<double> reference) const {
        switch (m_unit) {
        case Unit::Points:
            return m_value;
        case Unit::Percent:
            if (reference)
                return *reference * m_value / 100.0;
            return std::nullopt;
        case Unit::Auto:
            break;
        }
        return std::nullopt;
    }

    friend constexpr bool operator==(const Length&, const Length&) = default;

private:
    Unit m_unit = Unit::Auto;
    double m_value = 0;
};

constexpr Length percent(double value) {
    return Length::percentOf(value);
}
inline constexpr Length kAuto{};

enum class Direction : std::uint8_t { Column, Row };
enum class Justify : std::uint8_t {
    FlexStart,
    Center,
    FlexEnd,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly
};
enum class Align : std::uint8_t { Stretch, FlexStart, Center, FlexEnd };
enum class TextAlign : std::uint8_t { Left, Center, Right };
// How a text breaks into lines. Normal: at spaces and after hyphens between letters; a word wider
// than the line breaks between letters. Figures, for amounts, quantities, percentages and dates:
// never inside a number. A line may break only at a space (a no-break space too) that does not
// stand between two digits, such as the one between an amount and its currency, and a piece that
// is still wider than the line is set in a smaller size until it fits, never broken.
enum class TextWrap : std::uint8_t { Normal, Figures };

struct Border {
    double width = 0;
    Color color;
};

// Text properties. Unset ones are taken from the enclosing box (finally from the document's page
// style, and then: 12 points, black, regular, the font's own line spacing, left).
struct TextStyle {
    std::optional<double> fontSize;
    std::optional<Color> color;
    std::optional<bool> bold;
    std::optional<double> lineHeight; // multiple of the font size
    std::optional<TextAlign> align;
    std::optional<TextWrap> wrap;
};

// Everything a Style holds, as plain data for the engine and for callers that inspect styles.
// Sizes are border-box sizes (padding and border included). Defaults are CSS's for flex items:
// no growing, shrinking by 1 when a row overflows (never below the item's longest word), an
// automatic basis (the given width, else the content's width), stretching across the row.
struct StyleValues {
    Direction direction = Direction::Column;
    Length width;
    Length height;
    double flexGrow = 0;
    double flexShrink = 1;
    Length flexBasis;
    double gap = 0;
    Justify justify = Justify::FlexStart;
    Align alignItems = Align::Stretch;
    std::optional<Align> alignSelf;
    Length marginTop{0.0}, marginRight{0.0}, marginBottom{0.0}, marginLeft{0.0};
    double paddingTop = 0, paddingRight = 0, paddingBottom = 0, paddingLeft = 0;
    Border borderTop, borderRight, borderBottom, borderLeft;
    double borderRadius = 0;
    std::optional<Color> background;
    bool keepTogether = false;
    bool keepWithNext = false;
    TextStyle text;
};

// Builder for StyleValues: `Style().row().gap(20).marginBottom(20)`.
class Style {
public:
    Style() = default;

    // ---- boxes ----
    Style& row() { return direction(Direction::Row); }
    Style& column() { return direction(Direction::Column); }
    Style& direction(Direction d) { return set(m_v.direction, d); }
    Style& width(Length l) { return set(m_v.width, l); }
    Style& height(Length l) { return set(m_v.height, l); }
    Style& size(Length w, Length h) { return width(w).height(h); }
    // `flex: n`: grows by n from a zero basis, so siblings with equal n get equal widths.
    Style& flex(double grow) {
        m_v.flexGrow = grow;
        m_v.flexShrink = 1;
        m_v.flexBasis = Length(0.0);
        return *this;
    }
    Style& flexGrow(double v) { return set(m_v.flexGrow, v); }
    Style& flexShrink(double v) { return set(m_v.flexShrink, v); }
    Style& flexBasis(Length l) { return set(m_v.flexBasis, l); }
    // Space between neighbouring children along the box's direction.
    Style& gap(double v) { return set(m_v.gap, v); }
    Style& justify(Justify j) { return set(m_v.justify, j); }
    Style& alignItems(Align a) { return set(m_v.alignItems, a); }
    Style& alignSelf(Align a) { return set(m_v.alignSelf, std::optional<Align>(a)); }

    // Margins take points or kAuto (an auto margin absorbs free space, e.g. marginLeft(kAuto)
    // pushes a box to the right end of a row).
    Style& margin(Length all) { return marginY(all).marginX(all); }
    Style& marginX(Length l) { return marginLeft(l).marginRight(l); }
    Style& marginY(Length l) { return marginTop(l).marginBottom(l); }
    Style& marginTop(Length l) { return set(m_v.marginTop, l); }
    Style& marginRight(Length l) { return set(m_v.marginRight, l); }
    Style& marginBottom(Length l) { return set(m_v.marginBottom, l); }
    Style& marginLeft(Length l) { return set(m_v.marginLeft, l); }

    Style& padding(double all) { return padding(all, all); }
    Style& padding(double vertical, double horizontal) {
        m_v.paddingTop = m_v.paddingBottom = vertical;
        m_v.paddingLeft = m_v.paddingRight = horizontal;
        return *this;
    }
    Style& paddingTop(double v) { return set(m_v.paddingTop, v); }
    Style& paddingRight(double v) { return set(m_v.paddingRight, v); }
    Style& paddingBottom(double v) { return set(m_v.paddingBottom, v); }
    Style& paddingLeft(double v) { return set(m_v.paddingLeft, v); }

    Style& border(double width, Color color) {
        m_v.borderTop = m_v.borderRight = m_v.borderBottom = m_v.borderLeft = Border{width, color};
        return *this;
    }
    Style& borderTop(double width, Color color) { return set(m_v.borderTop, Border{width, color}); }
    Style& borderRight(double width, Color color) {
        return set(m_v.borderRight, Border{width, color});
    }
    Style& borderBottom(double width, Color color) {
        return set(m_v.borderBottom, Border{width, color});
    }
    Style& borderLeft(double width, Color color) {
        return set(m_v.borderLeft, Border{width, color});
    }
    Style& borderRadius(double r) { return set(m_v.borderRadius, r); }
    Style& background(Color c) { return set(m_v.background, std::optional<Color>(c)); }
    // Moves the whole box to the next page instead of splitting it. Rows, pictures and one-line
    // texts are never split anyway.
    Style& keepTogether(bool on = true) { return set(m_v.keepTogether, on); }
    // Keeps the box on the page of the beginning of its next sibling (its first line, or the
    // whole of it when it does not split), moving it along to the next page when they would be
    // parted: a heading stays with what it heads.
    Style& keepWithNext(bool on = true) { return set(m_v.keepWithNext, on); }

    // ---- text (inherited) ----
    Style& fontSize(double pt) { return set(m_v.text.fontSize, std::optional<double>(pt)); }
    Style& color(Color c) { return set(m_v.text.color, std::optional<Color>(c)); }
    Style& bold(bool on = true) { return set(m_v.text.bold, std::optional<bool>(on)); }
    Style& lineHeight(double factor) {
        return set(m_v.text.lineHeight, std::optional<double>(factor));
    }
    Style& textAlign(TextAlign a) { return set(m_v.text.align, std::optional<TextAlign>(a)); }
    Style& textWrap(TextWrap w) { return set(m_v.text.wrap, std::optional<TextWrap>(w)); }

    const StyleValues& values() const { return m_v; }

private:
    template <class F, class V> Style& set(F& field, V value) {
        field = value;
        return *this;
    }

    StyleValues m_v;
};

} // namespace quillora::pdf
