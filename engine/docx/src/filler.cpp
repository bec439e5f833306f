/*
 * Fills one templated part's parsed tree for the Filler, which holds the package's entries and
 * collects what filling adds. render walks the nodes: it copies raw XML spans, writes edits, and
 * enters sections with a stack of JSON scopes. Values go through value and pictures through image.
 * A picture adds a media entry, a new relationship id in its part's relationships file (that
 * file's existing ids are read once and then cached in `relationships`) and a drawing element. Tag
 * faults are gathered in `errors`, once per tag of a part, while a template fault sets `failure`,
 * which stops rendering at the next node.
 */
#include "filler.h"

#include "quillora/common/base64.h"
#include "quillora/common/decimal.h"
#include "quillora/common/xml.h"

#include <nlohmann/json.hpp>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

namespace quillora::docx::detail {
namespace {

using nlohmann::json;

// At 96 dpi there are 9525 EMU per pixel, so the picture is 1428750 EMU on each side.
constexpr long kPictureEmu = 150 * 9525; // 150 px at 96 dpi

// Scopes are searched from the innermost outward. A scope that is not an object, such as a list
// element that is a number, is skipped, and a key holding null counts as missing. Example: scopes
// [{"a":1},{"a":null}] give 1 for "a".
const json* lookup(const std::vector<const json*>& scopes, const std::string& key) {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        if (!(*it)->is_object())
            continue;
        const auto found = (*it)->find(key);
        if (found != (*it)->end() && !found->is_null())
            return &*found;
    }
    return nullptr;
}

// Missing or null prints "undefined", integers print exactly through dump and floats in their
// shortest decimal. An array prints its elements joined by commas, with null elements left empty,
// and an object prints "[object Object]". Example: [1,null,"x"] prints "1,,x".
std::string valueText(const json* v) {
    if (v == nullptr || v->is_null())
        return "undefined";
    if (v->is_string())
        return v->get<std::string>();
    if (v->is_boolean())
        return v->get<bool>() ? "true" : "false";
    if (v->is_number_integer() || v->is_number_unsigned())
        return v->dump();
    if (v->is_number_float())
        return shortestDecimal(v->get<double>());
    if (v->is_array()) {
        std::string joined;
        for (std::size_t i = 0; i < v->size(); ++i) {
            if (i > 0)
                joined += ',';
            if (!(*v)[i].is_null())
                joined += valueText(&(*v)[i]);
        }
        return joined;
    }
    return "[object Object]";
}

// This decides whether a section shows: it is false for missing, null, false, 0, NaN, "" and [],
// and true for every object, {} included. Example: 0.0 and -0.0 both remove the section.
bool truthy(const json* v) {
    if (v == nullptr || v->is_null())
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number()) {
        const double d = v->get<double>();
        return d != 0 && !std::isnan(d);
    }
    if (v->is_string())
        return !v->get_ref<const std::string&>().empty();
    if (v->is_array())
        return !v->empty();
    return true;
}

// Only C0 controls other than tab, LF and CR count here; bytes of 0x80 and above are left to
// withoutNonXmlCharacters.
bool hasCorruptCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
    });
}

