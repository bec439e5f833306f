/*
 * Builds payment QR codes for an invoice in three kinds: pay-by-square, the QR Platba short
 * payment descriptor and the EPC credit transfer text. Each payload function checks the invoice
 * and company, then writes its own text, and each generate function hands that text with a width,
 * a quiet zone and a placement to the framed renderer. Errors from rendering are put under the
 * kind's failure text. `paymentQrPng` and `paymentQrDrawing` take raw records, find the kind by
 * name in a table and read the records into `PaymentInvoice` and `PaymentCompany` before any
 * payload is built. The overloads that take frame PNG bytes decode the frame first.
 */
#include "quillora/qr/payment_qr.h"

#include "quillora/qr/account.h"
#include "quillora/qr/pay_by_square.h"
#include "quillora/rules/format.h"
#include "quillora/rules/statement.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace quillora::qr {

namespace {

// Pixel width of the pay-by-square symbol, equal to the 194-pixel side of `kPayBySquarePlacement`,
// so the composition scales it by 194 / 194 = 1.
constexpr int kPayBySquareWidth = 194;
// Symbol width for QR Platba and EPC; it is scaled to whatever size `proportionalQrPlacement`
// gives the frame.
constexpr int kOutlineQrWidth = 200;
// Extra canvas columns to the right of the frame for pay-by-square; the renderers add `max(0,
// offset)` to the frame width.
constexpr int kPayBySquareCanvasOffset = 20;
// A fixed square at (30, 30), whatever the frame size.
constexpr QrPlacement kPayBySquarePlacement{30, 30, 194, 194};

// Builds the error in two parts: the caller's failure text as the message, and the specific reason
// as the cause.
Error fail(std::string_view message, std::string cause) {
    return Error{std::string(message), std::move(cause)};
}

std::string invalidDueDate(std::string_view dueDate) {
    return "Invalid due date format: " + std::string(dueDate) + ". Expected YYYY-MM-DD";
}

// A value of the short payment descriptor: "*" separates the elements and "%" starts an
// escape, so both are written percent-encoded and no value can add an element.
std::string spdValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '%') {
            out += "%25";
        } else if (c == '*') {
            out += "%2A";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A line of the EPC payload: a line break inside a value would shift every later line.
std::string epcLine(std::string_view value) {
    return text::replaceChars(value, "\r\n", ' ');
}

// `isfinite` refuses NaN as well as both infinities.
Status checkTotal(const PaymentInvoice& invoice, std::string_view failureText) {
    if (!std::isfinite(invoice.amount)) {
        return fail(failureText, "The invoice total is not a number");
    }
    return {};
}

// The amount a payment code asks for, as the invoice prints it, so that an amount with fractions
// of a cent (imported data) is paid as shown, not a cent more or less.
double payableAmount(const PaymentInvoice& invoice, std::string_view currency) {
    return rules::roundMoney(invoice.amount, currency);
}

// No code for an invoice that asks for nothing: a payer would otherwise pay a settled invoice
// again, or be asked for a negative amount.
Status checkSomethingToPay(const PaymentInvoice& invoice, std::string_view currency,
                           std::string_view failureText) {
    // The test uses the rounded amount, the same one the payload carries. An amount that rounds to
    // zero is therefore refused as well.
    if (payableAmount(invoice, currency) <= 0) {
        return fail(failureText, std::string(kNothingToPay));
    }
    return {};
}

// The builder's failure text over the reason underneath: the failed step's cause, or its message
// when that is the whole reason.
template <typename T> Error withMessage(const Result<T>& r, std::string_view message) {
    // For example, if the step failed with message "X" and an empty cause, the new error becomes
    // `message` with cause "X".
    const Error& step = r.error();
    return fail(message, step.cause.empty() ? step.message : step.cause);
}

// Payload errors are returned unchanged, since the payload functions already put them under the
// failure text. Only rendering errors are rewrapped.
Result<Png> framed(const Result<std::string>& payload, int width, int quietZone,
                   const FramePicture& frame, const QrFrameOptions& options,
                   std::string_view failureText) {
    if (!payload) {
        return payload.error();
    }
    Result<Png> composed = renderFramedQrPng(payload.value(), width, quietZone, frame, options);
    if (!composed) {
        return withMessage(composed, failureText);
    }
    return composed;
}

// The frame picture of a PNG; empty (failing later, as the composition does) when unreadable.
FramePicture frameOf(std::span<const std::uint8_t> framePng) {
    Result<FramePicture> frame = decodeFramePicture(framePng);
    return frame ? std::move(frame).value() : FramePicture{};
}

// A text field: an empty field is an empty text, a field of another type is refused.
Result<std::string> textOf(const Field& field, std::string_view key) {
    // An absent or null field passes, and `text()` yields the empty text. The message is left
    // empty because `paymentInputs` later puts this cause under the kind's failure text.
    if (field.kind() != Field::Kind::Text && !field.isNullOrAbsent()) {
        return fail("", "`" + std::string(key) + "` is not a text");
    }
    return field.text();
}

} // namespace

