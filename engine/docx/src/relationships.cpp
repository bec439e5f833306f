/*
 * Reads the Relationship elements of .rels parts with their byte ranges and removes every external
 * one from the package except plain web and mail hyperlinks. readRelationships parses each part
 * with pugixml for the decoded attributes and pairs each element, in document order, with the byte
 * range that scanXml found. removeExternalRelationships uses those ranges to cut removed elements
 * out of the part's own bytes. Before cutting, it finds the part the relationships belong to with
 * sourcePartOf and lets namedOtherwise drop any hyperlink id that this part uses other than as a
 * hyperlink element's id.
 */
#include "relationships.h"

#include "markup.h"
#include "xml_scan.h"

#include <pugixml.hpp>

#include <map>
#include <optional>
#include <set>

namespace quillora::docx::detail {
namespace {

// Only the target's scheme is compared, in any case, and any Type ending in "/hyperlink"
// qualifies; the caller also requires the relationship to be external.
bool isKeepableHyperlink(const Relationship& r) {
    return r.type.ends_with("/hyperlink") &&
           (startsWithNoCase(r.target, "http:") || startsWithNoCase(r.target, "https:") ||
            startsWithNoCase(r.target, "mailto:"));
}

// The part that a relationships part belongs to ("word/_rels/document.xml.rels" belongs to
// "word/document.xml"), or "" for the package's own ("_rels/.rels") and for a part that stands
// outside a "_rels" folder, which no part reads.
std::string sourcePartOf(std::string_view relsName) {
    // Worked example: "word/_rels/document.xml.rels" gives folder "word/_rels" and base
    // "document.xml.rels". A name without a slash lies at the package root, outside any _rels
    // folder.
    const std::size_t slash = relsName.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    const std::string_view folder = relsName.substr(0, slash);
    std::string_view base = relsName.substr(slash + 1);
    if (!(folder == "_rels" || folder.ends_with("/_rels")) || !endsWithNoCase(base, ".rels"))
        return {};
    // Five is the length of ".rels", matched in any case above; a base that is only ".rels" names
    // no part.
    base.remove_suffix(5);
    if (base.empty())
        return {};
    // Cutting the five characters of "_rels" leaves the parent folder with its slash, or "" at the
    // root. So the example gives "word/" + "document.xml", and "_rels/x.xml.rels" gives "x.xml".
    return std::string(folder.substr(0, folder.size() - 5)) + std::string(base);
}

bool isHyperlinkElement(std::string_view name) {
    const std::string_view local = localName(name);
    return local == "hyperlink" || local == "hlinkClick" || local == "hlinkHover" ||
           local == "hlinkMouseOver";
}

// The ids among `ids` that something in the part names other than a hyperlink element's id;
// nothing when the part cannot be read as XML.
std::optional<std::set<std::string>> namedOtherwise(const std::string& xml,
                                                    const std::set<std::string>& ids) {
    // Parsed with pugixml's default flags. A failure here makes the caller keep none of the
    // candidates.
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
        return std::nullopt;
    std::set<std::string> named;
    for (pugi::xml_node e = nextNode(doc); e; e = nextNode(e)) {
        if (e.type() != pugi::node_element)
            continue;
        const bool hyperlink = isHyperlinkElement(e.name());
        for (pugi::xml_attribute a : e.attributes()) {
            // Only the id attribute (any prefix) of a hyperlink element is excused; every other
            // attribute counts as a use, on hyperlink elements too.
            if (hyperlink && localName(a.name()) == "id")
                continue;
            const std::string value(trimBlanks(a.value()));
            if (ids.contains(value))
                named.insert(value);
        }
    }
    return named;
}

} // namespace

bool readRelationships(std::string_view xml, std::vector<Relationship>& out) {
    out.clear();
    pugi::xml_document doc;
    // parse_doctype turns a declared document type into a node so the loop below can refuse it;
    // the default flags would skip it without notice.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype,
                         pugi::encoding_utf8))
        return false;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_doctype)
            return false;
    }
    // The scan gives each element's bytes; both list the elements in document order.
    Scan scan;
    // The byte ranges come from a separate scanner. Its elements and pugixml's element nodes are
    // matched by position alone, so both readings must count the same elements.
    if (!scanXml(xml, false, scan))
        return false;
    std::size_t index = 0;
    for (pugi::xml_node e = nextNode(doc); e; e = nextNode(e)) {
        if (e.type() != pugi::node_element)
            continue;
        // More pugixml elements than scanned ones means the readings disagree, so the part is
        // refused rather than matched to the wrong bytes.
        if (index >= scan.elements.size())
            return false;
        const std::size_t at = index++;
        if (localName(e.name()) != "Relationship")
            continue;
        Relationship r;
        r.id = e.attribute("Id").value();
        r.type = e.attribute("Type").value();
        r.target = e.attribute("Target").value();
        // TargetMode is matched by local name in any case, while "Internal" must match exactly.
        // Several such attributes can only set the flag, never clear it.
        for (pugi::xml_attribute a : e.attributes()) {
            if (equalsNoCase(localName(a.name()), "TargetMode") &&
                std::string_view(a.value()) != "Internal")
                r.external = true;
        }
        r.begin = scan.elements[at].begin;
        r.end = scan.elements[at].end;
        out.push_back(std::move(r));
    }
    // Fewer pugixml elements than scanned ones is refused the same way.
    return index == scan.elements.size();
}

