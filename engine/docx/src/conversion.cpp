/*
 * Rewrites a Word package so that it names nothing outside itself: it reads the package, cleans
 * its entries and writes every entry back stored. cleanPackage works on one level of entries in a
 * fixed order: it refuses macros, reads [Content_Types].xml, requires a Word main document at the
 * top level only, drops external relationships and cleans pictures. It then recurses into nested
 * ZIP packages through cleanNestedPackages, which hands it a deeper Nesting. One InflateBudget is
 * shared by every level, so the inflating of compressed pictures across all nested packages stays
 * within the document's limits.
 */
#include "quillora/docx/conversion.h"

#include "markup.h"
#include "package.h"
#include "relationships.h"
#include "svg_links.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>

namespace quillora::docx {
namespace {

using detail::Entry;
using detail::lowered;

constexpr std::string_view kContentTypesName = "[Content_Types].xml";
// This is the one message for every kind of macro find; the offending entry goes into `where`, so
// the user learns which part holds it.
constexpr std::string_view kMacros = "The document contains macros, which are not converted";

// The macro-enabled main document types contain "macroEnabled", so readContentTypes refuses them
// before cleanPackage ever consults this list.
constexpr std::string_view kWordMainDocumentTypes[] = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
};

std::string notWellFormed(const std::string& name) {
    return "The document's part \"" + name + "\" is not well-formed XML";
}

// findNoCase compares without regard to case, so "macroEnabled" and "vbaProject" match however
// they are written.
bool isMacroType(std::string_view contentType) {
    return detail::findNoCase(contentType, "macroenabled") != std::string_view::npos ||
           detail::findNoCase(contentType, "vbaproject") != std::string_view::npos;
}

// [Content_Types].xml read: the content type of each part (by its name in lower case, without
// the leading "/") and of each extension (in lower case).
struct ContentTypes {
    std::map<std::string, std::string> parts;
    std::map<std::string, std::string> extensions;

