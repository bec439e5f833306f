#include "quillora/docx/template.h"

#include "package.h"
#include "relationships.h"
#include "xml_scan.h"

#include "quillora/common/base64.h"
#include "quillora/common/decimal.h"
#include "quillora/common/xml.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace quillora::docx {
namespace {

using detail::Element;
using detail::Entry;
using detail::kNone;
using detail::Scan;
using nlohmann::json;

constexpr std::string_view kContentTypesName = "[Content_Types].xml";
constexpr std::string_view kInvalidXml = "An XML file has invalid xml";

constexpr std::string_view kMainDocumentTypes[] = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
};
constexpr std::string_view kOtherTemplatedTypes[] = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml",
    "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml",
    "application/vnd.ms-office.drawingml.diagramDrawing+xml",
};
// Property parts carry their text in plain elements rather than w:t.
constexpr std::string_view kPropertyTypes[] = {
    "application/vnd.openxmlformats-package.core-properties+xml",
    "application/vnd.openxmlformats-officedocument.extended-properties+xml",
    "application/vnd.openxmlformats-officedocument.custom-properties+xml",
};

constexpr std::string_view kImageRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr long kPictureEmu = 150 * 9525; // 150 px at 96 dpi

template <std::size_t N> bool among(const std::string_view (&list)[N], std::string_view v) {
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

TagError tagError(std::string_view message, std::string_view id) {
    return {std::string(message), std::string(id)};
}

TemplateError templateError(std::string message) {
    return {TemplateError::Kind::Template, std::move(message), {}};
}

enum class TagKind { Plain, Open, Close, Image };

struct Tag {
    std::size_t begin = 0; // the "{" in Scan::text
    std::size_t end = 0;   // one past the "}"
    TagKind kind = TagKind::Plain;
    std::string key;
};

struct Loop {
    std::size_t open = 0; // tag indices
    std::size_t close = 0;
    std::size_t bodyBegin = 0; // raw bytes repeated or removed
    std::size_t bodyEnd = 0;
};

// A change to the part's original bytes: [begin, end) is replaced by `text` (Remove and Insert)
// or by the tag's value (Value and Image).
struct Edit {
    enum class Kind { Remove, Insert, Value, Image };
    Kind kind = Kind::Remove;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    std::size_t tag = 0;
    bool drop = false; // a whole paragraph that held a section tag
};

// The filled part as a tree: raw spans of the original, edits, and sections holding their own.
struct Node {
    enum class Kind { Raw, Edit, Section };
    Kind kind = Kind::Raw;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t index = 0; // the edit or the loop
    std::vector<Node> children;
};

// Where a value is written: inside a w:t, which run properties a continued run takes.
struct ValueSite {
    bool inWordText = false;
    std::string_view runProperties;
};

struct Part {
    std::size_t entry = 0;
    std::string name;
    std::string_view xml;
    Scan scan;
    std::vector<Tag> tags;
    std::vector<Loop> loops;
    std::vector<Edit> edits;
    std::vector<ValueSite> sites; // per tag
    Node root;
};

// ---- finding tags ---------------------------------------------------------------------------

void lexTags(Part& part, std::vector<TagError>& errors) {
    const std::string& text = part.scan.text;
    std::size_t open = kNone;
    std::size_t contentBegin = 0;
    std::size_t lastDelimiter = kNone;
    char lastChar = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '{' && c != '}')
            continue;
        const bool adjacent = lastDelimiter != kNone && lastDelimiter + 1 == i && lastChar == c;
        if (c == '{') {
            if (open != kNone && adjacent) {
                errors.push_back(
                    tagError("Duplicate open tag, expected one open tag", "duplicate_open_tag"));
            } else {
                if (open != kNone)
                    errors.push_back(tagError("Unclosed tag", "unclosed_tag"));
                open = i;
            }
            contentBegin = i + 1;
        } else if (open != kNone) {
            Tag tag;
            tag.begin = open;
            tag.end = i + 1;
            std::string body = text.substr(contentBegin, i - contentBegin);
            if (!body.empty() && (body[0] == '#' || body[0] == '/' || body[0] == '%')) {
                tag.kind = body[0] == '#'   ? TagKind::Open
                           : body[0] == '/' ? TagKind::Close
                                            : TagKind::Image;
                body.erase(0, 1);
            }
            tag.key = std::move(body);
            part.tags.push_back(std::move(tag));
            open = kNone;
        } else if (adjacent) {
            errors.push_back(
                tagError("Duplicate close tag, expected one close tag", "duplicate_close_tag"));
        } else {
            errors.push_back(tagError("Unopened tag", "unopened_tag"));
        }
        lastDelimiter = i;
        lastChar = c;
    }
    if (open != kNone)
        errors.push_back(tagError("Unclosed tag", "unclosed_tag"));
}

