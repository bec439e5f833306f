#pragma once

// What an attachment's bytes say as text: decoded to UTF-8, recognised as an ISDOC document, and
// checked as XML the way the reader will read it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora::isdoc {

// UTF-16 by its byte order mark, else UTF-8 with a leading mark dropped; ill-formed parts become
// U+FFFD.
std::string decodeText(std::span<const std::uint8_t> bytes);

// An ISDOC document: an element named Invoice (any prefix, any case) and the ISDOC namespace.
bool looksLikeIsdoc(std::string_view text);

// Why the text of an attachment that looks like ISDOC cannot be read as an XML document, when it
// cannot: the reader's parser would refuse it, and the host would carry all of it first.
std::optional<std::string> xmlFault(const std::string& text);

} // namespace quillora::isdoc
