// The exchange commands of the documents plugin as the bridge runs them: their argument forms,
// the size limit checked before any work, and the answers' JSON forms.
#include "plugins/documents/exchange.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillora;
using nlohmann::json;

namespace {

// Runs one command of the exchange table the way the bridge does. The command is found by name and
// given JSON args or a body, with raw marking the body as the payload. Its answer reaches a
// responder that copies it into a local, which is read as soon as runCommand returns, so the
// command must answer before returning.
shell::Reply run(const std::string& name, json args, std::vector<std::uint8_t> body = {},
                 bool raw = false) {
    const auto table = plugins::exchangeCommands();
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

// A minimal ISDOC invoice in the 2013 namespace: a number, a document type, a customer name and an
// empty TaxTotal, which is why the metadata below holds an empty subtotals list.
const std::string kDocument =
    "<Invoice xmlns='http://isdoc.cz/namespace/2013'><ID>A-1</ID><DocumentType>1</DocumentType>"
    "<AccountingCustomerParty><Party><PartyName><Name>Firma</Name></PartyName></Party>"
    "</AccountingCustomerParty><TaxTotal/></Invoice>";

// Checks both halves of the answer: the parsed invoice columns, and the metadata kept as a single
// JSON string rather than an object.
TEST(ExchangeCommands, ReadIsdocAnswersTheInvoiceAndTheMetadataText) {
    const auto reply = run("read_isdoc", {{"xml", kDocument}});
    ASSERT_EQ(reply.kind, shell::Reply::Kind::Json) << reply.text;
    const json answer = json::parse(reply.text);
    EXPECT_EQ(answer["invoice"]["invoice_number"], "A-1");
    EXPECT_EQ(answer["invoice"]["client"]["name"], "Firma");
    // Stored as it stands: the members in their order, no indentation.
    EXPECT_EQ(answer["metadata"],
              R"({"document":{"document_type":"1"},"payment":{},"references":{"additional":[]},)"
              R"("delivery":{},"tax":{"subtotals":[]}})");
}

TEST(ExchangeCommands, RefusalsAndLimits) {
    // Each over-limit input is one byte past 50 MiB (50 × 1024 × 1024 + 1 = 52,428,801). The XML
    // one is all blanks, so getting this message instead of the not-ISDOC one shows the size is
    // checked before parsing.
    const std::string tooLarge = "The selected file is larger than 50 MiB.";
    struct Case {
        std::string name, command;
        json args;
        std::vector<std::uint8_t> body;
        bool raw;
        std::string message;
    };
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
    };
    // Every case must fail as an Error whose text is exactly the message, not merely one
    // containing it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = run(c.command, c.args, c.body, c.raw);
        EXPECT_EQ(reply.kind, shell::Reply::Kind::Error);
        EXPECT_EQ(reply.text, c.message);
    }
}

// A character reference to a surrogate reads as bytes that are no UTF-8; the answer must still be
// JSON, with U+FFFD in their place.
TEST(ExchangeCommands, AnswersStayJsonWhateverTheDocumentHeld) {
    std::string document = kDocument;
    // The reference goes between the A and the 1 of the number, so only the two ends of the read
    // number are checked.
    document.replace(document.find("A-1"), 3, "A&#xD800;1");
    const auto reply = run("read_isdoc", {{"xml", document}});
    ASSERT_EQ(reply.kind, shell::Reply::Kind::Json) << reply.text;
    const std::string number = json::parse(reply.text)["invoice"]["invoice_number"];
    EXPECT_TRUE(number.starts_with("A\xEF\xBF\xBD")) << number;
    EXPECT_TRUE(number.ends_with("1"));

    // The lone 0xFF byte is no UTF-8 either; exporting must replace it inside the ID element
    // instead of failing or writing the raw byte.
    const auto written = run("generate_isdoc", {{"invoice", {{"invoice_number", "B-\xFF"}}},
                                                {"company", json::object()}});
    ASSERT_EQ(written.kind, shell::Reply::Kind::Json) << written.text;
    EXPECT_NE(json::parse(written.text).get<std::string>().find("<ID>B-\xEF\xBF\xBD</ID>"),
              std::string::npos);
}

} // namespace