// Keeps the first ten ASCII digits in order and drops every other character. For example,
// "FA-12/345" gives "12345" and "A1234567890123" gives "1234567890". The result is empty when
// there is no digit.
std::string variableSymbol(std::string_view invoiceNumber) {
    std::string digits;
    for (char c : invoiceNumber) {
        if (c >= '0' && c <= '9' && digits.size() < 10) {
            digits.push_back(c);
        }
    }
    return digits;
}

Result<std::string> payBySquarePayload(const PaymentInvoice& invoice,
                                       const PaymentCompany& company) {
    constexpr std::string_view kFailed = kPayBySquareFailed;
    if (const auto due = checkSomethingToPay(invoice, invoice.currency, kFailed); !due) {
        return due.error();
    }
    if (company.iban.empty()) {
        return fail(kFailed, "IBAN is required for Pay-by-Square QR code");
    }
    // Here the due date is required; `qrPlatbaPayload` accepts an empty one.
    if (!isIsoDateText(invoice.dueDate)) {
        return fail(kFailed, invalidDueDate(invoice.dueDate));
    }
    if (const auto total = checkTotal(invoice, kFailed); !total) {
        return total.error();
    }
    PayBySquarePayment payment;
    payment.invoiceId = invoice.invoiceNumber;
    payment.amount = payableAmount(invoice, invoice.currency);
    payment.currencyCode = invoice.currency;
    payment.variableSymbol = variableSymbol(invoice.invoiceNumber);
    payment.constantSymbol = "0008";
    // Spaces are removed so that an IBAN written in groups reaches the encoder as one word.
    payment.iban = text::removeSpaces(company.iban);
    payment.bic = company.swift;
    // The beneficiary name is cut to 70 characters, as counted by `text::take`.
    payment.beneficiaryName = text::take(company.name, 70);

    // A validation failure keeps its reason but is placed under `kFailed`.
    if (const auto valid = validatePayBySquare(payment); !valid) {
        return withMessage(valid, kFailed);
    }
    // The currency is the invoice's own; without one the amount would mean nothing.
    if (payment.currencyCode.empty()) {
        return fail(kFailed, "Invalid currency code. Make sure ISO 4217 format is used.");
    }
    // The payment is serialised first and then encoded, and an encoding failure is rewrapped the
    // same way.
    const Result<std::string> encoded = encodePayBySquare(serializePayBySquare(payment));
    if (!encoded) {
        return withMessage(encoded, kFailed);
    }
    return encoded;
}

