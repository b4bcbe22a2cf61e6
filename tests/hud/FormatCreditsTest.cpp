#include "hud/Theme.h"

#include <gtest/gtest.h>

#include <limits>

namespace drav {
namespace {

struct CreditsCase {
    double amount;
    const char* locale;
    const char* expected;
};

TEST(FormatCredits, RoundsHalvesAwayFromZeroAndGroupsWithAnAsciiSpace) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const CreditsCase cases[] = {
        {1'000'000, "en_US", "1 000 000 ø"},
        {0.4, "en_US", "0 ø"},
        {999.5, "en_US", "1 000 ø"},
        {2.5, "en_US", "3 ø"},
        {-2.5, "en_US", "-3 ø"},
        {-0.4, "en_US", "0 ø"},
        {2500, "ru_RU", "2 500 ø"},
        // ICU separates with U+00A0 (ru) or U+202F (fr) or "." (de): always an ASCII space here.
        {1234567, "fr_FR", "1 234 567 ø"},
        {1234567, "de_DE", "1 234 567 ø"},
        // Where the digits are grouped follows the locale.
        {1234567, "hi_IN", "12 34 567 ø"},
        // The C and POSIX locales, which ICU writes ungrouped, group by thousands.
        {1234567, "en_US_POSIX", "1 234 567 ø"},
        {1234567, "C", "1 234 567 ø"},
        // Faults mended: non-finite amounts, and no cast of a huge double to an integer.
        {nan, "en_US", "0 ø"},
        {inf, "en_US", "0 ø"},
        {-inf, "en_US", "0 ø"},
        {1e21, "en_US", "1 000 000 000 000 000 000 000 ø"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " in " << c.locale);
        EXPECT_EQ(formatCredits(c.amount, c.locale), c.expected);
    }
}

}  // namespace
}  // namespace drav
