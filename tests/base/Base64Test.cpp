#include <gtest/gtest.h>

#include "base/Base64.h"

namespace drav::platform {
namespace {

TEST(Base64, EncodesWithPaddingAndWithoutLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string(3, '\0'), "AAAA"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64Encode(bytes), text);
        EXPECT_EQ(base64Decode(text), bytes);
    }
    std::string everyByte;
    for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
    const auto long_ = base64Encode(everyByte + everyByte);
    EXPECT_EQ(long_.size(), 684u);
    EXPECT_EQ(long_.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base64Decode(long_), everyByte + everyByte);
}

TEST(Base64, DecodingRefusesAnythingButTheCanonicalForm) {
    const char* cases[] = {
        "Zg",         // no padding
        "Zg=",        // short padding
        "Z===",       // too much padding
        "Zh==",       // bits left over in the last character
        "Zm9=",       // bits left over before one "="
        "Zm=v",       // "=" inside
        "Zg==Zg==",   // padding before the end
        "Zm9v\n",     // a line break
        "Zm9v Zg==",  // a space
        "-_8=",       // the URL alphabet
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64Decode(text), std::nullopt);
    }
}

}  // namespace
}  // namespace drav::platform
