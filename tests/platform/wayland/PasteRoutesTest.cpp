#include <gtest/gtest.h>

#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakePlatform.h"
#include "platform/wayland/PasteRoutes.h"
#include "tests/platform/wayland/PasteKeystroke.h"

namespace drav::platform {
namespace {

const auto& paste = test::pasteKeystroke;

// The portal's poster, with the desktop's answer in the test's hands.
struct PortalStandIn {
    std::shared_ptr<FakeKeyEventPoster> poster = std::make_shared<FakeKeyEventPoster>();
    std::function<void(bool, std::string)> answer;
    int asked = 0;
    PasteRoutes::RemoteDesktopFactory factory() {
        return [this](std::function<void(bool, std::string)> connected) {
            ++asked;
            answer = std::move(connected);
            return poster;
        };
    }
};

TEST(PasteRoutes, ThePortalOnceGrantedElseTheVirtualKeyboardElseNothing) {
    FakePlatform fake;
    PortalStandIn portal;
    auto keyboard = std::make_shared<FakeKeyEventPoster>();
    PasteRoutes routes(portal.factory(), keyboard);
    int changes = 0;
    auto watch = routes.changed.connect([&] { ++changes; });

    routes.start();
    routes.start();
    EXPECT_EQ(portal.asked, 1);
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::virtualKeyboard) << "while the desktop asks";
    EXPECT_TRUE(routes.isProcessTrusted());
    EXPECT_TRUE(routes.post(paste));
    EXPECT_EQ(keyboard->posted().size(), 2u);

    portal.answer(true, "");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::remoteDesktop);
    EXPECT_TRUE(routes.post(paste));
    EXPECT_EQ(portal.poster->posted().size(), 2u);
    EXPECT_EQ(keyboard->posted().size(), 2u);

    portal.answer(false, "the session was closed");
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::virtualKeyboard);
    EXPECT_TRUE(fake.log().contains(Log::Level::error,
                                    "Paste: the remote desktop portal is not available: the "
                                    "session was closed"));
}

TEST(PasteRoutes, WithoutARouteNothingIsPostedAndTheProcessIsNotTrusted) {
    FakePlatform fake;
    PortalStandIn portal;
    PasteRoutes routes(portal.factory(), nullptr);
    routes.start();
    portal.answer(false, "no RemoteDesktop here");
    EXPECT_EQ(routes.current(), PasteRoutes::Kind::none);
    EXPECT_FALSE(routes.isProcessTrusted());
    EXPECT_FALSE(routes.isProcessTrustedWithPrompt());
    EXPECT_FALSE(routes.post(paste));
    EXPECT_TRUE(portal.poster->posted().empty());

    PasteRoutes bare(nullptr, nullptr);
    bare.start();
    EXPECT_FALSE(bare.isProcessTrusted());
}

}  // namespace
}  // namespace drav::platform
