/*
 * Checks that beep() rings the X server's bell, heard by a second client as an XKB event, and that
 * named sounds go to the backend passed in. The listener selects bell events and syncs before the
 * beep, since a bell rung earlier would pass unheard.
 */
#include "platform/x11/X11BellSounds.h"
#include "tests/platform/x11/X11TestClient.h"
// Xlib headers last, after the client header brought in Xlib itself.
#include <X11/XKBlib.h>

namespace drav::platform {
namespace {

using X11BellSoundsTest = test::XvfbTest;

TEST_F(X11BellSoundsTest, TheBeepRingsTheServersBellAndNamedSoundsGoToTheirOwnBackend) {
    test::X11TestClient listener(server->displayName());
    ASSERT_TRUE(listener.isOpen());
    int xkbEvent = 0;
    ASSERT_TRUE(
        XkbQueryExtension(listener.display(), nullptr, &xkbEvent, nullptr, nullptr, nullptr));
    XkbSelectEvents(listener.display(), XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(listener.display(), False);

    auto named = std::make_shared<FakeSounds>();
    X11BellSounds sounds(named, session);
    sounds.play("Pop", 0.5f);
    sounds.beep();

    // XPending does not block, so the loop sleeps 10 ms between looks and gives up after 5 seconds
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool rang = false;
    while (!rang && std::chrono::steady_clock::now() < deadline) {
        while (!rang && XPending(listener.display())) {
            XEvent event;
            XNextEvent(listener.display(), &event);
            // XKB events share one event type, whose number the server hands out at run time;
            // xkb_type then tells a bell from the others.
            rang = event.type == xkbEvent &&
                   reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbBellNotify;
        }
        if (!rang) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(rang);
    ASSERT_EQ(named->played().size(), 1u);
    EXPECT_EQ(named->played()[0].name, "Pop");
    EXPECT_EQ(named->beeps(), 0);
}

}  // namespace
}  // namespace drav::platform
