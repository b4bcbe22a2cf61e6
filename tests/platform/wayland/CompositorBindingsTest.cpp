/*
 * Checks the three steps by which a compositor's key binding stands for a held hotkey. A stored
 * Mac shortcut is turned into a sway key name, that name into a pair of bindsym lines, and the
 * messages handed to take() into press and release callbacks. The last step runs on the fake
 * platform's queue, whose clock the test moves by hand.
 */
#include <gtest/gtest.h>

#include "platform/InstanceChannel.h"
#include "platform/fake/FakePlatform.h"
#include "platform/wayland/CompositorBindingHoldSource.h"

namespace drav::platform {
namespace {

TEST(CompositorBindings, AStoredShortcutBecomesSwaysKeyName) {
    struct Case {
        std::uint32_t macKeyCode;
        std::uint32_t carbonModifiers;
        std::optional<std::string> key;
    };
    // The modifier bits map one by one: 0x1000 gives Ctrl, 0x800 Mod1, 0x100 Mod4 and 0x200 Shift.
    // So key 2 with 0x1000 | 0x800 becomes Ctrl+Mod1+d.
    const Case cases[] = {
        {2, 0x1000 | 0x800, "Ctrl+Mod1+d"},       // ⌃⌥D
        {49, 0x100 | 0x200, "Mod4+Shift+space"},  // ⌘⇧Space
        {96, 0x1000, "Ctrl+F5"},
        {122, 0, "F1"},
        {9, 0x1000, "Ctrl+v"},
        {52, 0, std::nullopt},  // no key of a PC keyboard
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.macKeyCode);
        EXPECT_EQ(CompositorBindingHoldSource::keyOfShortcut(c.macKeyCode, c.carbonModifiers),
                  c.key);
    }
}

TEST(CompositorBindings, TheLinesRunTheProgramOnPressAndReleaseWithItsPathQuoted) {
    EXPECT_EQ(CompositorBindingHoldSource::swayLines("/usr/bin/drav-hotkey", "Control_R"),
              (std::vector<std::string>{
                  "bindsym --no-repeat Control_R exec '/usr/bin/drav-hotkey' --press",
                  "bindsym --release Control_R exec '/usr/bin/drav-hotkey' --release"}));
    // A path the shell would otherwise split or expand.
    EXPECT_EQ(CompositorBindingHoldSource::swayLines("/home/o'neil/my apps/$drav", "F5")[0],
              "bindsym --no-repeat F5 exec '/home/o'\"'\"'neil/my apps/$drav' --press");
}

TEST(CompositorBindings, HandedOverKeysReachTheHandlersAsOneHoldAtATime) {
    FakePlatform fake;
    CompositorBindingHoldSource source;
    std::string seen;
    const std::string press = InstanceChannel::hotkeyPressMessage;
    const std::string release = InstanceChannel::hotkeyReleaseMessage;
    EXPECT_TRUE(source.take(press)) << "ours, even before it listens";
    source.start(
        {[&] { seen += 'P'; }, [&] { seen += 'R'; }, [&](const std::string&) { seen += 'F'; }});
    // Repeats are taken but not passed on: four messages give one P and one R. The press taken
    // before start() leaves no trace either.
    for (const auto& message : {press, press, release, release}) EXPECT_TRUE(source.take(message));
    EXPECT_EQ(seen, "PR");
    // A release that overtook its press (a quick tap): the press comes and goes at once.
    source.take(release);
    // 0.29 seconds still pairs the press with the earlier release, while 0.31 further down does
    // not, so the limit lies between them.
    fake.queue().advance(0.29);
    source.take(press);
    EXPECT_EQ(seen, "PRPR");
    // Long after a stray release, a press is an ordinary one.
    source.take(release);
    fake.queue().advance(0.31);
    source.take(press);
    EXPECT_EQ(seen, "PRPRP");
    // False means the message is neither of the two hotkey messages; a similar spelling is not
    // enough.
    EXPECT_FALSE(source.take("reopen"));
    EXPECT_FALSE(source.take("hotkey-pressed"));
}

}  // namespace
}  // namespace drav::platform
