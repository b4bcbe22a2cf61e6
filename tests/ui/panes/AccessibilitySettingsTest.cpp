/*
 * Calls openAccessibilitySettings() on a fake platform and checks that the user gets one alert
 * explaining why pasting does not work by itself. Without input routes the text is a general one,
 * and with them it is the advice of the paste route.
 */
#include <gtest/gtest.h>

#include "platform/fake/FakeInputRoutes.h"
#include "platform/fake/FakePlatform.h"
#include "ui/panes/AccessibilitySettings.h"

namespace drav {
namespace {

TEST(OpenAccessibilitySettings, ExplainsTheMissingAutopasteAndOpensNothing) {
    // Must exist before the call: the function takes no argument and reaches the platform by
    // itself.
    platform::FakePlatform platform;
    openAccessibilitySettings();

    // Fatal, because the next lines index the first alert.
    ASSERT_EQ(platform.alerts().shown().size(), 1u);
    const auto& alert = platform.alerts().shown()[0];
    EXPECT_EQ(alert.messageText, "Автовставка недоступна");
    EXPECT_EQ(alert.informativeText,
              "В этом сеансе программа не может сама нажать Ctrl+V: текст остаётся в буфере "
              "обмена. Автовставка работает в сеансе X11 с XTEST.");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Понятно"});
    EXPECT_TRUE(platform.workspace().openedURLs().empty());
}

TEST(OpenAccessibilitySettings, InAWaylandSessionSaysWhatThePasteRouteNeeds) {
    platform::FakePlatform platform;
    auto routes = std::make_shared<platform::FakeInputRoutes>();
    routes->current.paste = {"Вставка: ждёт твоего разрешения",
                             "Разреши управление клавиатурой в окне рабочего стола — тогда текст "
                             "будет вставляться сам.",
                             false};
    platform.platform().inputRoutes = routes;
    openAccessibilitySettings();
    ASSERT_EQ(platform.alerts().shown().size(), 1u);
    EXPECT_EQ(platform.alerts().shown()[0].messageText, "Автовставка недоступна");
    // The title stays the same in both sessions, and only the explanation comes from the route.
    EXPECT_EQ(platform.alerts().shown()[0].informativeText, routes->current.paste.advice);
    platform.platform().inputRoutes.reset();
}

}  // namespace
}  // namespace drav