Result<bool> removeExternalRelationships(std::vector<Entry>& entries) {
    // The parts by their names in lower case, gathered once: the part that relationships belong
    // to is named in any case.
    std::map<std::string, std::vector<std::size_t>, std::less<>> byName;
    // Several entries can share one lower-cased name; each of them is checked below.
    for (std::size_t i = 0; i < entries.size(); ++i)
        byName[lowered(entries[i].name)].push_back(i);
    bool anyRemoved = false;
    for (Entry& part : entries) {
        // A name ending in '/' is a folder entry, not a part.
        if (part.name.ends_with('/') || !endsWithNoCase(part.name, ".rels"))
            continue;
        std::vector<Relationship> relationships;
        if (!readRelationships(part.data, relationships))
            return Error{"A relationships part is not well-formed XML", {}, part.name};

        std::set<std::string> hyperlinks;
        for (const Relationship& r : relationships) {
            if (r.external && isKeepableHyperlink(r))
                hyperlinks.insert(r.id);
        }
        // The lookup is skipped when there are no candidates. All candidates stay when the part
        // belongs to nothing (source "") or its owner is absent from the package.
        const std::string source = hyperlinks.empty() ? "" : lowered(sourcePartOf(part.name));
        if (const auto sources = byName.find(source); !source.empty() && sources != byName.end()) {
            for (const std::size_t i : sources->second) {
                const auto named = namedOtherwise(entries[i].data, hyperlinks);
                // One unreadable owner clears every candidate, so all external relationships of
                // this part go.
                if (!named) {
                    hyperlinks.clear();
                    break;
                }
                for (const std::string& id : *named)
                    hyperlinks.erase(id);
            }
        }

        std::string kept;
        std::size_t from = 0;
        bool removed = false;
        // Elements found at any depth can lie inside one already cut; r.begin < from skips them,
        // since their bytes left with the outer one. Worked example: cutting [10,50) and [60,90)
        // from 100 bytes keeps [0,10), [50,60) and [90,100).
        for (const Relationship& r : relationships) {
            if (!r.external || (isKeepableHyperlink(r) && hyperlinks.contains(r.id)) ||
                r.begin < from)
                continue; // kept, or inside one already removed
            kept.append(part.data, from, r.begin - from);
            from = r.end;
            removed = true;
        }
        // An untouched part keeps its exact bytes rather than a rewritten copy.
        if (!removed)
            continue;
        kept.append(part.data, from);
        part.data = std::move(kept);
        anyRemoved = true;
    }
    return anyRemoved;
}

} // namespace quillora::docx::detail