    // An Override for the exact part name wins, else the Default for the extension after the last
    // dot. A dot before the last slash gives no extension, and nothing found gives an empty view.
    // Example: "word/media/X.SVG" with no override looks up "svg".
    std::string_view of(const std::string& name) const {
        if (auto p = parts.find(lowered(name)); p != parts.end())
            return p->second;
        const std::size_t slash = name.rfind('/');
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return {};
        auto e = extensions.find(lowered(name.substr(dot + 1)));
        return e == extensions.end() ? std::string_view() : std::string_view(e->second);
    }
};

// [Content_Types].xml of the document, or of a package nested in it at `path` (which may have
// none: it is taken by its bytes, and need not be a Word document).
Result<ContentTypes> readContentTypes(const std::vector<Entry>& entries, const std::string& path) {
    // The name must match exactly. A nested package without this part is accepted with empty
    // types, so only names and bytes mark its SVGs; the document itself fails.
    const auto types = std::find_if(entries.begin(), entries.end(),
                                    [](const Entry& e) { return e.name == kContentTypesName; });
    if (types == entries.end()) {
        if (!path.empty())
            return ContentTypes{};
        return Error{"The document is no Word document: it has no [Content_Types].xml"};
    }
    const std::string shown = path + types->name;
    pugi::xml_document doc;
    // parse_doctype keeps a document type declaration as a node, so the walk below can find it and
    // refuse the part.
    if (!doc.load_buffer(types->data.data(), types->data.size(),
                         pugi::parse_default | pugi::parse_doctype))
        return Error{notWellFormed(shown)};
    ContentTypes out;
    // Every node nextNode yields is checked, so a macro content type fails on any element that
    // carries it, not only on Override and Default.
    for (pugi::xml_node n = detail::nextNode(doc); n; n = detail::nextNode(n)) {
        if (n.type() == pugi::node_doctype)
            return Error{notWellFormed(shown)};
        if (n.type() != pugi::node_element)
            continue;
        const std::string type = n.attribute("ContentType").value();
        if (isMacroType(type))
            return Error{std::string(kMacros), {}, shown};
        const std::string_view kind = detail::localName(n.name());
        if (kind == "Override") {
            std::string_view part = n.attribute("PartName").value();
            if (part.starts_with('/'))
                part.remove_prefix(1);
            // emplace keeps the first entry for a name, so a later Override for the same part
            // name, in any letter case, is ignored.
            out.parts.emplace(lowered(part), type);
        } else if (kind == "Default") {
            out.extensions.emplace(lowered(n.attribute("Extension").value()), type);
        }
    }
    return out;
}

// `path`: where the package stands in the document ("" for the document itself).
Status refuseMacros(const std::vector<Entry>& entries, const std::string& path) {
    for (const Entry& e : entries) {
        // This takes the base name after the last '/' (the whole name when there is none, since
        // npos + 1 is 0), lowered so "VBAPROJECT.BIN" is found too.
        const std::string base = lowered(e.name.substr(e.name.rfind('/') + 1));
        if (base == "vbaproject.bin" || base == "vbadata.xml")
            return Error{std::string(kMacros), {}, path + e.name};
        // Folders and non-.rels entries carry no relationships; a .rels part that cannot be read
        // fails instead of being skipped.
        if (e.name.ends_with('/') || !detail::endsWithNoCase(e.name, ".rels"))
            continue;
        std::vector<detail::Relationship> relationships;
        if (!detail::readRelationships(e.data, relationships))
            return Error{notWellFormed(path + e.name)};
        for (const detail::Relationship& r : relationships) {
            if (detail::endsWithNoCase(r.type, "vbaproject"))
                return Error{std::string(kMacros), {}, path + e.name};
        }
    }
    return {};
}

// Only parts the package actually holds count, so an Override that names a missing main document
// does not satisfy the check.
bool holdsWordMainDocument(const std::vector<Entry>& entries, const ContentTypes& types) {
    for (const Entry& e : entries) {
        const auto p = types.parts.find(lowered(e.name));
        if (p != types.parts.end() &&
            std::find(std::begin(kWordMainDocumentTypes), std::end(kWordMainDocumentTypes),
                      p->second) != std::end(kWordMainDocumentTypes))
            return true;
    }
    return false;
}

// This is only the flag passed to selfContainedPicture: it is true for a name ending in .svg or
// .svgz, or for a content type containing "svg" anywhere.
bool declaredSvg(const std::string& name, const ContentTypes& types) {
    return detail::endsWithNoCase(name, ".svg") || detail::endsWithNoCase(name, ".svgz") ||
           detail::findNoCase(types.of(name), "svg") != std::string_view::npos;
}

// Cleans the document's entries, or those of a package nested in it, by the one rule of
// prepareForConversion; answers whether anything changed. `budget` bounds the inflating of
// compressed pictures across all of them.
Result<bool> cleanPackage(std::vector<Entry>& entries, detail::Nesting& nesting,
                          detail::InflateBudget& budget) {
    // Macros are checked first, so a package that also lacks content types or a main document
    // still reports its macros.
    if (Status s = refuseMacros(entries, nesting.path); !s)
        return s.error();
    auto types = readContentTypes(entries, nesting.path);
    if (!types)
        return types.error();
    // Only the document itself must be Word; a nested package, such as an embedded workbook, may
    // be any package.
    if (nesting.depth == 0 && !holdsWordMainDocument(entries, types.value()))
        return Error{"The document has no main document part (such as word/document.xml)"};

    auto removed = detail::removeExternalRelationships(entries);
    // The error's `where` names the unreadable relationships part within this package, so the
    // nesting path is put in front of it.
    if (!removed)
        return Error{notWellFormed(nesting.path + removed.error().where)};
    bool changed = removed.value();

    for (Entry& e : entries) {
        // A package's own pictures are cleaned with it, below.
        if (e.name.ends_with('/') || detail::isZipPackage(e.data))
            continue;
        // An empty answer leaves the part's bytes as they are; a filled one replaces them and
        // marks the package as changed.
        auto cleaned =
            detail::selfContainedPicture(e.data, declaredSvg(e.name, types.value()), budget);
        if (!cleaned) {
            return Error{"The document's part \"" + nesting.path + e.name + "\" " +
                         cleaned.error().message};
        }
        if (cleaned.value()) {
            e.data = std::move(*cleaned.value());
            changed = true;
        }
    }

    // The recursion passes the same budget, so the pictures at every depth draw on one allowance.
    auto nested = detail::cleanNestedPackages(
        entries, nesting, [&](std::vector<Entry>& inner, detail::Nesting& deeper) {
            return cleanPackage(inner, deeper, budget);
        });
    if (!nested)
        return nested.error();
    // The result counts changes made at this level or below; by prepareForConversion's rule, a
    // nested package that reports none keeps its original bytes.
    return changed || nested.value();
}

} // namespace

Result<std::vector<std::uint8_t>> prepareForConversion(std::span<const std::uint8_t> docx,
                                                       const FillLimits& limits) {
    // Reading applies the package limits, and the messages say "document" where fillTemplate's say
    // "template".
    auto read = detail::readPackage(docx, limits, "document");
    if (!read)
        return read.error();
    std::vector<Entry> entries = std::move(read).value();
    // This is the top level's nesting: cleanPackage treats depth 0 as the document itself, and its
    // path prefixes the names of the parts below it.
    detail::Nesting nesting = detail::nestingIn(entries, limits, "document");
    // The budget is built from the per-entry and whole-package sizes, so compressed pictures
    // inflate within the same bounds as the package's own entries.
    detail::InflateBudget budget{limits.maxEntryBytes, limits.maxPackageBytes};
    if (auto cleaned = cleanPackage(entries, nesting, budget); !cleaned)
        return cleaned.error();
    // Every entry is written stored, changed or not, in the order it was read.
    return detail::writeStoredPackage(entries);
}

} // namespace quillora::docx
