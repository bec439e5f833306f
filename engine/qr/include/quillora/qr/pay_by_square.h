#pragma once

#include "quillora/common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillora::qr {

// One payment order with one bank account: the only PAY by square document we make.
// Texts are UTF-8; an empty text is an absent value.
struct PayBySquarePayment {
    std::string invoiceId;
    double amount = 0;
    std::string currencyCode;
    std::string variableSymbol;
    std::string constantSymbol;
    std::string iban;
    std::string bic;
    std::string beneficiaryName;
};

// Letters of U+00C0..U+017F become their plain Latin letters (a few become two letters, such as
// "Æ" to "Ae"); combining marks are removed; everything else is kept.
std::string normalizePayBySquareText(std::string_view utf8);

// The 19 TAB-separated fields of the payment (version 1.0.0, document type 0). A TAB inside a
// value becomes a blank so that no value can shift the fields after it. The beneficiary name is
// normalised here; it is not cut.
std::string serializePayBySquare(const PayBySquarePayment& payment);

// Checks the account and currency: IBAN, then BIC (when present), then the currency code
// (when present). Fails with the standard's message for the first that is wrong.
Status validatePayBySquare(const PayBySquarePayment& payment);

// The QR text of serialized fields: CRC-32 (little-endian) and the fields, compressed by raw
// LZMA1 (lc 3, lp 0, pb 2, 2 MiB dictionary, end marker), after the 4-byte header with the
// uncompressed length, in base32hex without padding. Fails only when the data exceeds the
// 16-bit length field or the compressor fails.
Result<std::string> encodePayBySquare(std::string_view serialized);

// RFC 4648 base32hex, upper case, the last group zero-filled, no "=" padding.
std::string base32hex(std::span<const std::uint8_t> bytes);

} // namespace quillora::qr
