/*
 * Checks the scripted alerts of the fake platform: a modal alert runs the main queue while it is
 * open, then answers with the next scripted choice or the default button.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

Alerts::Alert twoButtons() {
    Alerts::Alert alert;
    alert.messageText = "Вопрос";
    alert.buttons = {"Да", "Нет"};
    // Index 1 is "Нет"; a default other than 0 shows that the unscripted answer really comes from
    // this field.
    alert.defaultButton = 1;
    alert.checkboxTitle = "Больше не спрашивать";
    alert.checkboxChecked = true;
    return alert;
}

TEST(FakeAlerts, RunsTheMainQueueWhileOpenAndAnswersAsScripted) {
    FakePlatform platform;
    bool ranWhileOpen = false;
    // Nothing in this test runs the queue directly, so only runModal can make this happen.
    platform.queue().post([&] { ranWhileOpen = true; });
    bool sawItRun = false;
    platform.alerts().whileOpen([&](const Alerts::Alert&) { sawItRun = ranWhileOpen; });

    // Unscripted: the default button with the checkbox as it was.
    const auto first = alerts().runModal(twoButtons());
    EXPECT_TRUE(sawItRun);
    EXPECT_EQ(first.button, 1u);
    EXPECT_TRUE(first.checkboxChecked);

    // Answers are scripted by button title; "Да" is the first button, hence index 0 below.
    platform.alerts().answerWith("Да", false);
    const auto second = alerts().runModal(twoButtons());
    EXPECT_EQ(second.button, 0u);
    EXPECT_FALSE(second.checkboxChecked);

    // No button has this title, so runModal throws, yet the alert is still recorded as the third
    // message.
    platform.alerts().answerWith("Может быть");
    EXPECT_THROW(alerts().runModal(twoButtons()), std::invalid_argument);
    EXPECT_EQ(platform.alerts().messageTexts(),
              (std::vector<std::string>{"Вопрос", "Вопрос", "Вопрос"}));
}

}  // namespace
}  // namespace drav::platform