Result<std::string> qrPlatbaPayload(const PaymentInvoice& invoice, const PaymentCompany& company) {
    constexpr std::string_view kFailed = kQrPlatbaFailed;
    if (const auto due = checkSomethingToPay(invoice, invoice.currency, kFailed); !due) {
        return due.error();
    }
    if (company.iban.empty()) {
        return fail(kFailed, "IBAN is required for QR Platba");
    }
    // Spaces are removed before validation, so the checked IBAN is exactly the one written into
    // ACC.
    const std::string iban = text::removeSpaces(company.iban);
    if (!isValidIban(iban)) {
        return fail(kFailed, "Invalid IBAN. Make sure ISO 13616 format is used.");
    }
    if (!isCurrencyCode(invoice.currency)) {
        return fail(kFailed, "Invalid currency code. Make sure ISO 4217 format is used.");
    }
    // The due date is optional, but when given it must be ISO text, because DT is built by only
    // dropping its dashes.
    if (!invoice.dueDate.empty() && !isIsoDateText(invoice.dueDate)) {
        return fail(kFailed, invalidDueDate(invoice.dueDate));
    }
    if (const auto total = checkTotal(invoice, kFailed); !total) {
        return total.error();
    }

    // The header "SPD" and version "1.0" always come first, followed by `key:value` elements.
    std::vector<std::string> elements{"SPD", "1.0"};
    // ACC holds the IBAN, followed by "+" and the BIC when a SWIFT code exists.
    std::string account = "ACC:" + spdValue(iban);
    if (!company.swift.empty()) {
        account += "+" + spdValue(company.swift);
    }
    elements.push_back(std::move(account));
    // The amount is written with exactly two decimals.
    elements.push_back("AM:" + rules::toFixed(payableAmount(invoice, invoice.currency), 2));
    elements.push_back("CC:" + spdValue(invoice.currency));
    if (!invoice.dueDate.empty()) {
        std::string date = invoice.dueDate;
        // YYYY-MM-DD becomes YYYYMMDD.
        std::erase(date, '-');
        elements.push_back("DT:" + date);
    }
    const std::string message = "FAKTURA " + invoice.invoiceNumber;
    // The 60-character limit includes the 8-character "FAKTURA " prefix, so only invoice numbers
    // up to 52 characters get a MSG. Longer ones are dropped rather than cut.
    if (text::length(message) <= 60) {
        elements.push_back("MSG:" + spdValue(text::upper(message)));
    }
    // X-VS holds digits only, so it needs no escaping and is left out when the invoice number has
    // no digit.
    if (const std::string vs = variableSymbol(invoice.invoiceNumber); !vs.empty()) {
        elements.push_back("X-VS:" + vs);
    }
    // A name longer than 35 characters is left out, not shortened.
    if (!company.name.empty() && text::length(company.name) <= 35) {
        elements.push_back("RN:" + spdValue(text::upper(company.name)));
    }
    // The elements are joined with "*". Because every free value went through `spdValue` or holds
    // only digits, the joining stars are the only separators in the payload.
    std::string payload;
    for (const std::string& e : elements) {
        if (!payload.empty()) {
            payload.push_back('*');
        }
        payload += e;
    }
    return payload;
}

Result<std::string> epcQrPayload(const PaymentInvoice& invoice, const PaymentCompany& company) {
    constexpr std::string_view kFailed = kEpcQrFailed;
    // Rounding always uses "EUR", because any other currency is refused below.
    if (const auto due = checkSomethingToPay(invoice, "EUR", kFailed); !due) {
        return due.error();
    }
    if (company.iban.empty()) {
        return fail(kFailed, "IBAN is required for EPC QR code");
    }
    if (company.swift.empty()) {
        return fail(kFailed, "SWIFT/BIC is required for EPC QR code");
    }
    // An EPC credit transfer is always in euro; another currency's amount would be paid as
    // that many euro.
    if (invoice.currency != "EUR") {
        const std::string text =
            "EPC QR code is only for invoices in EUR; this invoice is in " +
            (invoice.currency.empty() ? std::string("no currency") : invoice.currency);
        // This error carries the reason as its message on its own, not under `kFailed`.
        return Error{text};
    }
    // The IBAN is uppercased as well as unspaced, so the validated text is the one placed in the
    // payload.
    const std::string iban = text::upper(text::removeSpaces(company.iban));
    if (!isValidIban(iban)) {
        return fail(kFailed, "Invalid IBAN. Make sure ISO 13616 format is used.");
    }
    if (const auto total = checkTotal(invoice, kFailed); !total) {
        return total.error();
    }
    const double amount = payableAmount(invoice, "EUR");
    // Each line has a fixed position, so the two empty strings hold their places and keep the
    // "Invoice …" text on its own line. The BIC is trimmed and uppercased, the name is cut to 70
    // characters and the text to 140.
    const std::vector<std::string> lines{
        "BCD",
        "001",
        "1",
        "SCT",
        epcLine(text::upper(text::trim(company.swift))),
        epcLine(text::take(text::trim(company.name), 70)),
        iban,
        "EUR" + rules::toFixed(amount, 2),
        "",
        "",
        epcLine(text::take("Invoice " + invoice.invoiceNumber, 140)),
        "Quillora invoice",
    };
    std::string payload;
    // Lines are joined with "\n" and there is no trailing line break.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            payload.push_back('\n');
        }
        payload += lines[i];
    }
    return payload;
}

