// The text-format commands (ISDOC and Markdown) of the documents plugin as the bridge runs them:
// their argument forms, the size limit checked before any work, and the answers' JSON forms; the
// PDF reader's process, its limits and the files they are for.
#include "plugins/documents/documents.h"
#include "quillora/isdoc/isdoc.h"
#include "quillora/testing/made_pdfs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace quillora;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using quillora::testing::BombEncoding;
namespace made = quillora::testing;

// Every command and direct read below uses the reader at QUILLORA_PDF_READER with its default
// limits, except the last test, which builds its own readers.
const plugins::PdfReader kReader{QUILLORA_PDF_READER};

// Builds a fresh DocumentsPlugin around kReader on each call, so no state carries from one command
// to the next. The reply is read as soon as runCommand returns, so the command must answer before
// returning.
shell::Reply run(const std::string& name, json args, std::vector<std::uint8_t> body = {},
                 bool raw = false) {
    plugins::DocumentsPlugin plugin(kReader);
    const auto table = plugin.commands();
    const shell::Command* command = shell::findCommand(table, name);
    EXPECT_NE(command, nullptr) << name;
    shell::Reply reply;
    shell::Invocation inv;
    inv.command = name;
    inv.args = std::move(args);
    inv.body = std::move(body);
    inv.rawBody = raw;
    inv.responder = shell::Responder([&](shell::Reply r) { reply = std::move(r); });
    shell::runCommand(*command, inv);
    return reply;
}

const std::string kDocument =
    "<Invoice xmlns='http://isdoc.cz/namespace/2013'><ID>A-1</ID><DocumentType>1</DocumentType>"
    "<AccountingCustomerParty><Party><PartyName><Name>Firma</Name></PartyName></Party>"
    "</AccountingCustomerParty><TaxTotal/></Invoice>";

TEST(TextFormatCommands, ReadIsdocAnswersTheInvoiceAndTheMetadataText) {
    const auto reply = run("read_isdoc", {{"xml", kDocument}});
    ASSERT_EQ(reply.kind, shell::Reply::Kind::Json) << reply.text;
    const json answer = json::parse(reply.text);
    EXPECT_EQ(answer["invoice"]["invoice_number"], "A-1");
    EXPECT_EQ(answer["invoice"]["client"]["name"], "Firma");
    // Stored as it stands: the members in their order, no indentation.
    EXPECT_EQ(answer["metadata"],
              R"({"document":{"document_type":"1"},"payment":{},"references":{"additional":[]},)"
              R"("delivery":{},"tax":{"subtotals":[]},"settlement":{}})");
}

TEST(TextFormatCommands, RefusalsAndLimits) {
    const std::string tooLarge = "The selected file is larger than 50 MiB.";
    struct Case {
        std::string name, command;
        json args;
        std::vector<std::uint8_t> body;
        bool raw;
        std::string message;
    };
    // The last case is refused before any XML is written: an invoice with a number but no currency
    // gets a message saying so.
    const Case cases[] = {
        {"XML over the limit",
         "read_isdoc",
         {{"xml", std::string(50u * 1024 * 1024 + 1, ' ')}},
         {},
         false,
         tooLarge},
        {"PDF over the limit", "extract_isdoc_from_pdf", json::object(),
         std::vector<std::uint8_t>(50u * 1024 * 1024 + 1, ' '), true, tooLarge},
        {"PDF as JSON",
         "extract_isdoc_from_pdf",
         {{"pdf", "%PDF-1.7"}},
         {},
         false,
         "extract_isdoc_from_pdf takes the PDF's bytes as the body"},
        {"PDF without ISDOC",
         "extract_isdoc_from_pdf",
         json::object(),
         {'%', 'P', 'D', 'F'},
         true,
         "No embedded ISDOC found in the selected PDF."},
        {"not ISDOC",
         "read_isdoc",
         {{"xml", "<Order/>"}},
         {},
         false,
         "Not an ISDOC Invoice document"},
        {"Markdown of a bad currency",
         "generate_markdown",
         {{"invoice",
           {{"currency", "x"}, {"issue_date", "2025-01-01"}, {"due_date", "2025-01-01"}}},
          {"company", json::object()}},
         {},
         false,
         "Invalid currency code: x"},
        {"ISDOC of an invoice without a currency",
         "generate_isdoc",
         {{"invoice", {{"invoice_number", "A-1"}}}, {"company", json::object()}},
         {},
         false,
         "The invoice has no currency, so it cannot be exported as ISDOC."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = run(c.command, c.args, c.body, c.raw);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(reply.text, c.message);
    }
}

// A character reference to a surrogate reads as bytes that are no UTF-8; the answer must still be
// JSON, with U+FFFD in their place.
TEST(TextFormatCommands, AnswersStayJsonWhateverTheDocumentHeld) {
    std::string document = kDocument;
    document.replace(document.find("A-1"), 3, "A&#xD800;1");
    const auto reply = run("read_isdoc", {{"xml", document}});
    ASSERT_EQ(reply.kind, shell::Reply::Kind::Json) << reply.text;
    const std::string number = json::parse(reply.text)["invoice"]["invoice_number"];
    EXPECT_TRUE(number.starts_with("A\xEF\xBF\xBD")) << number;
    EXPECT_TRUE(number.ends_with("1"));

    // The currency is given because generate_isdoc refuses an invoice without one, which would
    // hide what this step checks.
    const auto written =
        run("generate_isdoc", {{"invoice", {{"invoice_number", "B-\xFF"}, {"currency", "EUR"}}},
                               {"company", json::object()}});
    ASSERT_EQ(written.kind, shell::Reply::Kind::Json) << written.text;
    EXPECT_NE(json::parse(written.text).get<std::string>().find("<ID>B-\xEF\xBF\xBD</ID>"),
              std::string::npos);
}

} // namespace

