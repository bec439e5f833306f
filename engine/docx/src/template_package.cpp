/*
 * Decides from [Content_Types].xml which parts of the package get filled, checks each such part
 * with pugixml and gathers the highest drawing id it holds, and afterwards writes what the filling
 * added back into the package. The calls come in that order: templatedParts picks the parts,
 * wellFormed runs once per part with one shared `highestDrawingId` so that new drawings can be
 * numbered above every existing one, and finishPackage runs after all parts are filled. It adds
 * the filler's image relationships to their .rels parts, the png default content type and the new
 * media entries.
 */
#include "template_package.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string_view>

namespace quillora::docx::detail {
namespace {

// Compared exactly with entry names, which carry no leading slash.
constexpr std::string_view kContentTypesName = "[Content_Types].xml";

// Finding any one of these content types is what makes the package count as having a main
// document.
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

// The type written on every relationship that finishPackage adds.
constexpr std::string_view kImageRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
// Only used when a .rels part has to be built from nothing.
constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Exact comparison, so a content type in other letter case or with trailing parameters does not
// match.
template <std::size_t N> bool among(const std::string_view (&list)[N], std::string_view v) {
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// pugixml's reason for refusing a part, and where in it.
std::string parseCause(const pugi::xml_parse_result& result) {
    // For example "Start-end tags mismatch at byte 118".
    return std::string(result.description()) + " at byte " + std::to_string(result.offset);
}

} // namespace

// Only Override elements are consulted, so a part typed only through a Default extension is never
// templated; the result follows the order of `entries`, not of the overrides.
Result<std::vector<std::pair<std::size_t, bool>>>
templatedParts(const std::vector<Entry>& entries) {
    const auto types = std::find_if(entries.begin(), entries.end(),
                                    [](const Entry& e) { return e.name == kContentTypesName; });
    if (types == entries.end())
        return templateError("The template is no Word document: it has no [Content_Types].xml");
    const std::string where(kContentTypesName);
    pugi::xml_document doc;
    // Parsing comes first; the DOCTYPE test then looks at the raw text, so the word anywhere, even
    // inside a comment, refuses the file.
    if (const auto parsed = doc.load_buffer(types->data.data(), types->data.size()); !parsed)
        return templateError(std::string(kInvalidXml), where, parseCause(parsed));
    if (types->data.find("<!DOCTYPE") != std::string::npos)
        return templateError(std::string(kInvalidXml), where, "it declares a document type");
    std::map<std::string_view, std::string_view> overrides; // part name -> content type
    for (pugi::xml_node o : doc.document_element().children("Override")) {
        std::string_view partName = o.attribute("PartName").value();
        // "/word/document.xml" becomes "word/document.xml" so that it can be looked up by entry
        // name.
        if (partName.starts_with('/'))
            partName.remove_prefix(1);
        // On a duplicate PartName, emplace keeps the first content type.
        overrides.emplace(partName, o.attribute("ContentType").value());
    }
    std::vector<std::pair<std::size_t, bool>> parts; // entry, property part
    bool main = false;
    // Walking the entries rather than the overrides skips overrides that name a part the package
    // does not hold, so `main` is set only for a main part that is present.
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
        return templateError("The template has no main document part (such as word/document.xml)",
                             where);
    return parts;
}

// The raw checks run before parsing; a NUL byte anywhere refuses the part.
Status wellFormed(const std::string& xml, long& highestDrawingId) {
    if (xml.find("<!DOCTYPE") != std::string::npos)
        return Error{std::string(kInvalidXml), "it declares a document type"};
    if (xml.find('\0') != std::string::npos)
        return Error{std::string(kInvalidXml), "it holds a NUL byte"};
    pugi::xml_document doc;
    // The encoding is forced to UTF-8 rather than detected.
    if (const auto parsed =
            doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
        !parsed)
        return Error{std::string(kInvalidXml), parseCause(parsed)};
    // local-name() matches docPr under any prefix, in every part passed in.
    for (const pugi::xpath_node& n : doc.select_nodes("//*[local-name()='docPr']")) {
        const long long id = n.node().attribute("id").as_llong();
        // A missing or non-numeric id reads as 0 in pugixml; negative ids count as 0 and larger
        // ones are capped at 1<<30, so highest + 1 stays in range. For example, ids 3 and 7 in one
        // part and 5 in another leave 7, and the value is only ever raised.
        highestDrawingId =
            std::max(highestDrawingId, static_cast<long>(std::clamp(id, 0LL, 1LL << 30)));
    }
    return {};
}

Status finishPackage(std::vector<Entry>& entries, Filler& filler) {
    for (auto& [name, rels] : filler.relationships) {
        const std::string& relsName = name;
        pugi::xml_document doc;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.name == relsName; });
        // A .rels part that is missing, unreadable or has no root is rebuilt as an empty
        // Relationships element with a declaration, and its old text is replaced.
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
        // Each added (id, target) becomes an image relationship; ids are not checked against the
        // ones already present.
        for (const auto& [id, target] : rels.added) {
            auto r = doc.document_element().append_child("Relationship");
            r.append_attribute("Id") = id.c_str();
            r.append_attribute("Type") = std::string(kImageRelationship).c_str();
            r.append_attribute("Target") = target.c_str();
        }
        std::ostringstream text;
        doc.save(text, "", pugi::format_raw, pugi::encoding_utf8);
        // A .rels part that did not exist is appended as a new entry at the end.
        if (it == entries.end())
            entries.push_back({relsName, text.str()});
        else
            it->data = text.str();
    }
    // The content types are only touched when the filling produced media.
    if (!filler.media.empty()) {
        auto types = std::find_if(entries.begin(), entries.end(),
                                  [](const Entry& e) { return e.name == kContentTypesName; });
        pugi::xml_document doc;
        if (types == entries.end() || !doc.load_buffer(types->data.data(), types->data.size()))
            return templateError(std::string(kInvalidXml), std::string(kContentTypesName));
        pugi::xml_node root = doc.document_element();
        bool hasPng = false;
        // Extensions compare case-insensitively, so an existing "PNG" default is enough.
        for (pugi::xml_node d : root.children("Default")) {
            std::string ext = d.attribute("Extension").value();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            hasPng = hasPng || ext == "png";
        }
        // Inserted as the first child, so the new Default comes before any Override.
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
        // The media entries are moved, which leaves filler.media holding moved-from entries.
        for (Entry& m : filler.media)
            entries.push_back(std::move(m));
    }
    return {};
}

} // namespace quillora::docx::detail
