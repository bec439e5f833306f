#pragma once

#include "quillora/common/records.h"
#include "quillora/common/result.h"
#include "quillora/qr/picture.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillora::qr {

// The invoice fields a payment QR code carries. Texts are UTF-8, an empty text is absent.
struct PaymentInvoice {
    std::string invoiceNumber;
    double amount = 0; // what the code asks to be paid (paymentInvoiceFromRecord: amountToPay)
    std::string currency;
    std::string dueDate; // "YYYY-MM-DD" as stored
};

// The issuing company's fields a payment QR code carries.
struct PaymentCompany {
    std::string name;
    std::string iban;
    std::string swift;
};

// The QR kinds, as stored in the company's `qr_code_type`.
inline constexpr std::string_view kPayBySquare = "pay-by-square";
inline constexpr std::string_view kQrPlatba = "qr-platba";
inline constexpr std::string_view kEpcQr = "epc069-12";

// The builders' failure texts, shown to the user; Error::cause says what went wrong.
inline constexpr std::string_view kPayBySquareFailed = "Failed to generate Pay-by-Square QR code";
inline constexpr std::string_view kQrPlatbaFailed = "Failed to generate QR Platba";
inline constexpr std::string_view kEpcQrFailed = "Failed to generate EPC QR code";
// The cause of every kind's failure for an amount that rounds to 0 or below: a settled invoice,
// a credit invoice. The page tells the user so rather than reporting a fault.
inline constexpr std::string_view kNothingToPay =
    "The invoice has nothing left to pay: an amount of 0 or below is not a payable amount";

// The digits of the invoice number in their order, at most the first ten.
std::string variableSymbol(std::string_view invoiceNumber);

// The QR texts, each asking for the amount as the invoice prints it (rounded to its currency's
// decimals; EPC QR's to the euro cent). Each fails with its builder's failure text and the cause:
// first kNothingToPay for an amount that rounds to 0 or below, whatever else the records hold;
// then, beyond the company's IBAN, every kind needs a valid IBAN, and PAY by square and QR Platba
// an invoice currency of the ISO 4217 form and a due date of the form YYYY-MM-DD (QR Platba: when
// there is one). EPC QR needs a SWIFT code and an invoice in EUR: its amount is always in euro.
// An amount that is no finite number fails too.
Result<std::string> payBySquarePayload(const PaymentInvoice& invoice,
                                       const PaymentCompany& company);
Result<std::string> qrPlatbaPayload(const PaymentInvoice& invoice, const PaymentCompany& company);
Result<std::string> epcQrPayload(const PaymentInvoice& invoice, const PaymentCompany& company);

// The framed QR pictures as PNG: the payload drawn as a QR symbol (PAY by square 194 px without
// quiet zone, the others 200 px with one module) and composed into the given frame picture
// (PAY by square 20 px wider than its frame, the QR unscaled at (30, 30); the others with the
// proportional placement). Failures carry the builder's failure text.
Result<Png> generatePayBySquareQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                                  std::span<const std::uint8_t> framePng);
Result<Png> generateQrPlatba(const PaymentInvoice& invoice, const PaymentCompany& company,
                             std::span<const std::uint8_t> framePng);
Result<Png> generateEpcQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                          std::span<const std::uint8_t> framePng);

// The same with the frame picture already decoded (decodeFramePicture); an empty frame fails as
// an unreadable frame PNG does.
Result<Png> generatePayBySquareQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                                  const FramePicture& frame);
Result<Png> generateQrPlatba(const PaymentInvoice& invoice, const PaymentCompany& company,
                             const FramePicture& frame);
Result<Png> generateEpcQr(const PaymentInvoice& invoice, const PaymentCompany& company,
                          const FramePicture& frame);

// The company's QR kind: its `qr_code_type` when that is a non-empty text, else "qr-platba" for
// `locale` "cz" and "pay-by-square" otherwise.
std::string qrCodeTypeForCompany(const CompanyRecord& company);

// Reads the fields from the records: the invoice's `invoice_number`, `currency` and `due_date`,
// and as the amount rules::amountToPay (the amount due its document states while that still
// holds, else its `total`); the company's `name`, `iban` and `swift`. A missing or null text is
// empty; a value of another type is refused, and so is a total that is not a stored number
// (numeric text included) and a record the page did not send as a JSON object.
Result<PaymentInvoice> paymentInvoiceFromRecord(const InvoiceRecord& invoice);
Result<PaymentCompany> paymentCompanyFromRecord(const CompanyRecord& company);

// The framed payment QR picture of `kind` ("pay-by-square", "qr-platba", "epc069-12") as PNG
// bytes, or the failure whose message is meant for the user ("Unknown QR code type: <kind>", or
// the builder's failure text for records it cannot read and payments it cannot make, with
// kNothingToPay as the cause for an invoice that has nothing left to pay).
// `framePng` is the kind's frame picture (paybysquareframe.png, qrplatba.png, qrpayment.png).
Result<Png> paymentQrPng(const InvoiceRecord& invoice, const CompanyRecord& company,
                         std::string_view kind, std::span<const std::uint8_t> framePng);

// The same with the kind's frame picture decoded once by the caller and reused for every picture
// (an empty frame fails as an unreadable frame PNG does); gives the same bytes.
Result<Png> paymentQrPng(const InvoiceRecord& invoice, const CompanyRecord& company,
                         std::string_view kind, const FramePicture& frame);

// The same picture as a drawing for the PDF layouts (renderFramedQrDrawing), with the same
// failures.
Result<pdf::Drawing> paymentQrDrawing(const InvoiceRecord& invoice, const CompanyRecord& company,
                                      std::string_view kind, const FramePicture& frame);

} // namespace quillora::qr
