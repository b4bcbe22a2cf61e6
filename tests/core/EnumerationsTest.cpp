/*
 * Checks that main sections and use cases turn into fixed raw strings, in a fixed order, and back
 * again, and that near misses are refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MainSection.h"
#include "core/UseCase.h"
#include "base/Json.h"

namespace drav {
namespace {

// Collects the raw values in array order and checks on the way that each reads back as its own
// value, so callers compare just names and order.
template <class E, std::size_t N>
std::vector<std::string> rawValues(const std::array<E, N>& all) {
    std::vector<std::string> values;
    for (const auto value : all) {
        values.emplace_back(rawValue(value));
        EXPECT_EQ(fromRaw<E>(rawValue(value)), value);
    }
    return values;
}

TEST(MainSection, AllCasesInTabOrderBuildFromTheirExactRawValue) {
    EXPECT_EQ(rawValues(allMainSections),
              (std::vector<std::string>{"home", "insights", "account", "settings"}));
    EXPECT_EQ(fromRaw<MainSection>("settings"), MainSection::settings);
    // Matching is exact: a capital letter or a trailing space is enough to be refused.
    for (const char* other : {"Settings", "", "home ", "stats"})
        EXPECT_FALSE(fromRaw<MainSection>(other)) << other;
}

TEST(UseCase, AllCasesInOnboardingOrderAndTheirJsonIsTheBareRawString) {
    EXPECT_EQ(rawValues(allUseCases),
              (std::vector<std::string>{"ai", "writing", "messengers", "docs"}));
    for (const char* other : {"AI", "Docs", "", "messenger"})
        EXPECT_FALSE(fromRaw<UseCase>(other)) << other;

    EXPECT_EQ(platform::json::Value(UseCase::messengers).dump(), "\"messengers\"");
    EXPECT_EQ(platform::json::Value("docs").get<UseCase>(), UseCase::docs);
    // A wrong string and a wrong JSON type both throw; neither falls back to a default.
    for (const char* bad : {"\"Docs\"", "1", "null", "[\"ai\"]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(platform::json::Value::parse(bad).get<UseCase>(), platform::json::JsonError);
    }
}

}  // namespace
}  // namespace drav
