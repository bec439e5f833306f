#include "quillora/common/base64.h"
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

} // namespace
} // namespace quillora::testing
