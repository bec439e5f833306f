#include "quillora/common/base64.h"
#include "quillora/testing/records.h"
#include "quillora/testing/support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

namespace quillora::testing {
namespace {

TEST(TestSupport, TempDirIsPrivateAndGoesWithItsFiles) {
    std::filesystem::path kept;
    {
        const TempDir dir;
        kept = dir.path();
        struct stat info {};
        ASSERT_EQ(stat(kept.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(readText(dir.write("a.txt", "text")), "text");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// Runs under sk_SK too, where std::stod would read "351.40" as 351.
TEST(TestSupport, NumbersAreReadAsWrittenWhateverTheLocale) {
    struct Case {
        std::string name;
        std::string input;
        double want;
    };
    const std::vector<Case> cases{
        {"decimal point", "351.40", 351.4},
        {"negative", "-0.25", -0.25},
        {"exponent", "1.5e3", 1500},
        {"whole", "15", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readNumber(c.input), c.want);
    }
    for (const char* bad : {"", "351,40", "12 EUR", "+1", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(readNumber(bad), std::runtime_error);
    }
}

// A tool's failure must fail the test rather than hand it empty output.
TEST(TestSupport, ToolsAreCheckedForTheirExitStatus) {
    const std::vector<std::string> failing{"sh", "-c", "printf out; printf err >&2; exit 3"};
    const ToolRun run = runTool(failing);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "out");
    EXPECT_EQ(run.err, "err");
    EXPECT_THROW(runToolChecked(failing), std::runtime_error);
    EXPECT_THROW(runTool({"quillora-no-such-tool"}), std::runtime_error);

    const Bytes notAPdf{'n', 'o'};
    EXPECT_THROW(pdftotext(notAPdf), std::runtime_error);
    EXPECT_THROW(zbarimg(notAPdf), std::runtime_error);
    // A picture without a symbol is an answer, not a failure.
    const auto blank = decodeBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYP"
                                    "hfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(zbarimg(*blank), std::nullopt);
}

// The smallest PDF poppler reads (it rebuilds the missing cross-reference table): one empty
// page of 144 x 72 points.
TEST(TestSupport, PopplerToolsReadPdfBytes) {
    const std::string text = "%PDF-1.4\n"
                             "1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                             "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                             "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 144 72]>>endobj\n"
                             "trailer<</Root 1 0 R>>\n%%EOF\n";
    const Bytes pdf(text.begin(), text.end());
    EXPECT_NE(pdfinfo(pdf).find("Page size:       144 x 72 pts"), std::string::npos);
    // A PNG's IHDR holds its width and height, big-endian, from byte 16 on.
    const Bytes png = pdftoppm(pdf, 1, 144);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(Bytes(png.begin() + 1, png.begin() + 4), (Bytes{'P', 'N', 'G'}));
    EXPECT_EQ(Bytes(png.begin() + 16, png.begin() + 24), (Bytes{0, 0, 1, 32, 0, 0, 0, 144}));
    EXPECT_THROW(pdftoppm(pdf, 2), std::runtime_error);
}

// Overrides merge into the client, replace the items whole and remove what they mark absent, so a
// test's record holds exactly what the test says.
TEST(TestSupport, RecordOverrides) {
    const nlohmann::json invoice =
        invoiceJson({{"client", {{"name", "Iný"}, {"phone", absent()}}},
                     {"items", nlohmann::json::array({itemJson("A", 2, "h", 1.5, 0)})},
                     {"notes", absent()},
                     {"status", nullptr}});
    EXPECT_EQ(invoice["client"]["name"], "Iný");
    EXPECT_EQ(invoice["client"]["city"], "Praha");
    EXPECT_FALSE(invoice["client"].contains("phone"));
    ASSERT_EQ(invoice["items"].size(), 1u);
    EXPECT_EQ(invoice["items"][0]["line_total"], 3.0);
    EXPECT_FALSE(invoice.contains("notes"));
    EXPECT_TRUE(invoice["status"].is_null());
    EXPECT_EQ(invoiceJson()["items"].size(), 2u);
    EXPECT_EQ(companyJson({{"is_vat_payer", false}})["is_vat_payer"], false);
    EXPECT_EQ(companyJson()["is_vat_payer"], true);
}

} // namespace
} // namespace quillora::testing
