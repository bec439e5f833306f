// The document rules the page writes down too, read from tests/cases/document_rules.json (the
// page's web/documents/documentRules.test.ts reads the same table): the company's QR kind, each
// builder's failure text, the cause for an invoice with nothing to pay and the file size limit.
#include "quillora/common/limits.h"
#include "quillora/common/records.h"
#include "quillora/qr/payment_qr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace quillora::qr {
namespace {

using nlohmann::json;

json documentRules() {
    std::ifstream in(std::string(QUILLORA_CASES_DIR) + "/document_rules.json");
    if (!in) {
        ADD_FAILURE() << "cannot read document_rules.json";
        return json::object();
    }
    return json::parse(in);
}

TEST(DocumentRules, QrKindOfCompany) {
    const json table = documentRules();
    for (const json& c : table.at("qrKinds")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        // The company as the page sends it; a missing "locale" is a field the row does not set.
        json company = {{"qr_code_type", c.at("stored")}};
        if (c.contains("locale")) {
            company["locale"] = c.at("locale");
        }
        EXPECT_EQ(qrCodeTypeForCompany(parseCompanyRecord(company)),
                  c.at("kind").get<std::string>());
    }
}

TEST(DocumentRules, BuilderFailureTexts) {
    const std::map<std::string, std::string_view> builders = {
        {std::string(kPayBySquare), kPayBySquareFailed},
        {std::string(kQrPlatba), kQrPlatbaFailed},
        {std::string(kEpcQr), kEpcQrFailed},
    };
    const json table = documentRules();
    std::map<std::string, std::string> want;
    for (const json& c : table.at("qrFailures")) {
        want[c.at("kind").get<std::string>()] = c.at("text").get<std::string>();
    }
    ASSERT_EQ(want.size(), builders.size());
    for (const auto& [kind, text] : builders) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(want[kind], text);
    }
}

TEST(DocumentRules, NothingToPayCause) {
    EXPECT_EQ(kNothingToPay, documentRules().at("qrNothingToPay").get<std::string>());
}

TEST(DocumentRules, FileLimit) {
    const json table = documentRules();
    EXPECT_EQ(kMaxFileBytes, table.at("fileLimit").at("bytes").get<std::size_t>());
}

} // namespace
} // namespace quillora::qr
