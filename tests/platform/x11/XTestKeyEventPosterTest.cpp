#include "platform/x11/XTestKeyEventPoster.h"
#include "tests/platform/x11/X11TestClient.h"
// Xlib headers last, after the client header brought in Xlib itself.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace drav::platform {
namespace {

using test::X11TestClient;
using XTestKeyEventPosterTest = test::XvfbTest;

// The keycodes of the physical keys in the server's keymap (evdev): Left Control and the key in
// the V position.
constexpr unsigned leftControl = 37;
constexpr unsigned vPosition = 55;

KeySym symbolInGroup(Display* display, unsigned keyCode, int group) {
    XkbDescPtr keyboard = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    const KeySym symbol = XkbKeySymEntry(keyboard, keyCode, 0, group);
    XkbFreeKeyboard(keyboard, 0, True);
    return symbol;
}

TEST_F(XTestKeyEventPosterTest, PasteArrivesAsControlAndThePhysicalVKeyInEveryLayoutGroup) {
    if (!test::programExists("setxkbmap")) DRAV_TIER_UNAVAILABLE("setxkbmap is not installed");
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    const Window target = client.createWindow("paste-target", "PasteTarget", "Target");
    client.focus(target);
    XTestKeyEventPoster poster(session);

    struct Case {
        const char* layouts;
        int group;
        KeySym typedByV;  // proves which layout is active when the paste arrives
    };
    // With Russian alone there is no "v" anywhere in the keymap: only the key's position helps.
    // It comes first, before anything could have cached the server's first keymap.
    const Case cases[] = {{"ru", 0, XK_Cyrillic_em}, {"us,ru", 1, XK_Cyrillic_em}, {"us", 0, XK_v}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layouts);
        ASSERT_EQ(test::runProgram(
                      {"setxkbmap", "-display", server->displayName(), "-layout", c.layouts}),
                  0);
        XkbLockGroup(client.display(), XkbUseCoreKbd, c.group);
        XSync(client.display(), False);
        ASSERT_EQ(symbolInGroup(client.display(), vPosition, c.group), c.typedByV);

        ASSERT_TRUE(poster.post({{KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag},
                                 {KeyEventPoster::keyCodeV, false, KeyEventPoster::commandFlag}}));

        const auto keys = client.waitForKeyEvents(4, std::chrono::seconds(10));
        ASSERT_EQ(keys.size(), 4u);
        const std::pair<int, unsigned> expected[] = {{KeyPress, leftControl},
                                                     {KeyPress, vPosition},
                                                     {KeyRelease, vPosition},
                                                     {KeyRelease, leftControl}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(keys[i].type, expected[i].first) << i;
            EXPECT_EQ(keys[i].keycode, expected[i].second) << i;
            EXPECT_EQ(keys[i].window, target) << i;
        }
        // The V key goes down with Control alone held, in the user's layout group.
        EXPECT_EQ(keys[1].state & ~(3u << 13), static_cast<unsigned>(ControlMask));
        EXPECT_EQ(XkbGroupForCoreState(keys[1].state), c.group);
    }
}

TEST_F(XTestKeyEventPosterTest, PostsNothingButThePasteKeystroke) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    client.focus(client.createWindow("paste-target", "PasteTarget", "Target"));
    XTestKeyEventPoster poster(session);

    // V without Command, and another key with Command: skipped, as events we cannot make. The
    // paste after them must be the first thing the window hears.
    EXPECT_TRUE(poster.post({{KeyEventPoster::keyCodeV, true, 0},
                             {KeyEventPoster::keyCodeV, false, 0},
                             {0, true, KeyEventPoster::commandFlag},
                             {0, false, KeyEventPoster::commandFlag}}));
    EXPECT_TRUE(poster.post({{KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag},
                             {KeyEventPoster::keyCodeV, false, KeyEventPoster::commandFlag}}));
    const auto keys = client.waitForKeyEvents(4, std::chrono::seconds(10));
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].type, KeyPress);
    EXPECT_EQ(keys[0].keycode, leftControl);
    EXPECT_EQ(keys[1].keycode, vPosition);
}

}  // namespace
}  // namespace drav::platform
