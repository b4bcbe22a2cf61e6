/*
 * Ties the text categories to their raw strings and checks the ties in four directions: list
 * order, lookup by string, JSON encoding and JSON decoding.
 */
#include <gtest/gtest.h>

#include "speech/TextCategory.h"

namespace drav {
namespace {

TEST(TextCategory, RawValuesInDeclaredOrderMatchedExactly) {
    const char* raws[] = {"docs", "messages", "tasks", "emails", "ideas", "code", "notes", "other"};
    ASSERT_EQ(allTextCategories.size(), std::size(raws));
    for (std::size_t i = 0; i < std::size(raws); ++i) {
        SCOPED_TRACE(raws[i]);
        EXPECT_EQ(rawValue(allTextCategories[i]), raws[i]);
        EXPECT_EQ(fromRaw<TextCategory>(raws[i]), allTextCategories[i]);
        const platform::json::Value json = allTextCategories[i];
        EXPECT_EQ(platform::json::encode(json), "\"" + std::string(raws[i]) + "\"");
        EXPECT_EQ(json.get<TextCategory>(), allTextCategories[i]);
    }
    // Wrong case, stray spaces, the empty string and an unknown word are not forgiven: the plain
    // lookup answers nullopt, while decoding from JSON throws.
    for (const char* raw : {"Docs", "CODE", " notes", "notes ", "", "misc"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fromRaw<TextCategory>(raw), std::nullopt);
        EXPECT_THROW(platform::json::Value(raw).get<TextCategory>(), platform::json::JsonError);
    }
}

}  // namespace
}  // namespace drav