// Pairs section tags; false when any pair is faulty.
bool pairLoops(Part& part, std::vector<TagError>& errors) {
    std::vector<std::size_t> stack;
    const std::size_t before = errors.size();
    for (std::size_t t = 0; t < part.tags.size(); ++t) {
        const Tag& tag = part.tags[t];
        if (tag.kind == TagKind::Open) {
            stack.push_back(t);
        } else if (tag.kind == TagKind::Close) {
            if (stack.empty()) {
                errors.push_back(tagError("Unopened loop", "unopened_loop"));
                continue;
            }
            if (part.tags[stack.back()].key == tag.key) {
                part.loops.push_back({stack.back(), t, 0, 0});
                stack.pop_back();
                continue;
            }
            const auto match = std::find_if(stack.rbegin(), stack.rend(), [&](std::size_t o) {
                return part.tags[o].key == tag.key;
            });
            if (match != stack.rend()) {
                // Sections that overlap: the one closed here is no longer open, the inner
                // one stays open for its own closing tag.
                errors.push_back(tagError("Unbalanced loop tag", "unbalanced_loop_tags"));
                stack.erase(std::next(match).base());
            } else {
                errors.push_back(tagError("Closing tag does not match opening tag",
                                          "closing_tag_does_not_match_opening_tag"));
                stack.pop_back();
            }
        }
    }
    for (std::size_t i = 0; i < stack.size(); ++i)
        errors.push_back(tagError("Unclosed loop", "unclosed_loop"));
    return errors.size() == before;
}

// ---- placing sections -----------------------------------------------------------------------

// The raw ranges of a tag's characters, one per stretch of contiguous bytes.
std::vector<std::pair<std::size_t, std::size_t>> tagRanges(const Part& part, const Tag& tag) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t i = tag.begin; i < tag.end; ++i) {
        const auto& o = part.scan.origin[i];
        if (!ranges.empty() && ranges.back().second >= o.rawBegin &&
            ranges.back().first <= o.rawBegin) {
            ranges.back().second = std::max(ranges.back().second, o.rawEnd);
        } else {
            ranges.emplace_back(o.rawBegin, o.rawEnd);
        }
    }
    return ranges;
}

std::size_t textElementOf(const Part& part, std::size_t textPos) {
    return part.scan.origin[textPos].element;
}

// Whether the tag is the whole text of its paragraph.
std::size_t aloneInParagraph(const Part& part, const Tag& tag) {
    const std::size_t p = detail::enclosing(part.scan, textElementOf(part, tag.begin), "w:p");
    if (p == kNone)
        return kNone;
    const Element& e = part.scan.elements[p];
    return e.textBegin == tag.begin && e.textEnd == tag.end ? p : kNone;
}

std::string loopPositionMessage(const std::string& key) {
    return "The position of the loop tags \"" + key + "\" would produce invalid XML";
}

