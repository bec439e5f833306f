/*
 * Turns one payment into the PAY by square QR text in three steps. validatePayBySquare checks the
 * account and currency; serializePayBySquare joins the 19 fields with TABs. encodePayBySquare then
 * prefixes a CRC-32, compresses with raw LZMA1 behind a 4-byte length header and writes the result
 * in base32hex. normalizePayBySquareText folds accented Latin letters through a table indexed by
 * code point. zlib supplies only the CRC and liblzma the compressor; each failure is an Error
 * carrying its message.
 */
#include "quillora/qr/pay_by_square.h"

#include "quillora/common/decimal.h"
#include "quillora/common/utf8.h"
#include "quillora/qr/account.h"
#include "text.h"

#include <array>
#include <cmath>
#include <lzma.h>
#include <memory>
#include <vector>
#include <zlib.h>

namespace quillora::qr {

namespace {

// Plain letters for U+00C0..U+017F, one entry per code point; "" keeps the character.
constexpr std::array<std::string_view, 0x180 - 0xC0> kPlainLetters{
    // U+00C0
    "A",
    "A",
    "A",
    "A",
    "A",
    "A",
    "Ae",
    "C",
    "E",
    "E",
    "E",
    "E",
    "I",
    "I",
    "I",
    "I",
    // U+00D0
    "D",
    "N",
    "O",
    "O",
    "O",
    "O",
    "O",
    "",
    "O",
    "U",
    "U",
    "U",
    "U",
    "Y",
    "Th",
    "ss",
    // U+00E0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00F0
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "",
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "y",
    // U+0100
    "A",
    "a",
    "A",
    "a",
    "A",
    "a",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "D",
    "d",
    // U+0110
    "D",
    "d",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "G",
    "g",
    "G",
    "g",
    // U+0120
    "G",
    "g",
    "G",
    "g",
    "H",
    "h",
    "H",
    "h",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    // U+0130
    "I",
    "i",
    "IJ",
    "ij",
    "J",
    "j",
    "K",
    "k",
    "k",
    "L",
    "l",
    "L",
    "l",
    "L",
    "l",
    "L",
    // U+0140
    "l",
    "L",
    "l",
    "N",
    "n",
    "N",
    "n",
    "N",
    "n",
    "'n",
    "N",
    "n",
    "O",
    "o",
    "O",
    "o",
    // U+0150
    "O",
    "o",
    "Oe",
    "oe",
    "R",
    "r",
    "R",
    "r",
    "R",
    "r",
    "S",
    "s",
    "S",
    "s",
    "S",
    "s",
    // U+0160
    "S",
    "s",
    "T",
    "t",
    "T",
    "t",
    "T",
    "t",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    // U+0170
    "U",
    "u",
    "U",
    "u",
    "W",
    "w",
    "Y",
    "y",
    "Y",
    "Z",
    "z",
    "Z",
    "z",
    "Z",
    "z",
    "ss",
};

// Three ranges are dropped: U+0300..U+036F, U+FE20..U+FE23 and U+20D0..U+20F0. A decomposed "e"
// followed by U+0301 therefore ends as "e".
bool isCombiningMark(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0xFE20 && c <= 0xFE23) ||
           (c >= 0x20D0 && c <= 0x20F0);
}

// Every value passes through here so that a TAB can never add a field; other control characters
// are kept.
std::string field(std::string_view value) {
    return text::replaceChars(value, "\t", ' ');
}

// Ends the liblzma stream when encodePayBySquare returns on any path after this object exists,
// failures included.
struct LzmaStream {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~LzmaStream() { lzma_end(&stream); }
};

Error failure(std::string message) {
    return Error{std::move(message)};
}

} // namespace

// A non-empty table entry replaces the character, so "Ž" becomes "Z" and "Æ" becomes "Ae". The
// table's two empty entries fall through and are kept, like any code point outside the table that
// is not a combining mark.
std::string normalizePayBySquareText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : utf8::decode(utf8)) {
        if (c >= 0xC0 && c < 0x180 && !kPlainLetters[c - 0xC0].empty()) {
            out += kPlainLetters[c - 0xC0];
        } else if (!isCombiningMark(c)) {
            utf8::append(out, c);
        }
    }
    return out;
}

std::string serializePayBySquare(const PayBySquarePayment& p) {
    // The field order is fixed; only the literal texts differ from the payment's values, and they
    // are the same for every payment. Of the payment's texts, only the beneficiary name is
    // normalised.
    const std::array<std::string, 19> fields{
        field(p.invoiceId),
        "1",
        "1",
        shortestDecimal(p.amount),
        field(p.currencyCode),
        "",
        field(p.variableSymbol),
        field(p.constantSymbol),
        "",
        "",
        "",
        "1",
        field(p.iban),
        field(p.bic),
        "0",
        "0",
        field(normalizePayBySquareText(p.beneficiaryName)),
        "",
        "",
    };
    // TABs go only between fields, so 19 fields give 18 TABs and an empty value leaves two TABs
    // side by side.
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out.push_back('\t');
        }
        out += fields[i];
    }
    return out;
}

