#include "quillora/docx/template.h"

#include "filler.h"
#include "package.h"
#include "relationships.h"
#include "tags.h"
#include "template_package.h"

#include <nlohmann/json.hpp>

namespace quillora::docx {

using detail::Entry;
using detail::Filler;
using detail::kInvalidXml;
using detail::Part;
using detail::TagError;
using detail::templateError;
using nlohmann::json;

namespace {

// Removes every relationship to anything outside from the template's package, or from one nested
// in it, and from the packages nested in that; answers whether any was removed.
Result<bool> removeLinksOutside(std::vector<Entry>& entries, detail::Nesting& nesting) {
    auto removed = detail::removeExternalRelationships(entries);
    if (!removed) {
        return templateError(std::string(kInvalidXml), nesting.path + removed.error().where,
                             removed.error().cause);
    }
    auto nested = detail::cleanNestedPackages(entries, nesting, removeLinksOutside);
    if (!nested)
        return nested.error();
    return removed.value() || nested.value();
}

} // namespace

Result<std::vector<std::uint8_t>> fillTemplate(std::span<const std::uint8_t> templateZip,
                                               const json& data, const FillLimits& limits) {
    auto read = detail::readPackage(templateZip, limits, "template");
    if (!read)
        return detail::packageError(read.error());
    std::vector<Entry> entries = std::move(read).value();
    detail::Nesting nesting = detail::nestingIn(entries, limits, "template");
    nesting.containerError = detail::packageError;

    const auto found = detail::templatedParts(entries);
    if (!found)
        return found.error();
    const auto& partList = found.value();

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
        if (Status readable = detail::wellFormed(entries[part.entry].data, highestDrawingId);
            !readable)
            return templateError(readable.error().message, part.name, readable.error().cause);
        if (!detail::scanXml(part.xml, partList[i].second, part.scan))
            return templateError(std::string(kInvalidXml), part.name,
                                 "markup that cannot be followed, such as an unknown entity");
        if (!detail::planPart(part, limits.maxLoopDepth, errors))
            return templateError("The loops of the template are nested more than " +
                                     std::to_string(limits.maxLoopDepth) + " deep",
                                 part.name);
    }
    if (!errors.empty())
        return detail::tagsError(errors);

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
        return detail::tagsError(filler.errors);
    for (std::size_t i = 0; i < parts.size(); ++i)
        entries[parts[i].entry].data = std::move(filled[i]);
    parts.clear(); // they point into the entries' old texts

    if (Status done = detail::finishPackage(entries, filler); !done)
        return done.error();
    // The template's links to files and addresses would be drawn or fetched wherever the filled
    // document is opened or converted, those of the packages inside it too (an altChunk's
    // document is read as part of the document).
    if (auto removed = removeLinksOutside(entries, nesting); !removed)
        return removed.error();
    auto written = detail::writeStoredPackage(entries);
    if (!written)
        return detail::packageError(written.error());
    return std::move(written).value();
}

} // namespace quillora::docx
