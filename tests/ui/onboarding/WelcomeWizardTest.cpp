/*
 * Checks the step logic without any window: the events sent, when the wizard holds back, and what
 * finishing does. The wizard works on the fixture's settings and calls a callback to close, which
 * here only counts. waitForEvents() is given the total number of events since the test began, so a
 * count that grows by one proves one new event.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/SettingsStore.h"
#include "tests/ui/onboarding/OnboardingFixture.h"
#include "ui/onboarding/WelcomeWizard.h"

namespace drav {
namespace {

namespace json = platform::json;

class WelcomeWizardTest : public test::OnboardingFixture {
protected:
    WelcomeWizardTest() : wizard(appState->settings(), [this] { ++closes; }) {}

    // Ends only if each advance() raises the step. The target must be at most 5, since finishing
    // leaves the step there, and the tests that go past step 2 store a use case first.
    void advanceTo(int step) {
        while (wizard.step() < step) wizard.advance();
    }

    // Declared before the wizard, so the counter exists for as long as the wizard can call back.
    int closes = 0;
    WelcomeWizard wizard;
};

TEST_F(WelcomeWizardTest, EachAdvanceReportsTheStepEnteredNeverHello) {
    appState->settings()->setUseCases({UseCase::docs});
    advanceTo(5);
    const auto events = waitForEvents(5);
    ASSERT_EQ(events.size(), 5u);
    std::vector<std::string> sent;
    for (const auto& event : events) {
        EXPECT_EQ(event["event"], "onboarding_step_advanced");
        sent.push_back(propertiesOf(event));
    }
    // Sends run in parallel: compare as a set.
    std::sort(sent.begin(), sent.end());
    const std::vector<std::string> expected{
        R"({"from_step":0,"to_step":1,"step_name":"hotkey"})",
        R"({"from_step":1,"to_step":2,"step_name":"use_cases"})",
        R"({"from_step":2,"to_step":3,"step_name":"login"})",
        R"({"from_step":3,"to_step":4,"step_name":"permissions"})",
        R"({"from_step":4,"to_step":5,"step_name":"test"})",
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(wizard.step(), 5);
    EXPECT_EQ(wizard.primaryButtonLabel(), "Готово");
    EXPECT_EQ(closes, 0);
}

TEST_F(WelcomeWizardTest, BackSendsNothingAndAdvancingAgainReportsAgain) {
    wizard.advance();
    waitForEvents(1);
    wizard.back();
    EXPECT_EQ(wizard.step(), 0);
    EXPECT_EQ(wizard.primaryButtonLabel(), "Дальше");
    wizard.advance();
    // A total of 2 covers the two advances, so back() sent nothing.
    const auto events = waitForEvents(2);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events)
        EXPECT_EQ(propertiesOf(event), R"({"from_step":0,"to_step":1,"step_name":"hotkey"})");
}

TEST_F(WelcomeWizardTest, StepNamesFollowTheTableElseTheIndex) {
    // An index outside 0 to 5, even a negative one, gets a name made from the number and does not
    // fail.
    const std::pair<int, const char*> cases[] = {
        {0, "hello"},       {1, "hotkey"}, {2, "use_cases"}, {3, "login"},
        {4, "permissions"}, {5, "test"},   {6, "step_6"},    {-1, "step_-1"},
    };
    for (const auto& [step, name] : cases) EXPECT_EQ(WelcomeWizard::stepName(step), name) << step;
}

TEST_F(WelcomeWizardTest, OnlyTheUseCasesStepWithoutACaseHoldsTheWizardBack) {
    EXPECT_TRUE(wizard.canAdvance());
    advanceTo(2);
    EXPECT_FALSE(wizard.canAdvance());
    // No call to the wizard comes between storing and asking: canAdvance() reads the settings as
    // they are at that moment.
    appState->settings()->setUseCases({UseCase::docs});
    EXPECT_TRUE(wizard.canAdvance());
    appState->settings()->setUseCases({});
    EXPECT_FALSE(wizard.canAdvance());
    wizard.back();
    EXPECT_TRUE(wizard.canAdvance());
}

TEST_F(WelcomeWizardTest, FinishingMarksDoneReportsTheCountAndClosesEveryTime) {
    appState->settings()->setUseCases({UseCase::ai, UseCase::docs});
    advanceTo(5);
    // All five step events must be in before finishing. Sends run in parallel, so a late one could
    // otherwise take the last place, where the completed event is expected.
    waitForEvents(5);
    wizard.advance();
    EXPECT_EQ(platform.userDefaults().boolValue("onboarding_done_v2").optional(), true);
    EXPECT_TRUE(appState->settings()->onboardingCompleted().get());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(wizard.step(), 5);
    auto events = waitForEvents(6);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.back()["event"], "onboarding_completed");
    EXPECT_EQ(propertiesOf(events.back()), R"({"byok_key_entered":false,"use_cases_count":2})");

    // Run again from the menu: still the last step, and finishing reports again.
    wizard.advance();
    events = waitForEvents(7);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events.back()["event"], "onboarding_completed");
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(wizard.step(), 5);
}

}  // namespace
}  // namespace drav
