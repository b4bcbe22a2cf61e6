/*
 * Checks the identifier type from generation through text and back, then the strictness of its
 * parser. The parser takes either letter case but only the hyphenated 36-character form, and
 * text() writes upper case.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/Uuid.h"

namespace drav::platform {
namespace {

TEST(Uuid, RandomIdentifiersAreVersion4InUpperCaseAndReadBack) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto uuid = Uuid::random();
        const auto text = uuid.text();
        SCOPED_TRACE(text);
        ASSERT_EQ(text.size(), 36u);
        // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth,
        // whose leading bits 10 leave only 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesEitherCaseIntoTheCanonicalText) {
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lower->bytes()[0], 0xE6);
    EXPECT_EQ(lower->bytes()[15], 0x5F);
    EXPECT_EQ(std::hash<Uuid>()(*lower), std::hash<Uuid>()(*upper));
}

TEST(Uuid, RefusesEveryOtherForm) {
    const char* cases[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
        "E621E1F8C36C495A93FC0C247A3E6E5F",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
        "E621E1F8C-36C-495A-93FC-0C247A3E6E5F",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC+0C247A3E6E5F",
    };
    // The last four cases are 36 characters long, so a length check alone would let them through;
    // hyphen positions and digits must be checked too.
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uuid::parse(text));
    }
}

}  // namespace
}  // namespace drav::platform
