#pragma once

// The document model: a tree of boxes, texts and pictures that flows over as many pages as it
// needs.

#include "quillora/pdf/drawing.h"
#include "quillora/pdf/style.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillora::pdf {

// PNG file bytes, shared so that a picture can be placed more than once without copies.
using PngBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class Node {
public:
    enum class Kind : std::uint8_t { Box, Text, Image };

    // A box holding other nodes.
    static Node box(Style style = {}, std::vector<Node> children = {}) {
        Node n(Kind::Box, std::move(style));
        n.m_children = std::move(children);
        return n;
    }
    // A block of UTF-8 text, wrapped at spaces (and inside words that are wider than the box, or
    // as TextWrap::Figures says); "\n" starts a new line. Any byte sequence is accepted: invalid
    // UTF-8 and noncharacters show as U+FFFD and control characters are dropped.
    static Node text(Style style, std::string text) {
        Node n(Kind::Text, std::move(style));
        n.m_text = std::move(text);
        return n;
    }
    static Node text(std::string text) { return Node::text(Style(), std::move(text)); }
    // A PNG picture stretched to the node's content box. Without a width and height in the style
    // it takes its pixel size in points (or keeps its proportions when one of them is given).
    static Node image(Style style, PngBytes png) {
        Node n(Kind::Image, std::move(style));
        n.m_png = std::move(png);
        return n;
    }
    // A drawing (drawing.h) placed as a picture is: its width and height stand for the pixel size.
    static Node drawing(Style style, std::shared_ptr<const Drawing> drawing) {
        Node n(Kind::Image, std::move(style));
        n.m_drawing = std::move(drawing);
        return n;
    }

    // A name for finding the node's box in a LayoutResult; not written into the PDF.
    Node& id(std::string name) {
        m_id = std::move(name);
        return *this;
    }
    Node& add(Node child) {
        m_children.push_back(std::move(child));
        return *this;
    }

    Kind kind() const { return m_kind; }
    const Style& style() const { return m_style; }
    const std::string& id() const { return m_id; }
    const std::vector<Node>& children() const { return m_children; }
    const std::string& text() const { return m_text; }
    const PngBytes& png() const { return m_png; }
    const std::shared_ptr<const Drawing>& drawing() const { return m_drawing; }

private:
    Node(Kind kind, Style style) : m_kind(kind), m_style(std::move(style)) {}

    Kind m_kind;
    Style m_style;
    std::string m_id;
    std::vector<Node> m_children;
    std::string m_text;
    PngBytes m_png;
    std::shared_ptr<const Drawing> m_drawing;
};

struct PageSize {
    double width = 0;
    double height = 0;
};
inline constexpr PageSize kA4{595.28, 841.89};

struct Document {
    PageSize pageSize = kA4;
    // Applies to every page: its padding is the page margin (repeated on continuation pages), its
    // background fills each page, its text style is inherited by the content, and its gap and
    // alignItems place the content, which is always a column. Its size, margins, borders and
    // flex properties are ignored.
    Style page;
    std::vector<Node> content;
    // The PDF's Creator entry; empty keeps the PDF writer's own.
    std::string creator;
};

} // namespace quillora::pdf