// Decides what each section repeats; false (with the error listed) when it cannot be placed.
bool placeLoops(Part& part, std::vector<TagError>& errors) {
    bool ok = true;
    const auto& elements = part.scan.elements;
    for (Loop& loop : part.loops) {
        const Tag& open = part.tags[loop.open];
        const Tag& close = part.tags[loop.close];
        const auto a = detail::ancestry(part.scan, textElementOf(part, open.begin));
        const auto b = detail::ancestry(part.scan, textElementOf(part, close.begin));
        std::size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common])
            ++common;
        const std::size_t shared = common > 0 ? a[common - 1] : kNone;

        if (shared != kNone && elements[shared].name == "w:tr") {
            loop.bodyBegin = elements[shared].begin;
            loop.bodyEnd = elements[shared].end;
            continue;
        }
        const std::size_t pOpen = aloneInParagraph(part, open);
        const std::size_t pClose = aloneInParagraph(part, close);
        if (pOpen != kNone && pClose != kNone && pOpen != pClose &&
            elements[pOpen].parent == elements[pClose].parent) {
            loop.bodyBegin = elements[pOpen].end;
            loop.bodyEnd = elements[pClose].begin;
            part.edits.push_back(
                {Edit::Kind::Remove, elements[pOpen].begin, elements[pOpen].end, {}, 0, true});
            part.edits.push_back(
                {Edit::Kind::Remove, elements[pClose].begin, elements[pClose].end, {}, 0, true});
            continue;
        }
        // In place: the bytes between the tags repeat, which is well-formed only when both
        // tags lie at the same depth below their common ancestor, under elements of the same
        // names (both in a paragraph of the body, or both in cells of one table).
        bool sameShape = a.size() == b.size();
        for (std::size_t i = common; sameShape && i < a.size(); ++i)
            sameShape = elements[a[i]].name == elements[b[i]].name;
        if (!sameShape) {
            errors.push_back(tagError(loopPositionMessage(open.key), "loop_position_invalid"));
            ok = false;
            continue;
        }
        loop.bodyBegin = tagRanges(part, open).back().second;
        loop.bodyEnd = tagRanges(part, close).front().first;
    }
    return ok;
}

// The run properties (w:rPr) of the run holding text element `t`, as written.
std::string_view runPropertiesOf(const Part& part, std::size_t t) {
    const auto& elements = part.scan.elements;
    const std::size_t run = elements[t].parent;
    if (run == kNone || elements[run].name != "w:r")
        return {};
    for (std::size_t k = run + 1; k < elements.size() && elements[k].begin < elements[run].end;
         ++k) {
        if (elements[k].parent == run) {
            if (elements[k].name != "w:rPr")
                return {};
            return part.xml.substr(elements[k].begin, elements[k].end - elements[k].begin);
        }
    }
    return {};
}

void planEdits(Part& part) {
    std::set<std::size_t> preserved;
    part.sites.resize(part.tags.size());
    for (std::size_t t = 0; t < part.tags.size(); ++t) {
        const Tag& tag = part.tags[t];
        const auto ranges = tagRanges(part, tag);
        const bool value = tag.kind == TagKind::Plain || tag.kind == TagKind::Image;
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            Edit edit{Edit::Kind::Remove, ranges[r].first, ranges[r].second, {}, 0, false};
            if (value && r == 0) {
                edit.kind = tag.kind == TagKind::Plain ? Edit::Kind::Value : Edit::Kind::Image;
                edit.tag = t;
            }
            part.edits.push_back(std::move(edit));
        }
        if (!value)
            continue;
        const std::size_t element = textElementOf(part, tag.begin);
        const Element& e = part.scan.elements[element];
        ValueSite& site = part.sites[t];
        site.inWordText = e.name == "w:t";
        if (!site.inWordText)
            continue;
        site.runProperties = runPropertiesOf(part, element);
        // A value may begin or end with blanks, which Word drops from a w:t without this.
        const std::string_view start = part.xml.substr(e.begin, e.startEnd - e.begin);
        if (start.find("xml:space") == std::string_view::npos && preserved.insert(element).second)
            part.edits.push_back(
                {Edit::Kind::Insert, e.startEnd - 1, e.startEnd - 1, " xml:space=\"preserve\""});
    }
}

