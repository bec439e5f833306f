// The C++ suites' main: the process runs in the desktop's locale, as the program does, before
// GoogleTest starts. A run asked for a locale (QUILLORA_TEST_LOCALE) that is not in effect stops
// here with exit status 2 rather than passing in another.
#include "quillora/testing/desktop_locale.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (const std::string problem = quillora::testing::adoptDesktopLocale(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
