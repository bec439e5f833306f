// The filling of planned parts: each tag's value looked up in the data's scopes and written in
// place of the tag, sections repeated or removed, and pictures added to the package as new media
// with their relationships.
#pragma once

#include "package.h"
#include "tags.h"

#include "quillora/common/result.h"
#include "quillora/docx/template.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::docx::detail {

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
    std::optional<Error> failure;
    std::size_t partIndex = 0;
    std::size_t filledBefore = 0; // bytes of the parts already filled

    // Appends the filled bytes of `node` (the part's root to begin with) to `out`; a fault of the
    // filling is left in `errors` or `failure`.
    void render(const Part& part, const Node& node, std::vector<const nlohmann::json*>& scopes,
                std::string& out, std::size_t depth);

private:
    const Entry* entry(std::string_view name) const;
    // The next relationship id of the part's relationships, "rId" + (highest + 1).
    std::string relationshipFor(const std::string& part, const std::string& target);
    std::string newMediaName();
    void drawing(std::string& out, const std::string& relationship, const std::string& file);
    void value(const Part& part, std::size_t t, const std::vector<const nlohmann::json*>& scopes,
               std::string& out);
    void image(const Part& part, std::size_t t, const std::vector<const nlohmann::json*>& scopes,
               std::string& out);
};

} // namespace quillora::docx::detail
