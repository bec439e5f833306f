/*
 * Tests the parts of the PAY by square builder one by one. These are base32hex text, diacritic
 * normalisation (cross-checked against Python's unicodedata), serialising a payment and encoding
 * it, validation order and the size limit of the data. Encoded texts are read back by the
 * readPayBySquare test helper, independently of the encoder. That helper decodes the header,
 * length, CRC and tab-separated fields.
 */
#include "quillora/qr/pay_by_square.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillora::qr {
namespace {

using testing::readPayBySquare;
using Fields = std::vector<std::string>;

// These are the RFC 4648 test vectors with the '=' padding left out. For example, "foo" gives five
// characters instead of eight.
TEST(PayBySquare, Base32hexMatchesRfc4648WithoutPadding) {
    struct Case {
        std::string name, input, want;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"one byte", "f", "CO"},
        {"two bytes", "fo", "CPNG"},
        {"three bytes", "foo", "CPNMU"},
        {"four bytes", "foob", "CPNMUOG"},
        {"five bytes", "fooba", "CPNMUOJ1"},
        {"six bytes", "foobar", "CPNMUOJ1E8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
        EXPECT_EQ(base32hex(bytes), c.want);
    }
}

TEST(PayBySquare, NormalisationStripsDiacriticsWithItsExceptions) {
    struct Case {
        std::string name, input, want;
    };
    // Letters with no decomposition get fixed ASCII spellings, some of two letters: Æ becomes Ae,
    // Þ becomes Th, ß and ſ become ss, and ŉ becomes 'n. Marks that are not letters with
    // diacritics stay unchanged.
    const Case cases[] = {
        {"Slovak and Nordic name", "Šťastný Ødegård s.r.o.", "Stastny Odegard s.r.o."},
        {"the letters that do not decompose", "ÐĐðđØøÆæÞþßſĦħıĸĿŁŀłŊŋŦŧĲĳŒœŉ",
         "DDddOoAeaeThthssssHhikLLllNnTtIJijOeoe'n"},
        {"combining marks of the three blocks removed", "e\xCC\x81x\xE2\x83\x90y\xEF\xB8\xA0z",
         "exyz"},
        {"signs and other scripts kept", "A×B÷C €Ω ǅ", "A×B÷C €Ω ǅ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizePayBySquareText(c.input), c.want);
    }
}

// Every letter of U+00C0..U+017F that has a canonical decomposition must become its base letter,
// as Unicode's own data (Python's unicodedata) says.
TEST(PayBySquare, NormalisationAgreesWithUnicodeDecompositions) {
    // Python prints a JSON map from each code point in U+00C0..U+017F whose NFD has more than one
    // part to its NFD without combining marks.
    const nlohmann::json want = nlohmann::json::parse(quillora::testing::runToolChecked(
        {QUILLORA_PYTHON3, "-c",
         "import unicodedata,json\n"
         "print(json.dumps({c: ''.join(x for x in unicodedata.normalize('NFD', chr(c))"
         " if not unicodedata.combining(x)) for c in range(0xC0, 0x180)"
         " if len(unicodedata.normalize('NFD', chr(c))) > 1}))"}));
    // Guards against a tool run that yields an empty or cut map, which would let the loop pass
    // without checking anything.
    ASSERT_GT(want.size(), 150u);
    for (const auto& [code, base] : want.items()) {
        std::string letter;
        const auto c = static_cast<char32_t>(std::stoi(code));
        // Two-byte UTF-8 is built by hand, which holds because every code point here is below
        // 0x800. For example, U+00E9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
        letter.push_back(static_cast<char>(0xC0 | (c >> 6)));
        letter.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        EXPECT_EQ(normalizePayBySquareText(letter), base.get<std::string>())
            << "code point " << code;
    }
}

// This valid payment is the baseline; each case copies it and changes only what it tests.
PayBySquarePayment payment() {
    PayBySquarePayment p;
    p.invoiceId = "INV-25-007";
    p.amount = 1234.5;
    p.currencyCode = "EUR";
    p.variableSymbol = "25007";
    p.constantSymbol = "0008";
    p.iban = "SK3112000000198742637541";
    p.bic = "TATRSKBX";
    p.beneficiaryName = "Šťastný Ødegård s.r.o.";
    return p;
}

// The encoding is read back by an independent LZMA decoder: header, length, CRC and fields.
TEST(PayBySquare, IndependentDecoderReadsBackTheFields) {
    struct Case {
        std::string name;
        PayBySquarePayment input;
        Fields want;
    };
    std::vector<Case> cases;
    // The 19 fields show the amount in its shortest form, 1234.5, and the name stripped of
    // diacritics. The fields not set by the payment are empty.
    cases.push_back(
        {"full payment",
         payment(),
         {"INV-25-007", "1", "1", "1234.5", "EUR", "", "25007", "0008", "", "", "", "1",
          "SK3112000000198742637541", "TATRSKBX", "0", "0", "Stastny Odegard s.r.o.", "", ""}});
    {
        PayBySquarePayment p = payment();
        p.variableSymbol.clear();
        p.bic.clear();
        p.beneficiaryName.clear();
        // A zero amount is written as "0", and cleared values are written as empty fields, so the
        // field count stays 19.
        p.amount = 0;
        cases.push_back({"absent values are empty fields",
                         p,
                         {"INV-25-007", "1", "1", "0", "EUR", "", "", "0008", "", "", "", "1",
                          "SK3112000000198742637541", "", "0", "0", "", "", ""}});
    }
    {
        // A TAB in a value used to add a field and shift the name into the wrong place.
        PayBySquarePayment p = payment();
        // TAB separates the fields, so a TAB inside a value must become a blank to keep the field
        // count and positions.
        p.invoiceId = "INV\t1";
        p.beneficiaryName = "Tab\tCompany";
        cases.push_back(
            {"TAB inside a value becomes a blank",
             p,
             {"INV 1", "1", "1", "1234.5", "EUR", "", "25007", "0008", "", "", "", "1",
              "SK3112000000198742637541", "TATRSKBX", "0", "0", "Tab Company", "", ""}});
    }
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        texts.push_back(encodePayBySquare(serializePayBySquare(c.input)).value());
    }
    // One call decodes every text; read[i] matches cases[i] because the texts were pushed in case
    // order.
    const std::vector<nlohmann::json> read = readPayBySquare(texts);
    ASSERT_EQ(read.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The text must use only the base32hex alphabet 0-9A-V, with no padding.
        EXPECT_EQ(texts[i].find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUV"),
                  std::string::npos);
        EXPECT_EQ(read[i]["header"], nlohmann::json::array({0, 0}));
        EXPECT_EQ(read[i]["length"], read[i]["size"]);
        EXPECT_TRUE(read[i]["ended"].get<bool>()) << "no end-of-stream marker";
        EXPECT_TRUE(read[i]["crc_ok"].get<bool>());
        EXPECT_EQ(read[i]["fields"].get<Fields>(), cases[i].want);
    }
}

// Validation reports only the first bad value, in the order IBAN, BIC, currency. Each case also
// spoils a later value, to show it is not reported. An empty BIC or currency passes.
TEST(PayBySquare, ValidationNamesTheFirstBadValue) {
    struct Case {
        std::string name;
        PayBySquarePayment input;
        std::string want; // the message, empty when valid
    };
    std::vector<Case> cases;
    cases.push_back({"valid", payment(), ""});
    PayBySquarePayment p = payment();
    p.bic.clear();
    p.currencyCode.clear();
    cases.push_back({"BIC and currency may be absent", p, ""});
    p = payment();
    p.iban = "SK3212000000198742637541";
    p.bic = "bad";
    cases.push_back({"IBAN checked first", p, "Invalid IBAN. Make sure ISO 13616 format is used."});
    p = payment();
    p.bic = "TATRQQBX";
    p.currencyCode = "eur";
    cases.push_back({"then the BIC", p, "Invalid BIC. Make sure ISO 9362 format is used."});
    p = payment();
    p.currencyCode = "EURO";
    cases.push_back(
        {"then the currency", p, "Invalid currency code. Make sure ISO 4217 format is used."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status r = validatePayBySquare(c.input);
        // A Status converts to true when valid, so a valid case compares an empty string.
        EXPECT_EQ(r ? std::string() : r.error().message, c.want);
    }
}

// The limit lies between 65531 and 65532 input bytes, and the refusal names 65536 bytes.
TEST(PayBySquare, DataBeyondTheLengthFieldIsRefused) {
    EXPECT_TRUE(encodePayBySquare(std::string(65531, 'x')).ok());
    const Result<std::string> tooLong = encodePayBySquare(std::string(65532, 'x'));
    ASSERT_FALSE(tooLong.ok());
    EXPECT_NE(tooLong.error().message.find("65536 bytes"), std::string::npos);
}

} // namespace
} // namespace quillora::qr
