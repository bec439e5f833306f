// The converter's PDF handed over to the page's output folder.
#pragma once

#include "quillora/common/result.h"

#include <optional>
#include <string>

namespace quillora::converter {

// Puts the converter's PDF `from` into `folder` as `name`: written beside it
// under a fresh name, then renamed over it, so that a failure leaves an older
// PDF of that name whole. A replaced file keeps its mode. nullopt when the
// converter wrote no PDF (or something else than a file) at `from`.
std::optional<Status> deliverPdf(const std::string& from, const std::string& folder,
                                 const std::string& name, const std::string& shown);

} // namespace quillora::converter
