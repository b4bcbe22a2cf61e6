#include <gtest/gtest.h>

#include "platform/x11/XkbKeyboardLayout.h"

namespace drav::platform {
namespace {

TEST(XkbKeyboardLayout, LabelsKeysFromTheFirstAsciiCapableGroup) {
    struct Case {
        const char* layout;
        std::uint16_t keyCode;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"us", 0, "a"},
        {"us", 1, "s"},
        {"us", 18, "1"},
        {"us", 42, "\\"},
        {"us", 50, "`"},
        {"us", 49, " "},
        {"de", 16, "z"},  // the key at the position
                          // of Y
        {"de", 6, "y"},
        {"fr", 0, "q"},
        {"ru", 0, "ф"},  // no ASCII-capable group:
                         // the first one
        {"ru,us", 0, "a"},
        {"us,ru", 12, "q"},
        {"us", 56, ""},            // Shift: a key without
                                   // output
        {"us", 52, std::nullopt},  // no such key
        {"us", 63, ""},            // Fn: a key without output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " / " << c.keyCode);
        XkbKeyboardLayout layout({"evdev", "pc105", c.layout, "", ""});
        ASSERT_TRUE(layout.hasKeymap());
        EXPECT_EQ(layout.textOfKey(c.keyCode), c.text);
    }
}

TEST(XkbKeyboardLayout, AnUnknownLayoutGivesNoTextRatherThanFailing) {
    XkbKeyboardLayout layout({"evdev", "pc105", "no-such-layout", "", ""});
    EXPECT_FALSE(layout.hasKeymap());
    EXPECT_EQ(layout.textOfKey(0), std::nullopt);
}

}  // namespace
}  // namespace drav::platform
