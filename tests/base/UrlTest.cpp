/*
 * Pins the text-level URL helpers for percent encoding, query splitting and scheme extraction
 * against literal inputs and outputs. Malformed input is expected to come back as plain text or as
 * nullopt.
 */
#include <gtest/gtest.h>

#include "base/Url.h"

namespace drav::platform {
namespace {

TEST(Url, PercentEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(percentEncoded("+7 (999)"), "%2B7%20%28999%29");
    EXPECT_EQ(percentEncoded("dravik://oauth/yandex"), "dravik%3A%2F%2Foauth%2Fyandex");
    EXPECT_EQ(percentEncoded("aZ0-._~"), "aZ0-._~");
    // Escaping works on UTF-8 bytes, so this one letter becomes two escapes.
    EXPECT_EQ(percentEncoded("я"), "%D1%8F");
}

TEST(Url, QueryItemsAreDecodedInOrder) {
    using Items = std::vector<QueryItem>;
    // A name without '=' carries nullopt, '+' stays a plus, and a broken escape is kept as
    // written.
    EXPECT_EQ(queryItems("dravik://oauth/yandex?code=a%20b&flag&state=1+2&x=%zz#frag=no"),
              (Items{{"code", "a b"}, {"flag", std::nullopt}, {"state", "1+2"}, {"x", "%zz"}}));
    EXPECT_EQ(queryItems("dravik://oauth/yandex"), Items{});
    EXPECT_EQ(queryItems("x://y?&&a=&"), (Items{{"a", ""}}));
    EXPECT_EQ(queryItems("x://y?a=%4"), (Items{{"a", "%4"}}));
}

TEST(Url, SchemeIsLowerCasedAndMustLeadTheText) {
    EXPECT_EQ(urlScheme("DRAVIK://oauth"), "dravik");
    EXPECT_EQ(urlScheme("tg:resolve"), "tg");
    EXPECT_EQ(urlScheme("x-y.z+1://a"), "x-y.z+1");
    EXPECT_EQ(urlScheme("://a"), std::nullopt);
    EXPECT_EQ(urlScheme("1x://a"), std::nullopt);
    EXPECT_EQ(urlScheme("no scheme"), std::nullopt);
    EXPECT_EQ(urlScheme("a b:c"), std::nullopt);
}

}  // namespace
}  // namespace drav::platform
