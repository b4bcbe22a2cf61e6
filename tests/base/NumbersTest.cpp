/*
 * Checks that numbers turn into the same text whatever the C locale, and that the text reads back
 * correctly. Table-driven cases pin the shortest form and the fixed-decimal form, using strtod and
 * snprintf as references. The last test switches the whole process to a comma locale through a
 * scoped helper, then repeats a few conversions and a JSON round trip.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/Json.h"
#include "base/Numbers.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"

namespace drav::platform {
namespace {

TEST(Numbers, ShortestTextReadsBackAndAlwaysShowsAPointOrExponent) {
    // The cases sit on both sides of each change of notation: 0.0001 stays plain while 1e-05 takes
    // an exponent, and 2^53 is the last plain value here, with the next double, 2 higher, written
    // as 9.007199254740994e+15.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {0.2, "0.2"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {100.0, "100.0"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1e-05, "1e-05"},
        {1.5e-05, "1.5e-05"},
        {9007199254740992.0, "9007199254740992.0"},
        {9007199254740994.0, "9.007199254740994e+15"},
        {1e16, "1e+16"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatShortest(value), text);
        // NaN is unequal even to itself, so non-finite values are checked by text alone. The sign
        // of -0.0 also rests on the text, since -0.0 == 0.0.
        if (std::isfinite(value)) {
            EXPECT_EQ(std::strtod(text, nullptr), value);
        }
    }
}

TEST(Numbers, FixedDecimalsRoundLikePrintf) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Exact ties go to the even digit: 0.125 gives 0.12, 0.375 gives 0.38 and -12.25 gives -12.2.
    // The double nearest 1.005 lies just below it, hence 1.00.
    const Case cases[] = {
        {2.0 / 3, 2, "0.67"},
        {1.005, 2, "1.00"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {1234567.891, 2, "1234567.89"},
        {-0.001, 2, "-0.00"},
        {5.0, 0, "5"},
        {-12.25, 1, "-12.2"},
        {0.0004, 4, "0.0004"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text);
        // The longest case, 1e20 with one decimal, needs 23 characters and the terminator.
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
        EXPECT_EQ(formatFixed(c.value, c.decimals), printed);
    }
}

// Sets a C locale whose decimal separator is a comma for the test's lifetime, compiled into a
// temporary folder, so the test needs no locale installed system-wide.
class CommaLocale {
public:
    CommaLocale() {
        const auto command =
            "localedef -i ru_RU -f UTF-8 '" + (dir_ / "ru_RU.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        const char* previousPath = std::getenv("LOCPATH");
        // Copied because the later setenv may invalidate the pointer getenv returned.
        if (previousPath) previousPath_ = previousPath;
        hadPreviousPath_ = previousPath != nullptr;
        // Must come before setlocale, which looks in this folder for the compiled locale.
        setenv("LOCPATH", dir_.path().c_str(), 1);
        active_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    }
    // The body runs before the members are destroyed, so the process has left the locale while
    // dir_ still exists.
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        if (hadPreviousPath_) {
            setenv("LOCPATH", previousPath_.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    bool active() const { return active_; }

private:
    test::TempDir dir_;
    std::string previousPath_;
    bool hadPreviousPath_ = false;
    bool active_ = false;
};

TEST(Numbers, TextsKeepThePointUnderACommaLocale) {
    CommaLocale locale;
    if (!locale.active())
        DRAV_TIER_UNAVAILABLE("localedef could not build ru_RU.UTF-8 (the locales package)");
    char printed[32];
    // A control: if printf still wrote a point, the checks below would pass without proving
    // anything.
    std::snprintf(printed, sizeof printed, "%.2f", 1.5);
    ASSERT_STREQ(printed, "1,50") << "the locale did not take effect";

    EXPECT_EQ(formatFixed(1.5, 2), "1.50");
    EXPECT_EQ(formatShortest(0.25), "0.25");
    EXPECT_EQ(formatShortest(1e-05), "1e-05");
    EXPECT_EQ(json::encode(json::Value{{"t", 0.2}}), R"({"t":0.2})");
    EXPECT_EQ(json::as<double>(json::parse("0.25")), 0.25);
}

}  // namespace
}  // namespace drav::platform