// Drops the edits inside removed paragraphs and sorts the rest; false when two overlap.
bool settleEdits(Part& part) {
    std::vector<std::pair<std::size_t, std::size_t>> drops;
    for (const Edit& e : part.edits) {
        if (e.drop)
            drops.emplace_back(e.begin, e.end);
    }
    std::sort(drops.begin(), drops.end());
    std::vector<Edit> kept;
    for (Edit& e : part.edits) {
        bool inside = false;
        if (!e.drop) {
            // The last drop that begins at or before the edit is the only one that can hold it.
            auto d = std::upper_bound(drops.begin(), drops.end(), std::make_pair(e.begin, kNone));
            inside = d != drops.begin() && std::prev(d)->second > e.begin;
        }
        if (!inside)
            kept.push_back(std::move(e));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Edit& x, const Edit& y) {
        return x.begin != y.begin ? x.begin < y.begin : x.end < y.end;
    });
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].begin < kept[i - 1].end)
            return false;
    }
    part.edits = std::move(kept);
    return true;
}

// Builds the tree of [begin, end): the loops are sorted outermost first and properly nested.
struct TreeBuilder {
    Part& part;
    std::vector<std::size_t> order; // loops by body begin, outer first
    std::size_t maxDepth = 0;
    std::size_t nextLoop = 0;
    std::size_t nextEdit = 0;
    bool ok = true;
    bool tooDeep = false;

    void build(Node& into, std::size_t begin, std::size_t end, std::size_t depth = 0) {
        if (depth > maxDepth) {
            ok = false;
            tooDeep = true;
            return;
        }
        std::size_t at = begin;
        while (ok) {
            const std::size_t loopAt =
                nextLoop < order.size() ? part.loops[order[nextLoop]].bodyBegin : kNone;
            const std::size_t editAt =
                nextEdit < part.edits.size() ? part.edits[nextEdit].begin : kNone;
            const bool loopFirst = loopAt != kNone && loopAt < end && loopAt <= editAt;
            const bool editFirst = !loopFirst && editAt != kNone && editAt < end;
            if (!loopFirst && !editFirst) {
                // An edit that begins exactly at `end` with zero length belongs to the outside.
                if (at < end)
                    into.children.push_back({Node::Kind::Raw, at, end, 0, {}});
                return;
            }
            const std::size_t stop = loopFirst ? loopAt : editAt;
            if (stop < at) { // it begins inside what was already taken
                ok = false;
                return;
            }
            if (at < stop)
                into.children.push_back({Node::Kind::Raw, at, stop, 0, {}});
            if (loopFirst) {
                const std::size_t index = order[nextLoop++];
                const Loop& loop = part.loops[index];
                if (loop.bodyEnd > end) {
                    ok = false;
                    return;
                }
                Node section{Node::Kind::Section, loop.bodyBegin, loop.bodyEnd, index, {}};
                build(section, loop.bodyBegin, loop.bodyEnd, depth + 1);
                into.children.push_back(std::move(section));
                at = loop.bodyEnd;
            } else {
                const Edit& edit = part.edits[nextEdit];
                if (edit.end > end) {
                    ok = false;
                    return;
                }
                into.children.push_back({Node::Kind::Edit, edit.begin, edit.end, nextEdit, {}});
                ++nextEdit;
                at = edit.end;
            }
        }
    }
};

// ---- filling --------------------------------------------------------------------------------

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

bool hasCorruptCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
    });
}

