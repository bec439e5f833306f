#pragma once

// The Markdown text of an invoice, from the records as the page holds them (the invoice with its
// `items` and `client`, the company). Labels are Slovak for a company of locale "sk" and Czech
// otherwise; dates are shown as dd.MM.yyyy and money in the company's convention in the invoice's
// currency. Texts are written as stored, nothing escaped. Lines end with a line feed. Fails like
// the formatting rules: a date that names no day, a currency that is not three letters.

#include "quillora/common/result.h"

#include <nlohmann/json.hpp>

#include <string>

namespace quillora::markdown {

Result<std::string> generateMarkdown(const nlohmann::json& invoice, const nlohmann::json& company);

} // namespace quillora::markdown
