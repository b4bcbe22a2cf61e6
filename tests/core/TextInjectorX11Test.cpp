/*
 * Sends a real paste keystroke through an Xvfb server to a window on a separate connection, while
 * the queue and the pasteboard stay fake. The X11 session supplies the key poster and the trust
 * check, and PasteTarget takes the focus and collects the key codes that arrive. The target must
 * be focused before the injection starts, or the keys would go elsewhere. Since the restore hangs
 * on the fake queue, the real time spent waiting for keys cannot trigger it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "core/TextInjector.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11AccessibilityTrust.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/XTestKeyEventPoster.h"
#include "tests/support/Tier.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <poll.h>

namespace drav {
namespace {

using platform::Pasteboard;
using platform::Result;

// A focused window of another program that records the key codes it is sent.
class PasteTarget {
public:
    explicit PasteTarget(const std::string& displayName)
        : display_(XOpenDisplay(displayName.c_str())) {
        // A failed open leaves the pointer null; callers check isOpen before asking for key
        // presses.
        if (!display_) return;
        const Window window =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window);
        XEvent event;
        // Focus can only be given to a viewable window; asking before the map is done would be an
        // X error.
        do {
            XWindowEvent(display_, window, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus request, so keys sent after construction
        // reach this window.
        XSync(display_, False);
    }
    ~PasteTarget() {
        if (display_) XCloseDisplay(display_);
    }
    bool isOpen() const { return display_ != nullptr; }

    // The key presses that arrive until `count` did or the real-time limit passed.
    std::vector<unsigned> keyPresses(std::size_t count) {
        std::vector<unsigned> codes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Only presses count towards the number asked for; releases are read and dropped. At the
        // deadline the list may be shorter, which the caller sees in its comparison.
        while (codes.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Xlib's own queue is emptied before polling, because events already read from the
            // socket would not wake poll.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress) codes.push_back(event.xkey.keycode);
            }
            pollfd socket = {ConnectionNumber(display_), POLLIN, 0};
            // The 100 ms cap lets the loop look at its deadline even when nothing arrives.
            if (codes.size() < count) ::poll(&socket, 1, 100);
        }
        return codes;
    }

private:
    Display* display_ = nullptr;
};

TEST(TextInjectorOnX11, PastesWithControlVIntoTheFocusedWindowThenRestoresTheClipboard) {
    if (!test::XvfbServer::isInstalled()) DRAV_TIER_UNAVAILABLE("Xvfb is not installed");
    test::XvfbServer server;
    platform::FakePlatform fake;
    auto session = std::make_shared<platform::X11Session>(fake.queue(), server.displayName());
    // Both services are replaced before the injection, which would otherwise use the fake ones.
    fake.platform().keyEventPoster = std::make_shared<platform::XTestKeyEventPoster>(session);
    fake.platform().accessibilityTrust =
        std::make_shared<platform::X11AccessibilityTrust>(session, false);
    PasteTarget target(server.displayName());
    ASSERT_TRUE(target.isOpen());
    fake.pasteboard().simulateUserCopy("старое");

    std::optional<Result<void>> outcome;
    TextInjector().inject("Привет", [&](Result<void> result) { outcome = std::move(result); });
    // Left Control, then the V key, while our text is what a paste would find.
    EXPECT_EQ(target.keyPresses(2), (std::vector<unsigned>{37, 55}));
    // The fake clock has not moved, so our text must still be there however long the keys took.
    EXPECT_EQ(fake.pasteboard().contents(),
              (std::vector<Pasteboard::Item>{{{"text/plain", "Привет"}}}));

    fake.queue().advance(TextInjector::pasteWaitSeconds);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok()) << describe(outcome->error());
    EXPECT_EQ(fake.pasteboard().contents(),
              (std::vector<Pasteboard::Item>{{{"text/plain", "старое"}}}));
}

}  // namespace
}  // namespace drav