std::string folderOf(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string relationshipsName(const std::string& part) {
    const auto slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

// Relationships that the filling adds to one part.
struct AddedRelationships {
    long highest = 0;                                       // the highest numeric "rId" so far
    std::vector<std::pair<std::string, std::string>> added; // id, target
};

struct Filler {
    Filler(const FillLimits& l, std::vector<Entry>& e) : limits(l), entries(e) {}

    const FillLimits& limits;
    std::vector<Entry>& entries;
    std::set<std::string, std::less<>> names;
    std::map<std::string, AddedRelationships> relationships; // by relationships entry name
    std::vector<Entry> media;
    long images = 0;
    long nextDrawingId = 1;
    std::vector<TagError> errors;
    std::set<std::pair<std::size_t, std::size_t>> reported; // part, tag
    std::optional<TemplateError> failure;
    std::size_t partIndex = 0;
    std::size_t filledBefore = 0; // bytes of the parts already filled

    const Entry* entry(std::string_view name) const {
        for (const Entry& e : entries) {
            if (e.name == name)
                return &e;
        }
        return nullptr;
    }

    // The next relationship id of the part's relationships, "rId" + (highest + 1).
    std::string relationshipFor(const std::string& part, const std::string& target) {
        const std::string relsName = relationshipsName(part);
        auto [it, fresh] = relationships.try_emplace(relsName);
        if (fresh) {
            if (const Entry* rels = entry(relsName)) {
                pugi::xml_document doc;
                if (doc.load_buffer(rels->data.data(), rels->data.size())) {
                    for (pugi::xml_node r : doc.document_element().children()) {
                        const std::string id = r.attribute("Id").value();
                        if (id.size() > 3 && id.size() < 12 && id.starts_with("rId") &&
                            id.find_first_not_of("0123456789", 3) == std::string::npos)
                            it->second.highest =
                                std::max(it->second.highest, std::stol(id.substr(3)));
                    }
                }
            }
        }
        const std::string id = "rId" + std::to_string(++it->second.highest);
        it->second.added.emplace_back(id, target);
        return id;
    }

    std::string newMediaName() {
        std::string name;
        do {
            name = "word/media/image_generated_" + std::to_string(++images) + ".png";
        } while (names.contains(name));
        names.insert(name);
        return name;
    }

    void drawing(std::string& out, const std::string& relationship, const std::string& file) {
        const std::string size = std::to_string(kPictureEmu);
        const std::string id = std::to_string(nextDrawingId++);
        out +=
            "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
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

    void value(const Part& part, std::size_t t, const std::vector<const json*>& scopes,
               std::string& out) {
        const std::string text = valueText(lookup(scopes, part.tags[t].key));
        if (hasCorruptCharacters(text)) {
            if (reported.emplace(partIndex, t).second)
                errors.push_back(
                    tagError("There are some XML corrupt characters", "invalid_xml_characters"));
            return;
        }
        const ValueSite& site = part.sites[t];
        std::size_t from = 0;
        for (;;) {
            const std::size_t feed = site.inWordText ? text.find('\n', from) : std::string::npos;
            appendEscapedXml(out, std::string_view(text).substr(from, feed - from));
            if (feed == std::string::npos)
                break;
            out += "</w:t></w:r><w:r>";
            out += site.runProperties;
            out += "<w:br/><w:t xml:space=\"preserve\">";
            from = feed + 1;
        }
    }

    void image(const Part& part, std::size_t t, const std::vector<const json*>& scopes,
               std::string& out) {
        const std::string& key = part.tags[t].key;
        const json* v = lookup(scopes, key);
        if (v == nullptr || (v->is_string() && v->get_ref<const std::string&>().empty()) ||
            (v->is_binary() && v->get_binary().empty()) || !part.sites[t].inWordText)
            return;
        if (!v->is_string() && !v->is_binary()) {
            failure =
                templateError("The value of the picture tag {%" + key + "} is not a data URL");
            return;
        }
        std::optional<std::vector<std::uint8_t>> bytes;
        if (v->is_binary()) {
            bytes = v->get_binary();
        } else {
            std::string_view data = v->get_ref<const std::string&>();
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
            failure = templateError("The value of the picture tag {%" + key +
                                    "} is not a Base64 picture");
            return;
        }
        const std::string file = newMediaName();
        const std::string folder = folderOf(part.name);
        const std::string target =
            folder == "word" ? file.substr(5) : "/" + file; // relative to the part, or absolute
        const std::string id = relationshipFor(part.name, target);
        media.push_back({file, std::string(bytes->begin(), bytes->end())});
        out += "</w:t>";
        drawing(out, id, file.substr(file.rfind('/') + 1));
        out += "<w:t xml:space=\"preserve\">";
    }

    void render(const Part& part, const Node& node, std::vector<const json*>& scopes,
                std::string& out, std::size_t depth) {
        for (const Node& child : node.children) {
            if (failure)
                return;
            if (filledBefore + out.size() > limits.maxFilledBytes) {
                failure = templateError("The filled document would be larger than " +
                                        std::to_string(limits.maxFilledBytes >> 20) + " MiB");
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
                if (!truthy(v))
                    break;
                if (v->is_array()) {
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
};

// The parts to fill, from [Content_Types].xml; a Template error when it is missing or unreadable
// or declares no main document that the package holds.
std::variant<std::vector<std::pair<std::size_t, bool>>, TemplateError>
templatedParts(const std::vector<Entry>& entries) {
    const auto types = std::find_if(entries.begin(), entries.end(),
                                    [](const Entry& e) { return e.name == kContentTypesName; });
    if (types == entries.end())
        return templateError("The template is no Word document: it has no [Content_Types].xml");
    pugi::xml_document doc;
    if (!doc.load_buffer(types->data.data(), types->data.size()) ||
        types->data.find("<!DOCTYPE") != std::string::npos)
        return templateError(std::string(kInvalidXml));
    std::map<std::string_view, std::string_view> overrides; // part name -> content type
    for (pugi::xml_node o : doc.document_element().children("Override")) {
        std::string_view partName = o.attribute("PartName").value();
        if (partName.starts_with('/'))
            partName.remove_prefix(1);
        overrides.emplace(partName, o.attribute("ContentType").value());
    }
    std::vector<std::pair<std::size_t, bool>> parts; // entry, property part
    bool main = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto o = overrides.find(entries[i].name);
        if (o == overrides.end())
            continue;
        const std::string_view type = o->second;
        const bool isMain = among(kMainDocumentTypes, type);
        main = main || isMain;
        if (isMain || among(kOtherTemplatedTypes, type))
            parts.emplace_back(i, false);
        else if (among(kPropertyTypes, type))
            parts.emplace_back(i, true);
    }
    if (!main)
        return templateError("The template has no main document part (such as word/document.xml)");
    return parts;
}

bool wellFormed(const std::string& xml, long& highestDrawingId) {
    if (xml.find("<!DOCTYPE") != std::string::npos || xml.find('\0') != std::string::npos)
        return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='docPr']")) {
        const long long id = n.node().attribute("id").as_llong();
        highestDrawingId =
            std::max(highestDrawingId, static_cast<long>(std::clamp(id, 0LL, 1LL << 30)));
    }
    return true;
}

// Adds the new relationships and the "png" default content type.
Status finishPackage(std::vector<Entry>& entries, Filler& filler) {
    for (auto& [name, rels] : filler.relationships) {
        const std::string& relsName = name;
        pugi::xml_document doc;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.name == relsName; });
        if (it == entries.end() || !doc.load_buffer(it->data.data(), it->data.size()) ||
            !doc.document_element()) {
            doc.reset();
            auto decl = doc.append_child(pugi::node_declaration);
            decl.append_attribute("version") = "1.0";
            decl.append_attribute("encoding") = "UTF-8";
            decl.append_attribute("standalone") = "yes";
            doc.append_child("Relationships")
                .append_attribute("xmlns")
                .set_value(std::string(kRelationshipsNamespace).c_str());
        }
        for (const auto& [id, target] : rels.added) {
            auto r = doc.document_element().append_child("Relationship");
            r.append_attribute("Id") = id.c_str();
            r.append_attribute("Type") = std::string(kImageRelationship).c_str();
            r.append_attribute("Target") = target.c_str();
        }
        std::ostringstream text;
        doc.save(text, "", pugi::format_raw, pugi::encoding_utf8);
        if (it == entries.end())
            entries.push_back({relsName, text.str()});
        else
            it->data = text.str();
    }
    if (!filler.media.empty()) {
        auto types = std::find_if(entries.begin(), entries.end(),
                                  [](const Entry& e) { return e.name == kContentTypesName; });
        pugi::xml_document doc;
        if (types == entries.end() || !doc.load_buffer(types->data.data(), types->data.size()))
            return Error{std::string(kInvalidXml)};
        pugi::xml_node root = doc.document_element();
        bool hasPng = false;
        for (pugi::xml_node d : root.children("Default")) {
            std::string ext = d.attribute("Extension").value();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            hasPng = hasPng || ext == "png";
        }
        if (!hasPng) {
            pugi::xml_node first = root.first_child();
            auto d =
                first ? root.insert_child_before("Default", first) : root.append_child("Default");
            d.append_attribute("Extension") = "png";
            d.append_attribute("ContentType") = "image/png";
            std::ostringstream text;
            doc.save(text, "", pugi::format_raw, pugi::encoding_utf8);
            types->data = text.str();
        }
        for (Entry& m : filler.media)
            entries.push_back(std::move(m));
    }
    return {};
}

} // namespace

FilledDocument fillTemplate(std::span<const std::uint8_t> templateZip, const json& data,
                            const FillLimits& limits) {
    auto read = detail::readPackage(templateZip, limits, "template");
    if (!read)
        return TemplateError{TemplateError::Kind::Package, read.error().message, {}};
    std::vector<Entry> entries = std::move(read).value();

    auto found = templatedParts(entries);
    if (auto* error = std::get_if<TemplateError>(&found))
        return *error;
    const auto& partList = std::get<0>(found);

    // Read every part first, so that all faults of all parts are listed together.
    std::vector<Part> parts(partList.size());
    std::vector<TagError> errors;
    long highestDrawingId = 0;
    for (std::size_t i = 0; i < partList.size(); ++i) {
        Part& part = parts[i];
        part.entry = partList[i].first;
        part.name = entries[part.entry].name;
        std::string_view xml = entries[part.entry].data;
        part.xml = xml;
        if (!wellFormed(entries[part.entry].data, highestDrawingId) ||
            !detail::scanXml(part.xml, partList[i].second, part.scan))
            return templateError(std::string(kInvalidXml));
        const std::size_t before = errors.size();
        lexTags(part, errors);
        const bool paired = pairLoops(part, errors);
        if (errors.size() != before || !paired || !placeLoops(part, errors))
            continue;
        planEdits(part);
        std::vector<std::size_t> order(part.loops.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
            const Loop& a = part.loops[x];
            const Loop& b = part.loops[y];
            return a.bodyBegin != b.bodyBegin ? a.bodyBegin < b.bodyBegin : a.bodyEnd > b.bodyEnd;
        });
        TreeBuilder builder{part, order, limits.maxLoopDepth};
        builder.ok = settleEdits(part);
        if (builder.ok)
            builder.build(part.root, 0, part.xml.size());
        if (builder.tooDeep)
            return templateError("The loops of the template are nested more than " +
                                 std::to_string(limits.maxLoopDepth) + " deep");
        if (!builder.ok) {
            // A section whose repeated bytes cut through another section or a tag.
            const std::string& key =
                part.loops.empty() ? std::string() : part.tags[part.loops.front().open].key;
            errors.push_back(tagError(loopPositionMessage(key), "loop_position_invalid"));
        }
    }
    if (!errors.empty())
        return TemplateError{TemplateError::Kind::Tags, {}, std::move(errors)};

    Filler filler(limits, entries);
    for (const Entry& e : entries)
        filler.names.insert(e.name);
    filler.nextDrawingId = highestDrawingId + 1;
    std::vector<std::string> filled(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<const json*> scopes{&data};
        filler.partIndex = i;
        filler.render(parts[i], parts[i].root, scopes, filled[i], 0);
        if (filler.failure)
            return *filler.failure;
        filler.filledBefore += filled[i].size();
    }
    if (!filler.errors.empty())
        return TemplateError{TemplateError::Kind::Tags, {}, std::move(filler.errors)};
    for (std::size_t i = 0; i < parts.size(); ++i)
        entries[parts[i].entry].data = std::move(filled[i]);
    parts.clear(); // they point into the entries' old texts

    if (Status done = finishPackage(entries, filler); !done)
        return templateError(done.error().message);
    // The template's links to files and addresses would be drawn or fetched wherever the filled
    // document is opened or converted.
    if (Status done = detail::removeExternalRelationships(entries); !done)
        return templateError(std::string(kInvalidXml));
    auto written = detail::writeStoredPackage(entries);
    if (!written)
        return TemplateError{TemplateError::Kind::Package, written.error().message, {}};
    return std::move(written).value();
}

} // namespace quillora::docx
