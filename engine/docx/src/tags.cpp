/*
 * Finds the {...} tags in a part's scanned text, pairs section tags into loops and decides which
 * bytes each loop repeats. It then plans the byte edits that replace or remove tags and builds a
 * tree of raw, edit and section nodes over the part's XML. planPart runs lexTags, pairLoops and
 * placeLoops first; these only collect errors, and planning stops after them when any was found.
 * planEdits, settleEdits and TreeBuilder follow. Tag positions are offsets into the scanned text
 * and reach the raw XML through scan.origin, while loops, edits and nodes hold raw byte offsets.
 */
#include "tags.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace quillora::docx::detail {
namespace {

TagError tagError(std::string_view message, std::string_view id) {
    return {std::string(message), std::string(id)};
}

// ---- finding tags ---------------------------------------------------------------------------

void lexTags(Part& part, std::vector<TagError>& errors) {
    // This is the scanned text, so braces spread over several runs or elements still form one tag.
    const std::string& text = part.scan.text;
    std::size_t open = kNone;
    std::size_t contentBegin = 0;
    std::size_t lastDelimiter = kNone;
    char lastChar = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '{' && c != '}')
            continue;
        // Adjacent means the previous delimiter sits right before this one and is the same brace.
        // Worked example: "{{x}}" opens at the first '{' and flags the second as a duplicate open.
        // The first '}' closes tag "x", spanning [0,4), and the last '}' is flagged as a duplicate
        // close.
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
            // Set in both branches, so after a duplicate '{' the key starts past the second brace.
            contentBegin = i + 1;
        } else if (open != kNone) {
            Tag tag;
            tag.begin = open;
            tag.end = i + 1;
            std::string body = text.substr(contentBegin, i - contentBegin);
            // One leading character sets the kind: "{#items}" opens a section, "{/items}" closes
            // it and "{%logo}" is an image. Otherwise the Tag keeps its default kind, and the
            // whole body, blanks included, is the key.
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
    // stack holds the indices of open tags not yet closed, innermost last. Loops are recorded in
    // the order of their closing tags, so an inner loop comes before its outer one.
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
            // A close that matches a deeper open, as in {#a}{#b}{/a}{/b}, takes a off the stack,
            // and b stays open for {/b}.
            const auto match = std::find_if(stack.rbegin(), stack.rend(), [&](std::size_t o) {
                return part.tags[o].key == tag.key;
            });
            if (match != stack.rend()) {
                // Sections that overlap: the one closed here is no longer open, the inner
                // one stays open for its own closing tag.
                errors.push_back(tagError("Unbalanced loop tag", "unbalanced_loop_tags"));
                // std::next(match).base() is the forward iterator to the matched element itself.
                stack.erase(std::next(match).base());
            } else {
                errors.push_back(tagError("Closing tag does not match opening tag",
                                          "closing_tag_does_not_match_opening_tag"));
                // A close that matches nothing open is taken to close the innermost section.
                stack.pop_back();
            }
        }
    }
    // One error is reported for each section still open at the end.
    for (std::size_t i = 0; i < stack.size(); ++i)
        errors.push_back(tagError("Unclosed loop", "unclosed_loop"));
    return errors.size() == before;
}

// ---- placing sections -----------------------------------------------------------------------

// The raw ranges of a tag's characters, one per stretch of contiguous bytes.
std::vector<std::pair<std::size_t, std::size_t>> tagRanges(const Part& part, const Tag& tag) {
    // A character whose raw range starts inside the current stretch, or at its end, extends the
    // stretch; any other starts a new one. A tag split over two w:t elements thus yields two
    // ranges, with the markup between them left out.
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
    // Returns the paragraph's element index. It returns kNone when the tag's first character has
    // no enclosing w:p, or when that paragraph holds other text.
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
        // The ancestries are compared entry by entry from the front, and the last shared entry is
        // taken as the nearest common ancestor.
        const auto a = detail::ancestry(part.scan, textElementOf(part, open.begin));
        const auto b = detail::ancestry(part.scan, textElementOf(part, close.begin));
        std::size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common])
            ++common;
        const std::size_t shared = common > 0 ? a[common - 1] : kNone;

        // Tags whose nearest common ancestor is a table row repeat the whole row. Tags within one
        // cell share a deeper ancestor and are not placed this way.
        if (shared != kNone && elements[shared].name == "w:tr") {
            loop.bodyBegin = elements[shared].begin;
            loop.bodyEnd = elements[shared].end;
            continue;
        }
        const std::size_t pOpen = aloneInParagraph(part, open);
        const std::size_t pClose = aloneInParagraph(part, close);
        // When each tag is alone in its own paragraph and the two paragraphs are siblings, the
        // content between them repeats. Both tag paragraphs are removed whole and marked drop, so
        // the edits inside them are discarded later.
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
        // Only the levels below the common ancestor are compared by name.
        for (std::size_t i = common; sameShape && i < a.size(); ++i)
            sameShape = elements[a[i]].name == elements[b[i]].name;
        if (!sameShape) {
            errors.push_back(tagError(loopPositionMessage(open.key), "loop_position_invalid"));
            ok = false;
            continue;
        }
        // The body starts after the open tag's last raw byte and ends before the close tag's
        // first, so a split tag stays out of what repeats.
        loop.bodyBegin = tagRanges(part, open).back().second;
        loop.bodyEnd = tagRanges(part, close).front().first;
    }
    return ok;
}

