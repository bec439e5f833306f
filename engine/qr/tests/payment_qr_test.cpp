/*
 * Exercises the three payment QR builders (PAY by square, QR Platba and EPC) end to end. Payloads
 * built from PaymentInvoice and PaymentCompany values are compared element by element, and PAY by
 * square texts are decoded by the test support reader. Records shaped like the page's JSON are
 * parsed, turned into framed PNGs and PDF drawings, and scanned back with zbarimg against the
 * payload the builder makes. Several tests collect PAY by square texts in a vector and decode them
 * in one readPayBySquare call after the loop, so any side vector must be pushed in the same order
 * to stay index-aligned.
 */
#include "quillora/common/decimal.h"
#include "quillora/qr/pay_by_square.h"
#include "quillora/qr/payment_qr.h"
#include "quillora/rules/format.h"

#include "quillora/testing/records.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillora::qr {
namespace {

using Fields = std::vector<std::string>;
using testing::Bytes;

// This default invoice serves most cases, with only the currency varying. Its due date has the ISO
// form, so the PAY by square and QR Platba date checks pass.
PaymentInvoice invoice(std::string currency = "EUR") {
    return PaymentInvoice{"INV-25-007", 1234.5, std::move(currency), "2025-01-15"};
}

// The IBAN comes in blank-separated groups, so expected payloads that show it unbroken prove the
// builders strip blanks. The name has diacritics for PAY by square to strip and QR Platba to
// upper-case.
PaymentCompany slovakCompany() {
    return PaymentCompany{"Šťastný Ødegård s.r.o.", "SK31 1200 0000 1987 4263 7541", "TATRSKBX"};
}

// This is the Czech counterpart for QR Platba cases. Its eight-character BIC is what appears after
// the '+' in the ACC element.
PaymentCompany czechCompany() {
    return PaymentCompany{"Šťastný Ødegård s.r.o.", "CZ65 0800 0000 1920 0014 5399", "GIBACZPX"};
}

// Only ASCII digits count, taken in order and cut after ten. "2025/000123456789" gives
// 2025000123456789, of which the first ten are 2025000123. Arabic-Indic digits are not taken, so
// that case yields an empty symbol.
TEST(PaymentQr, VariableSymbolIsTheFirstTenDigits) {
    struct Case {
        std::string name, input, want;
    };
    const Case cases[] = {
        {"prefix and year", "INV-25-007", "25007"},
        {"more than ten digits", "2025/000123456789", "2025000123"},
        {"no digits", "ZALOHA", ""},
        {"only non-ASCII digits", "٣٤", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(variableSymbol(c.input), c.want);
    }
}

// Each payload is decoded back into its 19 fields. The values that do not depend on the input are
// the same in every case here: the two 1s, constant symbol 0008, the 1 before the IBAN and the two
// 0s after the BIC. The amount is in its shortest decimal form, 1234.5 rather than 1234.50.
TEST(PaymentQr, PayBySquareCarriesTheInvoiceAndCompany) {
    struct Case {
        std::string name;
        PaymentInvoice invoice;
        PaymentCompany company;
        Fields want;
    };
    const std::string iban = "SK3112000000198742637541";
    const std::string name80(80, 'N');
    // Each case covers one rule. The invoice currency is passed through, and a missing digit, BIC
    // or name becomes an empty field. The name is cut from 80 to 70 characters. 1.125 is exact in
    // binary, so it is a true tie and rounds up to 1.13.
    std::vector<Case> cases{
        {"Slovak company, name without diacritics, IBAN without blanks",
         invoice(),
         slovakCompany(),
         {"INV-25-007", "1", "1", "1234.5", "EUR", "", "25007", "0008", "", "", "", "1", iban,
          "TATRSKBX", "0", "0", "Stastny Odegard s.r.o.", "", ""}},
        // Used to be relabelled EUR, which asked for the amount in the wrong currency.
        {"invoice currency carried",
         invoice("CHF"),
         slovakCompany(),
         {"INV-25-007", "1", "1", "1234.5", "CHF", "", "25007", "0008", "", "", "", "1", iban,
          "TATRSKBX", "0", "0", "Stastny Odegard s.r.o.", "", ""}},
        {"no digits, no SWIFT, no name",
         PaymentInvoice{"ZALOHA", 12, "CZK", "2025-01-15"},
         PaymentCompany{"", "SK3112000000198742637541", ""},
         {"ZALOHA", "1", "1", "12", "CZK", "", "", "0008", "", "", "", "1", iban, "", "0", "0", "",
          "", ""}},
        {"80-character name cut to 70",
         PaymentInvoice{"INV-1", 50.5, "EUR", "2025-01-15"},
         PaymentCompany{name80, iban, "TATRSKBX"},
         {"INV-1", "1", "1", "50.5", "EUR", "", "1", "0008", "", "", "", "1", iban, "TATRSKBX", "0",
          "0", std::string(70, 'N'), "", ""}},
        {"total rounded to cents, halves up",
         PaymentInvoice{"INV-2", 1.125, "EUR", "2025-01-15"},
         PaymentCompany{"", iban, ""},
         {"INV-2", "1", "1", "1.13", "EUR", "", "2", "0008", "", "", "", "1", iban, "", "0", "0",
          "", "", ""}},
        {"TAB in the invoice number becomes a blank",
         PaymentInvoice{"INV\t3", 10, "EUR", "2025-01-15"},
         PaymentCompany{"", iban, ""},
         {"INV 3", "1", "1", "10", "EUR", "", "3", "0008", "", "", "", "1", iban, "", "0", "0", "",
          "", ""}},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        const Result<std::string> r = payBySquarePayload(c.invoice, c.company);
        // The ASSERT stops the whole test at the first builder failure, printing the case name and
        // cause. Otherwise the texts vector would lose a slot and read[i] would be compared with
        // the wrong case.
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().cause;
        texts.push_back(r.value());
    }
    // The external decoder takes all texts at once, and read[i] belongs to cases[i] only because
    // one text per case was pushed in order.
    const std::vector<nlohmann::json> read = testing::readPayBySquare(texts);
    ASSERT_EQ(read.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(read[i]["crc_ok"].get<bool>());
        EXPECT_EQ(read[i]["fields"].get<Fields>(), cases[i].want);
    }
}

// The payload is the SPD text, with elements joined by '*'. ACC holds the blank-free IBAN plus
// '+BIC' when a BIC exists. AM has two decimals and CC is the currency as stored. DT is the due
// date without hyphens and MSG is "FAKTURA " plus the upper-cased invoice number. X-VS appears
// only when the number has digits, and RN is the upper-cased name. An empty due date, BIC or name
// leaves its element out.
TEST(PaymentQr, QrPlatbaElements) {
    struct Case {
        std::string name;
        PaymentInvoice invoice;
        PaymentCompany company;
        std::string want;
    };
    const std::string acc = "ACC:CZ6508000000192000145399";
    const std::string iban = "CZ6508000000192000145399";
    // The MSG limit of 60 characters includes the "FAKTURA " prefix: 8 + 52 = 60 is kept, while 8
    // + 53 = 61 drops the whole element. A 35-character name is kept and a 36-character one is
    // dropped rather than cut. '*' becomes %2A and '%' becomes %25, so "X-VS:999" inside the
    // number stays text inside MSG.
    const Case cases[] = {
        {"every element", invoice("CZK"), czechCompany(),
         "SPD*1.0*" + acc +
             "+GIBACZPX*AM:1234.50*CC:CZK*DT:20250115*MSG:FAKTURA INV-25-007*X-VS:25007"
             "*RN:ŠŤASTNÝ ØDEGÅRD S.R.O."},
        {"no digits, no due date, no SWIFT, no name", PaymentInvoice{"zaloha", 1, "CZK", ""},
         PaymentCompany{"", iban, ""}, "SPD*1.0*" + acc + "*AM:1.00*CC:CZK*MSG:FAKTURA ZALOHA"},
        {"foreign currency as stored", PaymentInvoice{"X", 5, "CHF", ""},
         PaymentCompany{"", iban, ""}, "SPD*1.0*" + acc + "*AM:5.00*CC:CHF*MSG:FAKTURA X"},
        {"amount ties go up as in the page, binary values stay below",
         PaymentInvoice{"X", 0.125, "CZK", ""}, PaymentCompany{"", iban, ""},
         "SPD*1.0*" + acc + "*AM:0.13*CC:CZK*MSG:FAKTURA X"},
        {"amount just below a tie", PaymentInvoice{"X", 1.005, "CZK", ""},
         PaymentCompany{"", iban, ""}, "SPD*1.0*" + acc + "*AM:1.00*CC:CZK*MSG:FAKTURA X"},
        // "*" separated elements, so an invoice number could add a field of its own choosing.
        {"star and percent in values are escaped", PaymentInvoice{"A*X-VS:999%", 1, "CZK", ""},
         PaymentCompany{"B*C%", iban, "GIBA*CZPX"},
         "SPD*1.0*" + acc +
             "+GIBA%2ACZPX*AM:1.00*CC:CZK*MSG:FAKTURA A%2AX-VS:999%25*X-VS:999*RN:B%2AC%25"},
        {"full Unicode upper case", PaymentInvoice{"straße", 1, "CZK", ""},
         PaymentCompany{"Straße GmbH", iban, ""},
         "SPD*1.0*" + acc + "*AM:1.00*CC:CZK*MSG:FAKTURA STRASSE*RN:STRASSE GMBH"},
        {"message of exactly 60 characters kept",
         PaymentInvoice{std::string(52, 'A'), 1, "CZK", ""}, PaymentCompany{"", iban, ""},
         "SPD*1.0*" + acc + "*AM:1.00*CC:CZK*MSG:FAKTURA " + std::string(52, 'A')},
        // Counted in characters: "Č" takes two bytes, so this message has 61 bytes.
        {"message of 60 characters with a letter of two bytes kept",
         PaymentInvoice{"Č" + std::string(51, 'A'), 1, "CZK", ""}, PaymentCompany{"", iban, ""},
         "SPD*1.0*" + acc + "*AM:1.00*CC:CZK*MSG:FAKTURA Č" + std::string(51, 'A')},
        {"message over 60 characters left out", PaymentInvoice{std::string(53, 'A'), 1, "CZK", ""},
         PaymentCompany{"", iban, ""}, "SPD*1.0*" + acc + "*AM:1.00*CC:CZK"},
        {"name of 35 characters kept, counted in characters", PaymentInvoice{"", 1, "CZK", ""},
         PaymentCompany{std::string(34, 'a') + "ž", iban, ""},
         "SPD*1.0*" + acc + "*AM:1.00*CC:CZK*MSG:FAKTURA *RN:" + std::string(34, 'A') + "Ž"},
        {"name of 36 characters left out, not cut", PaymentInvoice{"", 1, "CZK", ""},
         PaymentCompany{std::string(36, 'a'), iban, ""},
         "SPD*1.0*" + acc + "*AM:1.00*CC:CZK*MSG:FAKTURA "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case here must build; the refusals are covered by BadInputMakesNoQr.
        const Result<std::string> r = qrPlatbaPayload(c.invoice, c.company);
        ASSERT_TRUE(r.ok()) << r.error().cause;
        EXPECT_EQ(r.value(), c.want);
    }
}

// The EPC payload is newline-separated lines. They are the service tag, version, a 1, SCT, the
// BIC, the name, the IBAN, "EUR" plus the amount with two decimals, two empty lines, "Invoice "
// plus the number, and a fixed last line. The BIC and IBAN are trimmed, upper-cased and freed of
// blanks. The name is trimmed but keeps its case and diacritics.
TEST(PaymentQr, EpcLines) {
    struct Case {
        std::string name;
        PaymentInvoice invoice;
        PaymentCompany company;
        Fields want;
    };
    const std::string iban = "SK3112000000198742637541";
    // "Invoice " has 8 characters, so 8 + 134 = 142 characters are cut to 140, which keeps the
    // first 132 digits of the number. The 80-character name is cut to 70.
    const std::string number132(132, '7');
    const Case cases[] = {
        {"trimmed, upper-cased SWIFT and IBAN, name unchanged",
         invoice(),
         PaymentCompany{"  Šťastný Ødegård s.r.o. ", "sk31 1200 0000 1987 4263 7541", " tatrskbx "},
         {"BCD", "001", "1", "SCT", "TATRSKBX", "Šťastný Ødegård s.r.o.", iban, "EUR1234.50", "",
          "", "Invoice INV-25-007", "Quillora invoice"}},
        {"no name",
         PaymentInvoice{"A", 7, "EUR", ""},
         PaymentCompany{"", iban, "TATRSKBX"},
         {"BCD", "001", "1", "SCT", "TATRSKBX", "", iban, "EUR7.00", "", "", "Invoice A",
          "Quillora invoice"}},
        {"name cut to 70, reference cut to 140 characters",
         PaymentInvoice{number132 + "89", 1, "EUR", ""},
         PaymentCompany{std::string(80, 'N'), iban, "TATRSKBX"},
         {"BCD", "001", "1", "SCT", "TATRSKBX", std::string(70, 'N'), iban, "EUR1.00", "", "",
          "Invoice " + number132, "Quillora invoice"}},
        // A line break in a value used to push every later line into the wrong field.
        {"line breaks inside values become blanks",
         PaymentInvoice{"A\nB", 1, "EUR", ""},
         PaymentCompany{"First\r\nSecond", iban, "TATRSKBX"},
         {"BCD", "001", "1", "SCT", "TATRSKBX", "First  Second", iban, "EUR1.00", "", "",
          "Invoice A B", "Quillora invoice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> r = epcQrPayload(c.invoice, c.company);
        ASSERT_TRUE(r.ok()) << r.error().cause;
        // The payload is split on '\n' by hand so the empty lines stay as empty fields. The piece
        // after the last break is pushed once the loop ends.
        Fields lines;
        std::size_t start = 0;
        for (std::size_t end; (end = r.value().find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(r.value().substr(start, end - start));
        }
        lines.push_back(r.value().substr(start));
        EXPECT_EQ(lines, c.want);
    }
}

// Every kind asks for exactly the total the invoice prints. Stored totals with fractions of a
// cent come from imported data; PAY by square used to round 100.005 up to 100.01 while the
// invoice printed 100,00 €. A total printed as 0,00 € asks for nothing: no kind makes a code.
TEST(PaymentQr, EveryKindCarriesThePrintedTotal) {
    struct Case {
        double total;
        std::string printed; // the grand total's number as the invoice shows it
    };
    // Each total's printed column is checked against the "sk" money text first, so the table
    // cannot drift from what the PDF shows. The builders must then agree with that column: 2.675
    // prints 2.67, 1234.565 prints 1234.57, and 0.005 prints 0.01 and still builds a code.
    const Case cases[] = {
        {100.005, "100.00"}, // binary value just below the half cent; times 100 it is a tie
        {1.005, "1.00"},
        {2.675, "2.67"},
        {0.125, "0.13"}, // an exact tie: away from 0
        {0.015, "0.01"},
        {1234.565, "1234.57"},
        {0.005, "0.01"},
        {0.004, "0.00"},
        {99999999.985, "99999999.98"},
    };
    const std::string iban = "CZ6508000000192000145399";
    const PaymentCompany company{"Firma s.r.o.", iban, "GIBACZPX"};
    std::vector<std::string> payBySquare;
    std::vector<std::string> payBySquarePrinted;
    for (const Case& c : cases) {
        for (const std::string currency : {"EUR", "CZK"}) {
            SCOPED_TRACE(std::to_string(c.total) + " " + currency);
            // The table agrees with the money text the PDF prints.
            std::string money = rules::formatCurrency(c.total, "sk", currency).value();
            // Only digits and the decimal comma are kept, so whatever grouping characters and
            // currency sign the formatter adds are dropped. The comma is then written as a dot to
            // match the table.
            std::string digits;
            for (char ch : money) {
                if ((ch >= '0' && ch <= '9') || ch == ',')
                    digits += ch == ',' ? '.' : ch;
            }
            EXPECT_EQ(digits, c.printed) << money;

            // The same invoice goes to all three builders, so they are held to one amount.
            const PaymentInvoice inv{"INV-1", c.total, currency, "2025-01-15"};
            const Result<std::string> platba = qrPlatbaPayload(inv, company);
            const Result<std::string> epc = epcQrPayload(inv, company);
            const Result<std::string> square = payBySquarePayload(inv, company);
            // A total that prints as 0.00 (0.004 here) makes all three builders fail with
            // kNothingToPay, although the stored value is above zero.
            if (c.printed == "0.00") {
                for (const Result<std::string>* r : {&platba, &epc, &square}) {
                    // r->value() in the failure message is evaluated only when the assertion
                    // fails, that is, when the result is ok.
                    ASSERT_FALSE(r->ok()) << r->value();
                    EXPECT_EQ(r->error().cause, kNothingToPay);
                }
                continue;
            }
            ASSERT_TRUE(platba.ok()) << platba.error().cause;
            // Both stars around the amount pin the whole element, so 100.00 cannot match a longer
            // amount that starts with it.
            EXPECT_NE(platba.value().find("*AM:" + c.printed + "*"), std::string::npos)
                << platba.value();

            // EPC is checked only for EUR; its refusal of CZK is a case in BadInputMakesNoQr.
            if (currency == "EUR") {
                ASSERT_TRUE(epc.ok()) << epc.error().cause;
                // The pattern takes the amount line and the empty line after it, so the amount
                // fills the whole line.
                EXPECT_NE(epc.value().find("\nEUR" + c.printed + "\n\n"), std::string::npos)
                    << epc.value();
            }
            ASSERT_TRUE(square.ok()) << square.error().cause;
            payBySquare.push_back(square.value());
            payBySquarePrinted.push_back(c.printed);
        }
    }
    // All collected PAY by square texts are decoded together; payBySquarePrinted was pushed in
    // step with them, so index i pairs each text with its total.
    const std::vector<nlohmann::json> read = testing::readPayBySquare(payBySquare);
    ASSERT_EQ(read.size(), payBySquare.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::string& printed = payBySquarePrinted[i];
        SCOPED_TRACE(printed);
        // PAY by square writes the shortest decimal text of the same amount.
        EXPECT_EQ(quillora::testing::readNumber(read[i]["fields"][3].get<std::string>()),
                  quillora::testing::readNumber(printed));
        EXPECT_EQ(read[i]["fields"][3].get<std::string>(),
                  quillora::shortestDecimal(quillora::testing::readNumber(printed)));
    }
}

// Every builder is called through one function pointer type. A case names the builder and expects
// both texts: the message, which is the builder's fixed failure text, and the cause, which is the
// detail.
TEST(PaymentQr, BadInputMakesNoQr) {
    using Builder = Result<std::string> (*)(const PaymentInvoice&, const PaymentCompany&);
    struct Case {
        std::string name;
        Builder builder;
        PaymentInvoice invoice;
        PaymentCompany company;
        std::string wantMessage, wantCause;
    };
    const std::string pbs(kPayBySquareFailed);
    const std::string spd(kQrPlatbaFailed);
    const std::string epc(kEpcQrFailed);
    const std::string badIban = "Invalid IBAN. Make sure ISO 13616 format is used.";
    const std::string badCurrency = "Invalid currency code. Make sure ISO 4217 format is used.";
    const PaymentCompany noIban{"Firma", "", "TATRSKBX"};
    const PaymentCompany wrongIban{"Firma", "SK32 1200 0000 1987 4263 7541", "TATRSKBX"};
    const PaymentInvoice dottedDate{"INV-1", 10, "EUR", "15.01.2025"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string nothing(kNothingToPay);
    // The cases fix the order of checks. Nothing to pay is reported before a missing IBAN (the
    // last case). An empty due date gives the format error with nothing between "format: " and
    // ".". A NaN total has its own cause. The EPC koruna refusal carries its reason in the message
    // and leaves the cause empty.
    const Case cases[] = {
        {"PAY by square without IBAN", payBySquarePayload, invoice(), noIban, pbs,
         "IBAN is required for Pay-by-Square QR code"},
        {"PAY by square with a dotted due date", payBySquarePayload, dottedDate, slovakCompany(),
         pbs, "Invalid due date format: 15.01.2025. Expected YYYY-MM-DD"},
        {"PAY by square without a due date", payBySquarePayload,
         PaymentInvoice{"INV-1", 10, "EUR", ""}, slovakCompany(), pbs,
         "Invalid due date format: . Expected YYYY-MM-DD"},
        {"PAY by square with a wrong IBAN", payBySquarePayload, invoice(), wrongIban, pbs, badIban},
        {"PAY by square with a wrong BIC", payBySquarePayload, invoice(),
         PaymentCompany{"Firma", "SK3112000000198742637541", "TATR"}, pbs,
         "Invalid BIC. Make sure ISO 9362 format is used."},
        {"PAY by square with a lower-case currency", payBySquarePayload, invoice("eur"),
         slovakCompany(), pbs, badCurrency},
        {"PAY by square without a currency", payBySquarePayload, invoice(""), slovakCompany(), pbs,
         badCurrency},
        {"PAY by square with a total that is not a number", payBySquarePayload,
         PaymentInvoice{"INV-1", nan, "EUR", "2025-01-15"}, slovakCompany(), pbs,
         "The invoice total is not a number"},
        {"QR Platba without IBAN", qrPlatbaPayload, invoice("CZK"), noIban, spd,
         "IBAN is required for QR Platba"},
        {"QR Platba with a wrong IBAN", qrPlatbaPayload, invoice("CZK"), wrongIban, spd, badIban},
        {"QR Platba with a currency symbol", qrPlatbaPayload, invoice("Kč"), czechCompany(), spd,
         badCurrency},
        {"QR Platba with a dotted due date", qrPlatbaPayload, dottedDate, czechCompany(), spd,
         "Invalid due date format: 15.01.2025. Expected YYYY-MM-DD"},
        {"EPC without IBAN", epcQrPayload, invoice(), noIban, epc,
         "IBAN is required for EPC QR code"},
        {"EPC without SWIFT", epcQrPayload, invoice(),
         PaymentCompany{"Firma", "SK3112000000198742637541", ""}, epc,
         "SWIFT/BIC is required for EPC QR code"},
        {"EPC with a wrong IBAN", epcQrPayload, invoice(), wrongIban, epc, badIban},
        // Used to write "EUR" before a koruna amount: the payer would send that many euro.
        {"EPC for an invoice in koruna", epcQrPayload, invoice("CZK"), slovakCompany(),
         "EPC QR code is only for invoices in EUR; this invoice is in CZK", ""},
        // Regression: a settled invoice's PAY by square asked for a negative amount or 0, and
        // QR Platba and EPC QR left the amount out for the payer to fill in.
        {"PAY by square with nothing to pay", payBySquarePayload,
         PaymentInvoice{"INV-1", 0, "EUR", "2025-01-15"}, slovakCompany(), pbs, nothing},
        {"PAY by square for a credit invoice", payBySquarePayload,
         PaymentInvoice{"INV-1", -50.5, "EUR", "2025-01-15"}, slovakCompany(), pbs, nothing},
        {"QR Platba with nothing to pay", qrPlatbaPayload, PaymentInvoice{"X", 0, "CZK", ""},
         czechCompany(), spd, nothing},
        {"QR Platba for a credit invoice", qrPlatbaPayload, PaymentInvoice{"X", -5, "CZK", ""},
         czechCompany(), spd, nothing},
        {"EPC with nothing to pay", epcQrPayload, PaymentInvoice{"A", 0, "EUR", ""},
         slovakCompany(), epc, nothing},
        {"EPC for a credit invoice", epcQrPayload, PaymentInvoice{"A", -0.01, "EUR", ""},
         slovakCompany(), epc, nothing},
        {"EPC of less than half a cent", epcQrPayload, PaymentInvoice{"A", 0.004, "EUR", ""},
         slovakCompany(), epc, nothing},
        // Nothing would make a code: the user is told that, not to add an IBAN.
        {"nothing to pay, for a company without IBAN", qrPlatbaPayload,
         PaymentInvoice{"X", 0, "CZK", ""}, noIban, spd, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<std::string> r = c.builder(c.invoice, c.company);
        // r.value() is printed only when r is unexpectedly ok.
        ASSERT_FALSE(r.ok()) << r.value();
        EXPECT_EQ(r.error().message, c.wantMessage);
        EXPECT_EQ(r.error().cause, c.wantCause);
    }
}

// Records as the page holds them: an InvoiceWithItems and the Company row, the shared defaults
// cut down to what a payment needs.
nlohmann::json invoiceRecord(const std::string& currency) {
    // The figures are consistent: subtotal 1003.66 plus VAT 230.84 is the total 1234.50, and the
    // single item at 1003.66 with a 23 percent rate gives 230.84 of VAT.
    const nlohmann::json none = quillora::testing::absent();
    return quillora::testing::invoiceJson(
        {{"invoice_number", "INV-25-007"},
         {"issue_date", "2025-01-01"},
         {"due_date", "2025-01-15"},
         {"delivery_date", nullptr},
         {"currency", currency},
         {"subtotal", 1003.66},
         {"vat_amount", 230.84},
         {"total", 1234.5},
         {"notes", nullptr},
         {"payment_date", none},
         {"items", nlohmann::json::array({{{"description", "Work"},
                                           {"quantity", 1},
                                           {"unit_price", 1003.66},
                                           {"vat_rate", 23}}})},
         {"client", quillora::testing::withoutPartyDetails(
                        {{"name", "Client s.r.o."}, {"email", none}, {"phone", none}})}});
}

// qr_code_type is null, so each test passes the kind to the builders itself.
nlohmann::json companyRecord(const std::string& iban, const std::string& swift) {
    const nlohmann::json none = quillora::testing::absent();
    return quillora::testing::companyJson(
        quillora::testing::withoutPartyDetails({{"name", "Šťastný Ødegård s.r.o."},
                                                {"iban", iban},
                                                {"swift", swift},
                                                {"qr_code_type", nullptr},
                                                {"bank_account", none}}));
}

// Every framed picture must scan, on paper, to exactly the payload.
TEST(PaymentQr, RecordPicturesScanToTheirPayloads) {
    // Each case runs the full path. The records are parsed and a framed PNG is made with the
    // expected size per frame (276 by 300 for PAY by square, 528 square for the others). Its scan
    // must match the payload built directly, and so must the PDF drawing scanned on paper. A
    // second run must give the same bytes.
    struct Case {
        std::string name;
        std::string kind;
        std::string frame;
        nlohmann::json invoice, company;
        int wantWidth, wantHeight;
    };
    const Case cases[] = {
        {"PAY by square", "pay-by-square", "paybysquareframe.png", invoiceRecord("EUR"),
         companyRecord("SK31 1200 0000 1987 4263 7541", "TATRSKBX"), 276, 300},
        {"QR Platba", "qr-platba", "qrplatba.png", invoiceRecord("CZK"),
         companyRecord("CZ65 0800 0000 1920 0014 5399", "GIBACZPX"), 528, 528},
        {"EPC QR", "epc069-12", "qrpayment.png", invoiceRecord("EUR"),
         companyRecord("SK31 1200 0000 1987 4263 7541", "TATRSKBX"), 528, 528},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InvoiceRecord invoice = parseInvoiceRecord(c.invoice);
        const CompanyRecord company = parseCompanyRecord(c.company);
        const Result<Png> framed =
            paymentQrPng(invoice, company, c.kind, testing::framePicture(c.frame));
        ASSERT_TRUE(framed.ok()) << framed.error().cause;
        const Bytes& png = framed.value();
        // The ASSERT on the decoded surface stops the case before the size reads when decoding
        // fails.
        const testing::Surface picture = testing::decodePng(png);
        ASSERT_TRUE(picture);
        EXPECT_EQ(cairo_image_surface_get_width(picture.get()), c.wantWidth);
        EXPECT_EQ(cairo_image_surface_get_height(picture.get()), c.wantHeight);

        // The payload is rebuilt from the same records through the record-to-payment conversions,
        // so the scan is compared with what the builder itself produces.
        const PaymentInvoice inv = paymentInvoiceFromRecord(invoice).value();
        const PaymentCompany co = paymentCompanyFromRecord(company).value();
        const Result<std::string> payload = c.kind == "pay-by-square" ? payBySquarePayload(inv, co)
                                            : c.kind == "qr-platba"   ? qrPlatbaPayload(inv, co)
                                                                      : epcQrPayload(inv, co);
        // The scan must give exactly the payload text, not just some readable code.
        EXPECT_EQ(testing::zbarimg(testing::flattenOnWhite(png)), payload.value());
        // So must the drawing the PDF takes.
        const Result<pdf::Drawing> drawing = paymentQrDrawing(
            invoice, company, c.kind, decodeFramePicture(testing::framePicture(c.frame)).value());
        ASSERT_TRUE(drawing.ok()) << drawing.error().cause;
        EXPECT_EQ(testing::zbarimg(testing::drawingOnPaper(drawing.value(), 16)), payload.value());
        // The same records give the same bytes.
        EXPECT_EQ(paymentQrPng(invoice, company, c.kind, testing::framePicture(c.frame)).value(),
                  png);
    }
}

// An invoice imported from a document asks for what the document left to pay while the invoice
// is still the one the document describes; an invoice with nothing to pay gets no code. The
// metadata is what the import stores for the standard's sample (advances paid it all) and for
// advance-deducted.isdoc. Regression: the sample, stored as "paid" with a total of 396.58, printed
// a PAY by square and a QR Platba asking for 396.58, which a customer scanning it paid twice.
TEST(PaymentQr, RecordsAskForWhatIsLeftToPay) {
    // The sample's figures sum to its payable_amount: 396.58 − 368.97 − 25.10 − 2.51 = 0, so
    // nothing is left to pay and no code is made.
    const nlohmann::json sampleSettlement = {{"tax_inclusive_amount", 396.58},
                                             {"already_claimed_tax_inclusive_amount", 368.97},
                                             {"paid_deposits_amount", -25.10},
                                             {"payable_rounding_amount", -2.51},
                                             {"payable_amount", 0}};
    // Here 3872 − 1210 = 2662, the payable_amount and the amount each code must ask for.
    const nlohmann::json advanceSettlement = {{"tax_inclusive_amount", 3872},
                                              {"already_claimed_tax_inclusive_amount", 1210},
                                              {"paid_deposits_amount", 0},
                                              {"payable_rounding_amount", 0},
                                              {"payable_amount", 2662}};
    // The settlement is stored as JSON text in isdoc_meta and the status is "paid". The advance
    // case still asks for 2662, so a paid status alone does not stop a code.
    const auto imported = [](double total, const nlohmann::json& settlement) {
        nlohmann::json invoice = invoiceRecord("EUR");
        invoice["total"] = total;
        invoice["status"] = "paid";
        invoice["isdoc_meta"] = nlohmann::json{{"settlement", settlement}}.dump();
        return invoice;
    };
    const auto typed = [](double total) {
        nlohmann::json invoice = invoiceRecord("EUR");
        invoice["total"] = total;
        return invoice;
    };
    struct Case {
        std::string name;
        nlohmann::json invoice;
        std::string printed; // the amount each code asks for; "" for no code
    };
    // The 3993 case keeps the advance settlement, but its total no longer equals that settlement's
    // tax_inclusive_amount of 3872. The expected 3993.00 shows the settlement is then set aside.
    const Case cases[] = {
        {"the standard's sample: advances paid it all", imported(396.58, sampleSettlement), ""},
        {"an advance deducted", imported(3872, advanceSettlement), "2662.00"},
        {"an imported invoice whose lines were changed asks for its total",
         imported(3993, advanceSettlement), "3993.00"},
        {"a credit invoice", typed(-1234.5), ""},
        {"a typed invoice of no amount", typed(0), ""},
        {"a typed invoice asks for its total", typed(1234.5), "1234.50"},
    };
    // Each kind carries the currency, IBAN and BIC it accepts and its builder's failure text, so
    // every case runs once per kind.
    struct Kind {
        std::string kind, frame, currency, iban, swift;
        Result<std::string> (*payload)(const PaymentInvoice&, const PaymentCompany&);
        std::string_view failure;
    };
    const Kind kinds[] = {
        {"pay-by-square", "paybysquareframe.png", "EUR", "SK3112000000198742637541", "TATRSKBX",
         payBySquarePayload, kPayBySquareFailed},
        {"qr-platba", "qrplatba.png", "CZK", "CZ6508000000192000145399", "GIBACZPX",
         qrPlatbaPayload, kQrPlatbaFailed},
        {"epc069-12", "qrpayment.png", "EUR", "SK3112000000198742637541", "TATRSKBX", epcQrPayload,
         kEpcQrFailed},
    };
    std::vector<std::string> payBySquare;
    std::vector<std::string> payBySquarePrinted;
    for (const Case& c : cases) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(c.name + ", " + k.kind);
            nlohmann::json invoiceJson = c.invoice;
            // The currency is replaced per kind, so the same case reaches QR Platba in CZK and the
            // other two kinds in EUR.
            invoiceJson["currency"] = k.currency;
            const InvoiceRecord invoice = parseInvoiceRecord(invoiceJson);
            const CompanyRecord company = parseCompanyRecord(companyRecord(k.iban, k.swift));
            const FramePicture frame = decodeFramePicture(testing::framePicture(k.frame)).value();
            const Result<pdf::Drawing> drawing = paymentQrDrawing(invoice, company, k.kind, frame);
            // With nothing to pay, both the PNG and the drawing fail, with the kind's failure text
            // as message and kNothingToPay as cause.
            if (c.printed.empty()) {
                const Result<Png> png = paymentQrPng(invoice, company, k.kind, frame);
                ASSERT_FALSE(png.ok());
                ASSERT_FALSE(drawing.ok());
                for (const Error* e : {&png.error(), &drawing.error()}) {
                    EXPECT_EQ(e->message, k.failure);
                    EXPECT_EQ(e->cause, kNothingToPay);
                }
                continue;
            }
            const Result<std::string> payload =
                k.payload(paymentInvoiceFromRecord(invoice).value(),
                          paymentCompanyFromRecord(company).value());
            ASSERT_TRUE(payload.ok()) << payload.error().cause;
            ASSERT_TRUE(drawing.ok()) << drawing.error().cause;
            // The PDF's drawing is the code of the same payload.
            EXPECT_EQ(testing::zbarimg(testing::drawingOnPaper(drawing.value(), 16)),
                      payload.value());
            // PAY by square amounts are checked after the loop in one decode. The other two kinds
            // are searched as text: the AM element for QR Platba and the amount line for EPC.
            if (k.kind == "pay-by-square") {
                payBySquare.push_back(payload.value());
                payBySquarePrinted.push_back(c.printed);
            } else if (k.kind == "qr-platba") {
                EXPECT_NE(payload.value().find("*AM:" + c.printed + "*"), std::string::npos)
                    << payload.value();
            } else {
                EXPECT_NE(payload.value().find("\nEUR" + c.printed + "\n"), std::string::npos)
                    << payload.value();
            }
        }
    }
    const std::vector<nlohmann::json> read = testing::readPayBySquare(payBySquare);
    ASSERT_EQ(read.size(), payBySquare.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(payBySquarePrinted[i]);
        EXPECT_EQ(quillora::testing::readNumber(read[i]["fields"][3].get<std::string>()),
                  quillora::testing::readNumber(payBySquarePrinted[i]));
    }
}

// Record problems come back with the kind's failure text as message and a specific cause; an
// unknown kind instead puts the problem in the message with an empty cause. Each case goes through
// both paymentQrPng and paymentQrDrawing and must fail alike.
TEST(PaymentQr, RecordFailuresCarryTheBuilderText) {
    struct Case {
        std::string name;
        nlohmann::json invoice, company;
        std::string kind;
        Bytes frame;
        std::string wantMessage, wantCause;
    };
    const Bytes frame = testing::framePicture("qrplatba.png");
    nlohmann::json numberAsInvoiceNumber = invoiceRecord("CZK");
    // A number where the invoice number text belongs is refused, not converted.
    numberAsInvoiceNumber["invoice_number"] = 7;
    nlohmann::json noTotal = invoiceRecord("CZK");
    noTotal.erase("total");
    nlohmann::json textTotal = invoiceRecord("CZK");
    // A total given as text gets the same cause as a missing one; it is not parsed.
    textTotal["total"] = "1234.50";
    const nlohmann::json czech = companyRecord("CZ6508000000192000145399", "");
    nlohmann::json nullIban = czech;
    // A null IBAN gives the same cause as an empty one.
    nullIban["iban"] = nullptr;
    const Case cases[] = {
        {"unknown kind", invoiceRecord("CZK"), czech, "girocode", frame,
         "Unknown QR code type: girocode", ""},
        {"invoice number of another type", numberAsInvoiceNumber, czech, "qr-platba", frame,
         "Failed to generate QR Platba", "`invoice_number` is not a text"},
        {"total missing", noTotal, czech, "qr-platba", frame, "Failed to generate QR Platba",
         "The invoice total is missing or not a number"},
        {"total as text", textTotal, czech, "qr-platba", frame, "Failed to generate QR Platba",
         "The invoice total is missing or not a number"},
        {"invoice not an object", nlohmann::json::array(), czech, "qr-platba", frame,
         "Failed to generate QR Platba", "The invoice is not an object"},
        {"null IBAN is no IBAN", invoiceRecord("CZK"), nullIban, "qr-platba", frame,
         "Failed to generate QR Platba", "IBAN is required for QR Platba"},
        {"frame that is not a PNG", invoiceRecord("CZK"), czech, "qr-platba", Bytes{1, 2, 3},
         "Failed to generate QR Platba", "Failed to load frame image"},
        {"no frame", invoiceRecord("EUR"), companyRecord("SK3112000000198742637541", ""),
         "pay-by-square", Bytes{}, "Failed to generate Pay-by-Square QR code",
         "Failed to load frame image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Png> r = paymentQrPng(parseInvoiceRecord(c.invoice),
                                           parseCompanyRecord(c.company), c.kind, c.frame);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.wantMessage);
        EXPECT_EQ(r.error().cause, c.wantCause);
        // The drawing fails alike, an unreadable frame being an empty one.
        const Result<FramePicture> decoded = decodeFramePicture(c.frame);
        const Result<pdf::Drawing> d =
            paymentQrDrawing(parseInvoiceRecord(c.invoice), parseCompanyRecord(c.company), c.kind,
                             decoded ? decoded.value() : FramePicture{});
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.error().message, c.wantMessage);
        EXPECT_EQ(d.error().cause, c.wantCause);
    }
}

} // namespace
} // namespace quillora::qr
