#pragma once

// The desktop's locale, taken as the program takes it (GTK calls setlocale(LC_ALL, "") at start),
// for the test suites' main and the window-less bridge harness. Header-only, so that the harness,
// built with or without the tests, needs no test library.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillora::testing {

// Sets the process locale from the environment (LC_ALL, LC_*, LANG; LOCPATH where the locale's
// files are). Without QUILLORA_TEST_LOCALE that is all, and a locale the machine lacks leaves the
// C locale in place, as it does for the program. QUILLORA_TEST_LOCALE names the locale a run was
// started to test under: then a run in any other locale would pass without testing anything, so
// answers why when the locale could not be set, when the numeric locale is not the one named, or
// when it does not write a decimal comma (the locales these runs are for all do). Answers an
// empty text when the run may go on.
inline std::string adoptDesktopLocale() {
    const char* set = std::setlocale(LC_ALL, "");
    const char* wanted = std::getenv("QUILLORA_TEST_LOCALE");
    if (wanted == nullptr)
        return {};
    const std::string asked = "the run under " + std::string(wanted) + " ";
    if (set == nullptr)
        return asked + "cannot set the locale from the environment (LC_ALL=" +
               (std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "") +
               ", LOCPATH=" + (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "") +
               "): is the locale built into LOCPATH?";
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (numeric == nullptr || std::strcmp(numeric, wanted) != 0)
        return asked + "got the numeric locale " + (numeric ? numeric : "(none)");
    const char* mark = std::localeconv()->decimal_point;
    if (std::strcmp(mark, ",") != 0)
        return asked + "writes the decimal mark \"" + mark + "\", not \",\"";
    return {};
}

} // namespace quillora::testing
