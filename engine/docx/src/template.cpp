#include "quillora/docx/template.h"

#include "filler.h"
#include "package.h"
#include "relationships.h"
#include "tags.h"
#include "template_package.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace quillora::docx {

using detail::Entry;
using detail::Filler;
using detail::kInvalidXml;
using detail::Part;
using nlohmann::json;

namespace {

TemplateError templateError(std::string message) {
    return {TemplateError::Kind::Template, std::move(message), {}};
}

} // namespace

FilledDocument fillTemplate(std::span<const std::uint8_t> templateZip, const json& data,
                            const FillLimits& limits) {
    auto read = detail::readPackage(templateZip, limits, "template");
    if (!read)
        return TemplateError{TemplateError::Kind::Package, read.error().message, {}};
    std::vector<Entry> entries = std::move(read).value();

    auto found = detail::templatedParts(entries);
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
        if (!detail::wellFormed(entries[part.entry].data, highestDrawingId) ||
            !detail::scanXml(part.xml, partList[i].second, part.scan))
            return templateError(std::string(kInvalidXml));
        if (!detail::planPart(part, limits.maxLoopDepth, errors))
            return templateError("The loops of the template are nested more than " +
                                 std::to_string(limits.maxLoopDepth) + " deep");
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

    if (Status done = detail::finishPackage(entries, filler); !done)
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