// The run properties (w:rPr) of the run holding text element `t`, as written.
std::string_view runPropertiesOf(const Part& part, std::size_t t) {
    // Elements are indexed in document order, so the run's descendants follow it while they begin
    // inside its bytes. Only the first direct child is looked at, and properties count only when
    // they are that child. The view points into part.xml.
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
        // Only plain and image tags produce a value; section tags are only removed.
        const bool value = tag.kind == TagKind::Plain || tag.kind == TagKind::Image;
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            Edit edit{Edit::Kind::Remove, ranges[r].first, ranges[r].second, {}, 0, false};
            // The value takes the place of the tag's first stretch, and the rest of a split tag is
            // removed. So "{na" in one run and "me}" in the next become the value in the first run
            // and nothing in the second.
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
        // Values outside a w:t get neither run properties nor an xml:space edit.
        if (!site.inWordText)
            continue;
        site.runProperties = runPropertiesOf(part, element);
        // A value may begin or end with blanks, which Word drops from a w:t without this.
        const std::string_view start = part.xml.substr(e.begin, e.startEnd - e.begin);
        // A plain text search of the start tag decides. preserved makes two tags in one w:t insert
        // the attribute once. The insert is a zero-length edit at startEnd - 1, just before the
        // start tag's closing '>'.
        if (start.find("xml:space") == std::string_view::npos && preserved.insert(element).second)
            part.edits.push_back(
                {Edit::Kind::Insert, e.startEnd - 1, e.startEnd - 1, " xml:space=\"preserve\""});
    }
}

// Drops the edits inside removed paragraphs and sorts the rest; false when two overlap.
bool settleEdits(Part& part) {
    std::vector<std::pair<std::size_t, std::size_t>> drops;
    for (const Edit& e : part.edits) {
        // Only the tag paragraphs removed by placeLoops carry drop. They stay as edits, while the
        // tag edits inside them, which would overlap them, are discarded below.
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
    // A zero-length insert sorts before an edit starting at the same byte. Edits that only touch,
    // one ending where the next begins, pass the check below.
    std::stable_sort(kept.begin(), kept.end(), [](const Edit& x, const Edit& y) {
        return x.begin != y.begin ? x.begin < y.begin : x.end < y.end;
    });
    // Any overlap that remains fails the whole part.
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

    // nextLoop and nextEdit are cursors shared by every level of the recursion, so each loop and
    // edit is placed once, in byte order. A section takes the loops and edits within its body
    // before its parent goes on.
    void build(Node& into, std::size_t begin, std::size_t end, std::size_t depth = 0) {
        // maxDepth sections may nest; one more sets tooDeep, which planPart answers with false.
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
            // On a tie the loop comes first, so an edit at the first byte of a body falls inside
            // its section.
            const bool loopFirst = loopAt != kNone && loopAt < end && loopAt <= editAt;
            const bool editFirst = !loopFirst && editAt != kNone && editAt < end;
            if (!loopFirst && !editFirst) {
                // An edit that begins exactly at `end` with zero length belongs to the outside.
                if (at < end)
                    into.children.push_back({Node::Kind::Raw, at, end, 0, {}});
                return;
            }
            const std::size_t stop = loopFirst ? loopAt : editAt;
            // A loop or edit starting before at overlaps bytes already placed, such as a body
            // beginning inside a tag's removed bytes.
            if (stop < at) { // it begins inside what was already taken
                ok = false;
                return;
            }
            if (at < stop)
                into.children.push_back({Node::Kind::Raw, at, stop, 0, {}});
            if (loopFirst) {
                const std::size_t index = order[nextLoop++];
                const Loop& loop = part.loops[index];
                // A body running past end would cross out of the enclosing section.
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

} // namespace

// Returns false only when sections nest deeper than maxLoopDepth. Every other problem is listed in
// errors and answered with true, so callers must check errors as well.
bool planPart(Part& part, std::size_t maxLoopDepth, std::vector<TagError>& errors) {
    const std::size_t before = errors.size();
    // The steps below know the part only by its bytes; its name is added to what they found.
    const auto named = [&] {
        for (std::size_t k = before; k < errors.size(); ++k)
            errors[k].part = part.name;
    };
    lexTags(part, errors);
    const bool paired = pairLoops(part, errors);
    // Lexing errors stop planning too. placeLoops runs only after lexing and pairing found
    // nothing.
    if (errors.size() != before || !paired || !placeLoops(part, errors)) {
        named();
        return true;
    }
    planEdits(part);
    std::vector<std::size_t> order(part.loops.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Sorted by body begin, and for equal begins the longer body first, so an outer section comes
    // before the one it holds.
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const Loop& a = part.loops[x];
        const Loop& b = part.loops[y];
        return a.bodyBegin != b.bodyBegin ? a.bodyBegin < b.bodyBegin : a.bodyEnd > b.bodyEnd;
    });
    TreeBuilder builder{part, order, maxLoopDepth};
    // An overlap found by settleEdits skips building and is reported in the same way as a section
    // cutting through a tag.
    builder.ok = settleEdits(part);
    if (builder.ok)
        builder.build(part.root, 0, part.xml.size());
    if (builder.tooDeep)
        return false;
    if (!builder.ok) {
        // A section whose repeated bytes cut through another section or a tag.
        const std::string& key =
            part.loops.empty() ? std::string() : part.tags[part.loops.front().open].key;
        errors.push_back(tagError(loopPositionMessage(key), "loop_position_invalid"));
    }
    named();
    return true;
}

} // namespace quillora::docx::detail
