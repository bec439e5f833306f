// The ISDOC import's readers: the search for an embedded document in a PDF and the XML reader
// with its metadata.
//
// Input: any bytes, given to the PDF search as a file and to the reader as text. Whatever the
// PDF search answers goes to the reader too. Every refusal must carry a message, and what the
// reader accepts must have the shape the page stores.
#include "quillora/isdoc/isdoc.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

using namespace quillora;

namespace {

void read(std::string_view xml) {
    const auto invoice = isdoc::parseIsdocInvoice(xml, "2024-01-01");
    if (!invoice) {
        if (invoice.error().message.empty())
            std::abort();
    } else {
        const auto& value = invoice.value();
        if (!value["items"].is_array() || !value["client"].is_object() ||
            !value["invoice_number"].is_string() ||
            value["currency"].get<std::string>().size() != 3)
            std::abort();
        // The page receives it as JSON text.
        (void)value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    (void)isdoc::extractIsdocMetadata(xml).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto found = isdoc::extractIsdocFromPdf(std::span(data, size));
    if (found)
        read(found.value());
    else if (found.error().message != isdoc::kNoEmbeddedIsdoc)
        std::abort();
    read(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