// Stops at the first failing check, in IBAN, BIC, currency order. An empty IBAN fails, while an
// empty BIC or currency passes.
Status validatePayBySquare(const PayBySquarePayment& p) {
    if (!isValidIban(p.iban)) {
        return failure("Invalid IBAN. Make sure ISO 13616 format is used.");
    }
    if (!p.bic.empty() && !isValidBic(p.bic)) {
        return failure("Invalid BIC. Make sure ISO 9362 format is used.");
    }
    if (!p.currencyCode.empty() && !isCurrencyCode(p.currencyCode)) {
        return failure("Invalid currency code. Make sure ISO 4217 format is used.");
    }
    return {};
}

Result<std::string> encodePayBySquare(std::string_view serialized) {
    // The length field also counts the CRC's 4 bytes, and 0xFFFF is the most its two bytes hold,
    // so at most 65531 bytes of fields fit.
    const std::size_t checkedSize = serialized.size() + 4;
    if (checkedSize > 0xFFFF) {
        return failure("Payment data too long for PAY by square: " + std::to_string(checkedSize) +
                       " bytes, at most 65535");
    }
    std::vector<std::uint8_t> checked(checkedSize);
    // crc32 with Z_NULL gives the initial value. The CRC covers only the fields and is stored
    // least significant byte first ahead of them.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(serialized.data()),
                            static_cast<uInt>(serialized.size()));
    for (std::size_t i = 0; i < 4; ++i) {
        checked[i] = static_cast<std::uint8_t>((crc >> (8 * i)) & 0xFF);
    }
    std::copy(serialized.begin(), serialized.end(), checked.begin() + 4);

    // Starts from the default preset, then pins every parameter the header names, so the stream
    // does not rest on the preset's own values.
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) {
        return failure("LZMA preset unavailable");
    }
    options.dict_size = 1u << 21;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.mode = LZMA_MODE_NORMAL;
    options.nice_len = 128;
    options.mf = LZMA_MF_BT4;
    // Raw LZMA1 always ends with the end-of-payload marker: the decoder is told no size.
    const std::array<lzma_filter, 2> filters{
        lzma_filter{LZMA_FILTER_LZMA1, &options},
        lzma_filter{LZMA_VLI_UNKNOWN, nullptr},
    };
    LzmaStream lz;
    if (lzma_raw_encoder(&lz.stream, filters.data()) != LZMA_OK) {
        return failure("LZMA encoder could not be set up");
    }
    // Two zero bytes, then the checked length little-endian. Example: 300 bytes give 00 00 2C 01.
    std::vector<std::uint8_t> out{0x00, 0x00, static_cast<std::uint8_t>(checkedSize & 0xFF),
                                  static_cast<std::uint8_t>(checkedSize >> 8)};
    std::array<std::uint8_t, 4096> chunk{};
    lz.stream.next_in = checked.data();
    lz.stream.avail_in = checked.size();
    // Each call passes LZMA_FINISH and has up to 4096 bytes of room; whatever was written is
    // appended. The loop ends when the encoder reports the end of the stream, and any other return
    // than OK fails.
    for (;;) {
        lz.stream.next_out = chunk.data();
        lz.stream.avail_out = chunk.size();
        const lzma_ret ret = lzma_code(&lz.stream, LZMA_FINISH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - lz.stream.avail_out));
        if (ret == LZMA_STREAM_END) {
            break;
        }
        if (ret != LZMA_OK) {
            return failure("LZMA compression failed (code " + std::to_string(ret) + ")");
        }
    }
    return base32hex(out);
}

// Takes 5 bits at a time from the top of a bit buffer; after each byte the used bits are masked
// off, so at most 4 bits carry over. Example: the bytes 00 00 are 16 bits, three full groups plus
// one bit, and give "0000".
std::string base32hex(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::string out;
    // (8n + 4) / 5 is 8n/5 rounded up, the exact number of characters produced.
    out.reserve((bytes.size() * 8 + 4) / 5);
    unsigned buffer = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(kAlphabet[(buffer >> bits) & 0x1F]);
        }
        buffer &= (1u << bits) - 1;
    }
    // The last partial group is shifted left, so its missing low bits are zeros.
    if (bits > 0) {
        out.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
    }
    return out;
}

} // namespace quillora::qr