Result<Png> generatePayBySquareQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                                  const FramePicture& frame) {
    // The pay-by-square kind uses no quiet zone, a wider canvas and a placement that ignores the
    // frame size.
    const QrFrameOptions options{kPayBySquareCanvasOffset,
                                 [](int, int) { return kPayBySquarePlacement; }};
    return framed(payBySquarePayload(invoice, company), kPayBySquareWidth, 0, frame, options,
                  kPayBySquareFailed);
}

Result<Png> generateQrPlatba(const PaymentInvoice& invoice, const PaymentCompany& company,
                             const FramePicture& frame) {
    // The other kinds use a one-module quiet zone and a placement proportional to the frame.
    const QrFrameOptions options{0, proportionalQrPlacement};
    return framed(qrPlatbaPayload(invoice, company), kOutlineQrWidth, 1, frame, options,
                  kQrPlatbaFailed);
}

Result<Png> generateEpcQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                          const FramePicture& frame) {
    const QrFrameOptions options{0, proportionalQrPlacement};
    return framed(epcQrPayload(invoice, company), kOutlineQrWidth, 1, frame, options, kEpcQrFailed);
}

// An unreadable frame PNG becomes an empty `FramePicture`, which the composition then refuses with
// "Failed to load frame image".
Result<Png> generatePayBySquareQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                                  std::span<const std::uint8_t> framePng) {
    return generatePayBySquareQr(invoice, company, frameOf(framePng));
}

Result<Png> generateQrPlatba(const PaymentInvoice& invoice, const PaymentCompany& company,
                             std::span<const std::uint8_t> framePng) {
    return generateQrPlatba(invoice, company, frameOf(framePng));
}

Result<Png> generateEpcQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                          std::span<const std::uint8_t> framePng) {
    return generateEpcQr(invoice, company, frameOf(framePng));
}

// An explicit type on the company always wins. Without one, locale "cz" selects QR Platba and any
// other locale selects pay-by-square, so EPC is only used when named.
std::string qrCodeTypeForCompany(const CompanyRecord& company) {
    if (!company.qrCodeType.text().empty()) {
        return company.qrCodeType.text();
    }
    if (company.locale.text() == "cz") {
        return std::string(kQrPlatba);
    }
    return std::string(kPayBySquare);
}

Result<PaymentInvoice> paymentInvoiceFromRecord(const InvoiceRecord& invoice) {
    if (!invoice.object) {
        return fail("", "The invoice is not an object");
    }
    PaymentInvoice out;
    // Each text field is read in turn, and the first field of the wrong type stops the loop with
    // its key in the cause.
    for (auto [key, field, target] :
         {std::tuple{"invoice_number", &invoice.invoiceNumber, &out.invoiceNumber},
          std::tuple{"currency", &invoice.currency, &out.currency},
          std::tuple{"due_date", &invoice.dueDate, &out.dueDate}}) {
        Result<std::string> value = textOf(*field, key);
        if (!value) {
            return value.error();
        }
        *target = std::move(value).value();
    }
    // The total only has to be a number; the amount itself comes from `rules::amountToPay`, not
    // from the total.
    if (!invoice.total.number()) {
        return fail("", "The invoice total is missing or not a number");
    }
    out.amount = rules::amountToPay(invoice);
    return out;
}

Result<PaymentCompany> paymentCompanyFromRecord(const CompanyRecord& company) {
    if (!company.object) {
        return fail("", "The company is not an object");
    }
    PaymentCompany out;
    for (auto [key, field, target] : {std::tuple{"name", &company.name, &out.name},
                                      std::tuple{"iban", &company.iban, &out.iban},
                                      std::tuple{"swift", &company.swift, &out.swift}}) {
        Result<std::string> value = textOf(*field, key);
        if (!value) {
            return value.error();
        }
        *target = std::move(value).value();
    }
    return out;
}