namespace {

// Built once from a one-item EUR invoice through generateIsdocXml; the PDF test compares what the
// reader extracts with this text byte for byte.
const std::string kInvoiceXml =
    isdoc::generateIsdocXml(
        parseInvoiceRecord(
            {{"invoice_number", "FV-2025-017"},
             {"issue_date", "2025-03-07"},
             {"due_date", "2025-03-21"},
             {"currency", "EUR"},
             {"client", {{"name", "Odberatel s.r.o."}}},
             {"items",
              json::array({{{"description", "Work"}, {"quantity", 2}, {"unit_price", 50}}})}}),
        parseCompanyRecord({{"name", "Dodavatel s.r.o."}, {"ico", "12345678"}}))
        .value();

// Real invoices in the two forms they come in, the small and the largest an invoice may be: the
// reader's limits leave room for all of them.
TEST(TextFormatPdf, InvoicePdfsImportThroughTheReader) {
    using made::IsdocForm;
    // Padding stops 64 KiB under the input limit, so the PDF with its own framing can still fit;
    // the check in the loop confirms it.
    const std::size_t largest = isdoc::kMaxInputBytes - 64 * 1024;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> pdf;
    };
    // Plain and object-stream embeddings, each small and padded near the limit, so the reader's
    // limits must allow a compressed stream and a file of that size alike.
    const Case cases[] = {
        {"plain", made::isdocPdf(kInvoiceXml, IsdocForm::Plain)},
        {"in an object stream", made::isdocPdf(kInvoiceXml, IsdocForm::Compressed)},
        {"plain, 50 MiB", made::isdocPdf(kInvoiceXml, IsdocForm::Plain, largest)},
        {"in an object stream, 50 MiB",
         made::isdocPdf(kInvoiceXml, IsdocForm::Compressed, largest)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file over the limit would be refused for its size before reaching the reader, and the
        // case would test nothing.
        ASSERT_LE(c.pdf.size(), isdoc::kMaxInputBytes);
        const auto found = run("extract_isdoc_from_pdf", json::object(), c.pdf, true);
        ASSERT_EQ(found.kind, shell::Reply::Kind::Json) << found.text;
        // The answer is the XML as a JSON string; it must equal the embedded document exactly and
        // then read as an invoice.
        const std::string xml = json::parse(found.text);
        EXPECT_EQ(xml, kInvoiceXml);
        const auto read = run("read_isdoc", {{"xml", xml}});
        ASSERT_EQ(read.kind, shell::Reply::Kind::Json) << read.text;
        EXPECT_EQ(json::parse(read.text)["invoice"]["invoice_number"], "FV-2025-017");
    }
}

// Each of these took the host tens of seconds and gigabytes before its refusal (the run-length
// object stream 80 s and 4 GB): now the refusal comes within seconds, from the engine's own
// bounds or, for what those cannot see, from the reader's limits.
TEST(TextFormatPdf, FilesBeyondAnInvoicesMemoryOrTimeAreRefusedQuickly) {
    // 2 GiB is 2,147,483,648 bytes once inflated, while each file stays under the input limit, so
    // only the reader's bounds can refuse it.
    constexpr std::uint64_t k2GiB = std::uint64_t{2} << 30;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> pdf;
        std::string cause;
    };
    // The first four expect causes naming streams or the object count. The run-length case expects
    // only the prefix shared by the memory and time causes, so either reader limit may end it.
    const Case cases[] = {
        {"cross-reference stream of 2 GiB", made::crossReferenceStreamBomb(k2GiB),
         "cross-reference and object streams inflate to more than an invoice may"},
        {"cross-reference stream of 2 GiB, Flate twice",
         made::crossReferenceStreamBomb(k2GiB, BombEncoding::FlateTwice),
         "cross-reference and object streams inflate to more than an invoice may"},
        {"object stream of 2 GiB", made::objectStreamBomb(k2GiB),
         "cross-reference and object streams inflate to more than an invoice may"},
        {"700,000 objects", made::manyObjectsPdf(700'000),
         "the file has more objects than an invoice may"},
        {"run-length object stream of 2000 MiB",
         made::objectStreamBomb(std::uint64_t{2000} << 20, BombEncoding::RunLength),
         "the file needs more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.pdf.size(), isdoc::kMaxInputBytes);
        const auto start = Clock::now();
        // Called directly, not through the command, because only the error's cause tells which
        // bound refused the file; the command's reply carries just the message.
        const auto found = plugins::readIsdocFromPdf(kReader, c.pdf);
        EXPECT_LT(Clock::now() - start, 20s);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message, isdoc::kNoEmbeddedIsdoc);
        EXPECT_NE(found.error().cause.find(c.cause), std::string::npos) << found.error().cause;
    }
    const auto start = Clock::now();
    // Through the command, the same 2 GiB file must also be refused within 20 s, as an Error whose
    // text is only kNoEmbeddedIsdoc.
    const auto refused =
        run("extract_isdoc_from_pdf", json::object(), made::crossReferenceStreamBomb(k2GiB), true);
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_EQ(refused.kind, shell::Reply::Kind::Error);
    EXPECT_EQ(refused.text, isdoc::kNoEmbeddedIsdoc);
}

// A reader that misbehaves on purpose: whatever it does, the answer is a refusal with a cause,
// in bounded time, and the host lives on.
TEST(TextFormatPdf, TheReaderRunsUnderLimits) {
    // Shorter than the real limits; where memory or processor time is what a case is about, the
    // wall clock is far longer, so that a busy machine cannot end that case by the clock first.
    const plugins::PdfReader misbehaving{QUILLORA_MISBEHAVING_READER, 640u << 20, 1, 3s};
    // The hog takes 16 MiB chunks up to 2 GiB. If the memory limit were not applied, it would end
    // with status 0 and print "no limit", and the case would fail.
    const plugins::PdfReader hogging{QUILLORA_MISBEHAVING_READER, 640u << 20, 60, 120s};
    // Spinning keeps the 1 s processor limit but a 120 s wall clock, so only the processor limit
    // can end it.
    const plugins::PdfReader spinning{QUILLORA_MISBEHAVING_READER, 640u << 20, 1, 120s};
    // The mode word padded with blanks to size bytes, or the word alone when size is 0. For
    // example, input("quit", 8u << 20) is 8,388,608 bytes: "quit", then 8,388,604 blanks.
    const auto input = [](std::string_view word, std::size_t size = 0) {
        std::vector<std::uint8_t> bytes(word.begin(), word.end());
        bytes.resize(std::max(size, bytes.size()), ' ');
        return bytes;
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> pdf;
        std::string cause;
    };
    // In both 8 MiB cases most of the input stays unread: one reader ends at once, the other stops
    // reading and waits. Ending early reads as a plain not-found, so its cause is empty.
    const Case cases[] = {
        {"memory", input("hog"), "the file needs more memory than an invoice may (over 640 MiB)"},
        {"processor time", input("spin"),
         "the file needs more time than an invoice may (over 1 s of processor time)"},
        {"wall clock", input("sleep"),
         "the file needs more time than an invoice may (no answer within 3 s)"},
        {"ends without reading 8 MiB", input("quit", 8u << 20), ""},
        {"stuck with 8 MiB unread", input("sleep", 8u << 20),
         "the file needs more time than an invoice may (no answer within 3 s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        // Limits are picked by case name, so renaming the memory or processor case moves it onto
        // the 3 s reader.
        const plugins::PdfReader& reader = c.name == "memory"           ? hogging
                                           : c.name == "processor time" ? spinning
                                                                        : misbehaving;
        const auto found = plugins::readIsdocFromPdf(reader, c.pdf);
        // 120 s is the longest wall clock among the readers, the one the hogging and spinning
        // cases run under.
        EXPECT_LT(Clock::now() - start, 120s);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message, isdoc::kNoEmbeddedIsdoc);
        EXPECT_EQ(found.error().cause, c.cause);
    }

    // This reader's path does not exist. This failure shows in the message, which starts with
    // kReaderUnavailable and names the path, not in the cause.
    const auto missing = plugins::readIsdocFromPdf(
        {std::string(QUILLORA_MISBEHAVING_READER) + "-missing"}, input("quit"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with(plugins::kReaderUnavailable))
        << missing.error().message;
    EXPECT_NE(missing.error().message.find("-missing"), std::string::npos);
}

} // namespace