// Example: "word/document.xml" gives "word", and a name without a folder gives "".
std::string folderOf(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// Example: "word/document.xml" gives "word/_rels/document.xml.rels", and "a.xml" gives
// "_rels/a.xml.rels".
std::string relationshipsName(const std::string& part) {
    const auto slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

} // namespace

// The entries are searched in order by exact name; the answer is null when the package holds no
// such entry.
const Entry* Filler::entry(std::string_view name) const {
    for (const Entry& e : entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

// The next relationship id of the part's relationships, "rId" + (highest + 1).
std::string Filler::relationshipFor(const std::string& part, const std::string& target) {
    const std::string relsName = relationshipsName(part);
    // A relationships file's existing ids are read only the first time one of its part's pictures
    // asks for an id; later ids count up from the cached highest.
    auto [it, fresh] = relationships.try_emplace(relsName);
    if (fresh) {
        if (const Entry* rels = entry(relsName)) {
            pugi::xml_document doc;
            // A missing or unreadable relationships file leaves highest untouched.
            if (doc.load_buffer(rels->data.data(), rels->data.size())) {
                for (pugi::xml_node r : doc.document_element().children()) {
                    const std::string id = r.attribute("Id").value();
                    // Only "rId" followed by 1 to 8 digits counts, so std::stol cannot overflow,
                    // and "rId7a" or "rIdX" is ignored. Example: rId3 and rId12 give highest 12,
                    // and the next id is rId13.
                    if (id.size() > 3 && id.size() < 12 && id.starts_with("rId") &&
                        id.find_first_not_of("0123456789", 3) == std::string::npos)
                        it->second.highest = std::max(it->second.highest, std::stol(id.substr(3)));
                }
            }
        }
    }
    const std::string id = "rId" + std::to_string(++it->second.highest);
    // Each added id is kept with its target in that file's `added` list.
    it->second.added.emplace_back(id, target);
    return id;
}

std::string Filler::newMediaName() {
    std::string name;
    // Numbers whose name is already in `names` are skipped, and each new name is reserved at once,
    // so two pictures never share a file.
    do {
        name = "word/media/image_generated_" + std::to_string(++images) + ".png";
    } while (names.contains(name));
    names.insert(name);
    return name;
}

void Filler::drawing(std::string& out, const std::string& relationship, const std::string& file) {
    const std::string size = std::to_string(kPictureEmu);
    // Each drawing takes the next docPr id from nextDrawingId; the file's base name only labels
    // the picture.
    const std::string id = std::to_string(nextDrawingId++);
    out += "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
           "<wp:extent cx=\"" +
           size + "\" cy=\"" + size +
           "\"/>"
           "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
           "<wp:docPr id=\"" +
           id + "\" name=\"Picture " + id +
           "\"/>"
           "<wp:cNvGraphicFramePr><a:graphicFrameLocks "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
           "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
           "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"" +
           file +
           "\"/>"
           "<pic:cNvPicPr><a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"/>"
           "</pic:cNvPicPr></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:embed=\"" +
           relationship +
           "\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/>"
           "<a:srcRect/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
           "<pic:spPr bwMode=\"auto\"><a:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"" +
           size + "\" cy=\"" + size +
           "\"/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/>"
           "<a:ln><a:noFill/></a:ln></pic:spPr></pic:pic></a:graphicData></a:graphic>"
           "</wp:inline></w:drawing>";
}

void Filler::value(const Part& part, std::size_t t, const std::vector<const json*>& scopes,
                   std::string& out) {
    const std::string raw = valueText(lookup(scopes, part.tags[t].key));
    if (hasCorruptCharacters(raw)) {
        // A bad value is reported once per tag of a part, even when a loop renders that tag many
        // times, and nothing is written for it; filling goes on, so the other faults are still
        // collected.
        if (reported.emplace(partIndex, t).second)
            errors.push_back(TagError{"There are some XML corrupt characters",
                                      "invalid_xml_characters", part.name});
        return;
    }
    // The controls above are the template's error; what else XML cannot carry (U+FFFE, U+FFFF,
    // ill-formed UTF-8) is dropped or replaced, so no value makes a package no reader opens.
    const std::string text = withoutNonXmlCharacters(raw);
    const ValueSite& site = part.sites[t];
    std::size_t from = 0;
    for (;;) {
        // Line feeds split the text only inside w:t, where the run is closed and a new run with
        // the same properties and a break is opened; elsewhere the feed stays in the text.
        // Example: "a\nb" writes a, then a new run holding <w:br/> and b.
        const std::size_t feed = site.inWordText ? text.find('\n', from) : std::string::npos;
        // When feed is npos, feed - from stays larger than the rest of the text, so substr takes
        // everything left.
        appendEscapedXml(out, std::string_view(text).substr(from, feed - from));
        if (feed == std::string::npos)
            break;
        out += "</w:t></w:r><w:r>";
        out += site.runProperties;
        out += "<w:br/><w:t xml:space=\"preserve\">";
        from = feed + 1;
    }
}

void Filler::image(const Part& part, std::size_t t, const std::vector<const json*>& scopes,
                   std::string& out) {
    const std::string& key = part.tags[t].key;
    const json* v = lookup(scopes, key);
    // Nothing is drawn for a missing, null or empty value, nor for a tag that does not stand in
    // word text.
    if (v == nullptr || (v->is_string() && v->get_ref<const std::string&>().empty()) ||
        (v->is_binary() && v->get_binary().empty()) || !part.sites[t].inWordText)
        return;
    // Any other JSON type, such as a number or an object, is a template fault and stops the
    // filling.
    if (!v->is_string() && !v->is_binary()) {
        failure = templateError("The value of the picture tag {%" + key + "} is not a data URL",
                                part.name);
        return;
    }
    // The engine's own pictures come as bytes; a template's data arrives as a data URL or Base64.
    std::optional<std::vector<std::uint8_t>> bytes;
    if (v->is_binary()) {
        bytes = v->get_binary();
    } else {
        std::string_view data = v->get_ref<const std::string&>();
        // At most one of these headers is stripped; whatever remains is decoded as Base64.
        for (std::string_view header :
             {"data:image/png;base64,", "data:image/jpg;base64,", "data:image/jpeg;base64,"}) {
            if (data.starts_with(header)) {
                data.remove_prefix(header.size());
                break;
            }
        }
        bytes = decodeBase64(data);
    }
    if (!bytes || bytes->empty()) {
        failure = templateError(
            "The value of the picture tag {%" + key + "} is not a Base64 picture", part.name);
        return;
    }
    const std::string file = newMediaName();
    const std::string folder = folderOf(part.name);
    // A part directly in word/ relates to "media/..."; any other part uses the absolute
    // "/word/media/..." target. Example: word/document.xml gets "media/image_generated_1.png".
    const std::string target =
        folder == "word" ? file.substr(5) : "/" + file; // relative to the part, or absolute
    const std::string id = relationshipFor(part.name, target);
    media.push_back({file, std::string(bytes->begin(), bytes->end())});
    // The drawing is written outside the text element: w:t is closed before it and reopened after
    // it with preserved spaces.
    out += "</w:t>";
    drawing(out, id, file.substr(file.rfind('/') + 1));
    out += "<w:t xml:space=\"preserve\">";
}

void Filler::render(const Part& part, const Node& node, std::vector<const json*>& scopes,
                    std::string& out, std::size_t depth) {
    for (const Node& child : node.children) {
        if (failure)
            return;
        // The cap is checked before each child is appended, and filledBefore carries the bytes of
        // the parts filled earlier, so it bounds all parts together.
        if (filledBefore + out.size() > limits.maxFilledBytes) {
            // Shifting by 20 gives whole MiB rounded down; the default of 128 << 20 prints 128.
            failure = templateError("The filled document would be larger than " +
                                        std::to_string(limits.maxFilledBytes >> 20) + " MiB",
                                    part.name);
            return;
        }
        switch (child.kind) {
        case Node::Kind::Raw:
            out.append(part.xml.substr(child.begin, child.end - child.begin));
            break;
        case Node::Kind::Edit: {
            const Edit& edit = part.edits[child.index];
            if (edit.kind == Edit::Kind::Insert)
                out += edit.text;
            else if (edit.kind == Edit::Kind::Value)
                value(part, edit.tag, scopes, out);
            else if (edit.kind == Edit::Kind::Image)
                image(part, edit.tag, scopes, out);
            break;
        }
        case Node::Kind::Section: {
            const Loop& loop = part.loops[child.index];
            const json* v = lookup(scopes, part.tags[loop.open].key);
            // A falsy value removes the section. A truthy value that is not an array renders it
            // once with the value as the innermost scope, where lookup skips it unless it is an
            // object.
            if (!truthy(v))
                break;
            if (v->is_array()) {
                // Each element becomes the innermost scope in turn, and the stack is restored
                // before the next one; a failure inside one element stops the rest.
                for (const json& element : *v) {
                    scopes.push_back(&element);
                    render(part, child, scopes, out, depth + 1);
                    scopes.pop_back();
                    if (failure)
                        return;
                }
            } else {
                scopes.push_back(v);
                render(part, child, scopes, out, depth + 1);
                scopes.pop_back();
            }
            break;
        }
        }
    }
}

} // namespace quillora::docx::detail