namespace {

// What each payment QR kind is made of: its payload, its framed picture, and
// the text its failures begin with.
struct PaymentKind {
    std::string_view name;
    std::string_view failureText;
    // Builds the payload text that both the PNG and the drawing encode.
    Result<std::string> (*payload)(const PaymentInvoice&, const PaymentCompany&);
    // Builds the framed PNG from an already decoded frame.
    Result<Png> (*picture)(const PaymentInvoice&, const PaymentCompany&, const FramePicture&);
};

// The kinds are looked up by `name`. The table has static storage, so `PaymentInputs::kind` can
// refer into it.
const PaymentKind kPaymentKinds[] = {
    {kPayBySquare, kPayBySquareFailed, payBySquarePayload, generatePayBySquareQr},
    {kQrPlatba, kQrPlatbaFailed, qrPlatbaPayload, generateQrPlatba},
    {kEpcQr, kEpcQrFailed, epcQrPayload, generateEpcQr},
};

struct PaymentInputs {
    const PaymentKind& kind;
    PaymentInvoice invoice;
    PaymentCompany company;
};

// The kind named and the records read for it; a record that cannot be read
// fails with the kind's failure text, an unknown kind with its own message.
Result<PaymentInputs> paymentInputs(const InvoiceRecord& invoice, const CompanyRecord& company,
                                    std::string_view kind) {
    // `find` compares `kind` against each entry's `name` through the member projection.
    const auto* found = std::ranges::find(kPaymentKinds, kind, &PaymentKind::name);
    if (found == std::ranges::end(kPaymentKinds)) {
        return Error{"Unknown QR code type: " + std::string(kind)};
    }
    Result<PaymentInvoice> inv = paymentInvoiceFromRecord(invoice);
    if (!inv) {
        // A record error comes back with an empty message, so its cause is kept and placed under
        // the kind's failure text.
        return withMessage(inv, found->failureText);
    }
    Result<PaymentCompany> co = paymentCompanyFromRecord(company);
    if (!co) {
        return withMessage(co, found->failureText);
    }
    return PaymentInputs{*found, std::move(inv).value(), std::move(co).value()};
}

} // namespace

Result<Png> paymentQrPng(const InvoiceRecord& invoice, const CompanyRecord& company,
                         std::string_view kind, const FramePicture& frame) {
    const Result<PaymentInputs> in = paymentInputs(invoice, company, kind);
    if (!in) {
        return in.error();
    }
    // The rest is delegated to the kind's generate function, which builds and renders the payload.
    return in.value().kind.picture(in.value().invoice, in.value().company, frame);
}

Result<pdf::Drawing> paymentQrDrawing(const InvoiceRecord& invoice, const CompanyRecord& company,
                                      std::string_view kind, const FramePicture& frame) {
    const Result<PaymentInputs> in = paymentInputs(invoice, company, kind);
    if (!in) {
        return in.error();
    }
    const PaymentKind& k = in.value().kind;
    // These sizes repeat those used in the generate functions, so the drawing and the PNG share
    // width, quiet zone and placement. A change in one place needs the same change in the other.
    int width = kOutlineQrWidth;
    int quietZone = 1;
    QrFrameOptions options{0, proportionalQrPlacement};
    if (k.name == kPayBySquare) {
        width = kPayBySquareWidth;
        quietZone = 0;
        options = {kPayBySquareCanvasOffset, [](int, int) { return kPayBySquarePlacement; }};
    }
    const Result<std::string> text = k.payload(in.value().invoice, in.value().company);
    if (!text) {
        // Payload errors already carry the kind's failure text and are returned as they are.
        return text.error();
    }
    Result<pdf::Drawing> drawing =
        renderFramedQrDrawing(text.value(), width, quietZone, frame, options);
    if (!drawing) {
        return withMessage(drawing, k.failureText);
    }
    return drawing;
}

// The frame bytes are decoded with `frameOf`, so an unreadable frame fails later in the
// composition.
Result<Png> paymentQrPng(const InvoiceRecord& invoice, const CompanyRecord& company,
                         std::string_view kind, std::span<const std::uint8_t> framePng) {
    return paymentQrPng(invoice, company, kind, frameOf(framePng));
}

} // namespace quillora::qr
