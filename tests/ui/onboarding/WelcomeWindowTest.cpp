/*
 * Walks the whole onboarding window with clicks and key presses, and checks the step shown, the
 * stored settings and the events that reach the test server. A test calls show(), which waits
 * until the window is active so that focus and keys work, and then moves on with next(). current()
 * gives the shown step as a given type, or null when another step is up. The wizard inside the
 * window keeps its step while the window is hidden, so a later show() goes on from there. Use
 * cases must be stored before a test walks past step 2, because the primary button is disabled
 * without one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "account/AccountStore.h"
#include "core/SettingsStore.h"
#include "shortcuts/recorder/Recorder.h"
#include "tests/ui/onboarding/OnboardingFixture.h"
#include "ui/onboarding/HelloStep.h"
#include "ui/onboarding/HotkeyStep.h"
#include "ui/onboarding/LoginStep.h"
#include "ui/onboarding/StepTransition.h"
#include "ui/onboarding/TestStep.h"
#include "ui/onboarding/UseCaseTile.h"
#include "ui/onboarding/UseCasesStep.h"
#include "ui/onboarding/WelcomeView.h"
#include "ui/onboarding/WelcomeWindow.h"
#include "ui/panes/InlineLoginFormWidget.h"

namespace drav {
namespace {

class WelcomeWindowTest : public test::OnboardingFixture {
protected:
    // The callback looks up window only when it is called. It must not run while WelcomeWindow is
    // being constructed, as the member is not set until then.
    WelcomeWindowTest()
        : window(std::make_unique<WelcomeWindow>(appState, [this] { window->hide(); })) {}

    void show() {
        window->show();
        QApplication::setActiveWindow(window.get());
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    WelcomeView& view() { return *window->view(); }
    WelcomeWizard& wizard() { return view().wizard(); }
    // Moves on with the primary button and lets the slide finish.
    void next() {
        // click() does nothing on a disabled button, so on the use cases step with no choice
        // stored this leaves the step as it is.
        view().primaryButton()->click();
        // Longer than the 0.25 s slide, so the next check sees a settled view.
        advance(0.3);
    }
    void pressReturn() {
        QTest::keyClick(window.get(), Qt::Key_Return);
        settle();
    }
    // Fetch the pointer again after a change of step: the content then belongs to another step,
    // and the cast gives null if the type does not match.
    template <class Step>
    Step* current() {
        return dynamic_cast<Step*>(view().stepContent());
    }

    // A member of the derived class, so it is destroyed before the fixture's appState that it was
    // built with.
    std::unique_ptr<WelcomeWindow> window;
};

TEST_F(WelcomeWindowTest, TheWindowHasItsTitleFixedContentAndOnlyACloseButton) {
    show();
    EXPECT_EQ(window->windowTitle(), "Welcome to Dravik");
    EXPECT_EQ(window->size(), QSize(620, 580));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const auto flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Step 0: no "Назад", "Дальше".
    EXPECT_FALSE(view().backButton()->isVisible());
    EXPECT_EQ(view().primaryButton()->text(), "Дальше");
    ASSERT_NE(current<HelloStep>(), nullptr);
    screenshot(*window, "0-hello");
}

TEST_F(WelcomeWindowTest, ClosingEarlyReportsNothingAndTheNextShowKeepsTheStep) {
    show();
    next();
    next();
    waitForEvents(2);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // Closing hides the window but does not count as finishing, so onboarding is still due.
    EXPECT_FALSE(appState->settings()->onboardingCompleted().get());
    show();
    EXPECT_EQ(wizard().step(), 2);
    EXPECT_NE(current<UseCasesStep>(), nullptr);
    EXPECT_TRUE(view().backButton()->isVisible());
    // Two events for the two steps entered before closing. Neither the close nor the second show
    // added one.
    EXPECT_EQ(server.events().size(), 2u);
}

TEST_F(WelcomeWindowTest, ReturnPressesThePrimaryButtonOnlyWhenItIsOurs) {
    show();
    pressReturn();
    EXPECT_EQ(wizard().step(), 1);
    advance(0.3);

    // Recording a shortcut: Return belongs to the recorder.
    auto* recorder = current<HotkeyStep>()->recorder()->control();
    // Focus alone starts the recording, and clearing the focus below ends it and gives Return back
    // to the primary button.
    recorder->setFocus();
    settle();
    ASSERT_TRUE(current<HotkeyStep>()->isRecordingShortcut());
    pressReturn();
    EXPECT_EQ(wizard().step(), 1);
    recorder->clearFocus();
    settle();
    pressReturn();
    EXPECT_EQ(wizard().step(), 2);
    advance(0.3);

    // No use case: the button is disabled and Return does nothing.
    EXPECT_FALSE(view().primaryButton()->isEnabled());
    pressReturn();
    EXPECT_EQ(wizard().step(), 2);
    // The toggle reaches the settings, and the button becomes enabled without a change of step.
    current<UseCasesStep>()->toggle(UseCase::docs);
    settle();
    EXPECT_TRUE(view().primaryButton()->isEnabled());
    pressReturn();
    EXPECT_EQ(wizard().step(), 3);
    advance(0.3);

    // The sign-in form shown: its own Return, not ours.
    ASSERT_NE(current<LoginStep>()->signInForm(), nullptr);
    pressReturn();
    EXPECT_EQ(wizard().step(), 3);
}

TEST_F(WelcomeWindowTest, FinishingClosesAndARerunShowsTheLastStepAndReportsAgain) {
    // Needed twice: the walk cannot leave step 2 without a choice, and the completed event reports
    // this count of 2.
    appState->settings()->setUseCases({UseCase::ai, UseCase::docs});
    show();
    for (int i = 0; i < 5; ++i) next();
    ASSERT_NE(current<TestStep>(), nullptr);
    EXPECT_EQ(view().primaryButton()->text(), "Готово");
    view().primaryButton()->click();
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(platform.userDefaults().boolValue("onboarding_done_v2").optional(), true);
    // Five events for steps 1 to 5 and one for finishing make 6.
    auto events = waitForEvents(6);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(propertiesOf(events.back()), R"({"byok_key_entered":false,"use_cases_count":2})");

    show();
    // The wizard is still on its last step, so a single click finishes again and adds only the
    // completed event, which makes 7.
    EXPECT_EQ(wizard().step(), 5);
    EXPECT_NE(current<TestStep>(), nullptr);
    view().primaryButton()->click();
    settle();
    EXPECT_FALSE(window->isVisible());
    events = waitForEvents(7);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events.back()["event"], "onboarding_completed");
}

TEST_F(WelcomeWindowTest, AChangeOfStepSlidesForAQuarterSecondBothWays) {
    show();
    view().primaryButton()->click();
    EXPECT_EQ(wizard().step(), 1);  // the step changes at once
    EXPECT_NE(current<HotkeyStep>(), nullptr);
    ASSERT_TRUE(view().isTransitioning());
    // Half of the 0.25 s slide. The tolerance on the progress leaves room for time that moves in
    // frames.
    advance(0.125);
    EXPECT_TRUE(view().isTransitioning());
    EXPECT_NEAR(view().transition()->progress(), 0.5, 0.07);
    screenshot(*window, "mid-transition");
    // 0.125 + 0.15 = 0.275 s, just past the end of the slide.
    advance(0.15);
    EXPECT_FALSE(view().isTransitioning());
    EXPECT_FALSE(view().transition()->isVisible());

    view().backButton()->click();
    EXPECT_EQ(wizard().step(), 0);
    EXPECT_TRUE(view().isTransitioning());
    advance(0.3);
    EXPECT_FALSE(view().isTransitioning());

    // At half way over a width of 600, the leaving step is 300 to the left and the entering one is
    // still 300 to the right. The two stay one width apart, so they never overlap.
    const auto middle = stepTransitionFrame(0.5, 600);
    EXPECT_NEAR(middle.leavingOffset, -300, 1e-3);
    EXPECT_NEAR(middle.enteringOffset, 300, 1e-3);
    EXPECT_NEAR(middle.leavingOpacity, 0.5, 1e-6);
    const auto start = stepTransitionFrame(0, 600);
    EXPECT_EQ(start.enteringOffset, 600);
    EXPECT_EQ(start.leavingOpacity, 1);
}

TEST_F(WelcomeWindowTest, NothingAnimatesWhileTheWindowIsHidden) {
    show();
    auto* hello = current<HelloStep>();
    ASSERT_TRUE(hello->isPulsing());
    advance(0.7);
    EXPECT_GT(hello->pawScale(), 1.02);  // half way up the pulse
    // The slide has started when the window hides, so hiding has to end it early and not just
    // pause it.
    view().primaryButton()->click();
    window->hide();
    settle();
    EXPECT_FALSE(view().isTransitioning());
    view().backButton()->click();  // a change while hidden does not slide
    settle();
    EXPECT_FALSE(view().isTransitioning());
    EXPECT_FALSE(current<HelloStep>()->isPulsing());
    // Neither the pulse nor the slide may leave a task queued behind a hidden window.
    EXPECT_FALSE(platform.queue().hasPendingTasks());

    show();
    EXPECT_TRUE(current<HelloStep>()->isPulsing());  // back in view: the paw pulses again
}

TEST_F(WelcomeWindowTest, UseCaseTilesStoreTheSortedSetAndShowStoredChoices) {
    // Stored before the step is first shown, so the tile must take its state from the settings and
    // not from a click.
    appState->settings()->setUseCases({UseCase::messengers});
    show();
    next();
    next();
    auto* step = current<UseCasesStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->tile(UseCase::messengers)->selected());
    EXPECT_FALSE(step->tile(UseCase::ai)->selected());
    EXPECT_GE(step->tile(UseCase::ai)->height(), UseCaseTile::minimumHeight);
    // Declared order, two a row.
    EXPECT_LT(step->tile(UseCase::ai)->x(), step->tile(UseCase::writing)->x());
    EXPECT_EQ(step->tile(UseCase::ai)->y(), step->tile(UseCase::writing)->y());
    EXPECT_LT(step->tile(UseCase::ai)->y(), step->tile(UseCase::messengers)->y());
    appState->settings()->setUseCases({});
    settle();
    // Lets the deselected tile finish its animation, so that the animation checked below comes
    // from the clicks.
    advance(0.2);

    // Clicked in the order docs, ai but stored as ai, docs: the saved list does not depend on the
    // order of choosing.
    QTest::mouseClick(step->tile(UseCase::docs), Qt::LeftButton);
    QTest::mouseClick(step->tile(UseCase::ai), Qt::LeftButton);
    settle();
    EXPECT_EQ(platform.userDefaults().stringArrayValue("use_cases").optional(),
              (std::vector<std::string>{"ai", "docs"}));
    // The choice is stored at once, while the tile's look catches up within 0.2 s.
    EXPECT_TRUE(step->tile(UseCase::ai)->isAnimating());
    advance(0.2);
    EXPECT_FALSE(step->tile(UseCase::ai)->isAnimating());
    EXPECT_TRUE(step->tile(UseCase::ai)->selected());
    screenshot(*window, "2-use-cases");

    QTest::mouseClick(step->tile(UseCase::ai), Qt::LeftButton);
    settle();
    EXPECT_EQ(platform.userDefaults().stringArrayValue("use_cases").optional(),
              (std::vector<std::string>{"docs"}));
    EXPECT_FALSE(step->tile(UseCase::ai)->selected());
}

TEST_F(WelcomeWindowTest, TheSignInStepFollowsTheAccountBothWays) {
    appState->settings()->setUseCases({UseCase::docs});
    show();
    for (int i = 0; i < 3; ++i) next();
    auto* step = current<LoginStep>();
    ASSERT_NE(step, nullptr);
    ASSERT_NE(step->signInForm(), nullptr);
    EXPECT_LE(step->signInForm()->width(), 480);
    screenshot(*window, "3-login-signed-out");

    appState->account()->signIn("token", {7, "+79991234567", 12.5, 1700000000});
    settle();
    // The step stays the same but its form is gone, so a pointer to the form must not be kept
    // across a sign-in.
    EXPECT_EQ(step->signInForm(), nullptr);
    ASSERT_TRUE(step->signedInView()->isVisible());
    // Hidden labels are skipped, so the list holds just what the user can read.
    QStringList texts;
    for (const auto* label : step->signedInView()->findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Ты вошёл!", "+79991234567"}));
    // Return is ours again once the form is gone.
    pressReturn();
    EXPECT_EQ(wizard().step(), 4);
    view().backButton()->click();
    advance(0.3);
    step = current<LoginStep>();
    screenshot(*window, "3-login-signed-in");

    appState->account()->logout();
    settle();
    // Signing out brings a form back, whereas the signed-in view is kept and only hidden.
    EXPECT_NE(step->signInForm(), nullptr);
    EXPECT_FALSE(step->signedInView()->isVisible());
}

TEST_F(WelcomeWindowTest, TheTestStepShowsEachNewTextInPlace) {
    appState->settings()->setUseCases({UseCase::docs});
    show();
    for (int i = 0; i < 5; ++i) next();
    auto* step = current<TestStep>();
    ASSERT_NE(step, nullptr);
    EXPECT_FALSE(step->lastTextBlock()->isVisible());
    screenshot(*window, "5-test-empty");

    // Long enough to wrap within 460 points, and with a tag in it to show that dictated text is
    // not read as markup.
    const std::string first =
        "Первая диктовка: длинный текст, который должен переноситься внутри блока шириной не "
        "больше четырёхсот шестидесяти точек, <b>не как разметка</b>.";
    appState->setLastTranscription(first);
    settle();
    ASSERT_TRUE(step->lastTextBlock()->isVisible());
    EXPECT_EQ(step->lastText()->text().toStdString(), first);
    EXPECT_EQ(step->lastText()->textFormat(), Qt::PlainText);
    EXPECT_LE(step->lastTextBlock()->width(), 460);
    // More than one and a half line heights means the text takes at least two lines.
    EXPECT_GT(step->lastText()->height(), step->lastText()->fontMetrics().height() * 1.5);
    screenshot(*window, "5-test-with-text");

    appState->setLastTranscription("Вторая");
    settle();
    EXPECT_EQ(step->lastText()->text(), "Вторая");
    // The same step object as before: a new text updates the label and does not rebuild the step.
    EXPECT_EQ(current<TestStep>(), step);
}

TEST_F(WelcomeWindowTest, ScreenshotsOfTheRemainingSteps) {
    // A refused microphone and missing trust keep both buttons on the permissions card, and a
    // refusal starts no request by itself.
    platform.microphonePermission().setStatus(platform::MicrophonePermission::Status::denied);
    platform.accessibilityTrust().setTrusted(false);
    show();
    next();
    screenshot(*window, "1-hotkey");
    // Has to be stored before the click that leaves step 2, which is the second of the three
    // below.
    appState->settings()->setUseCases({UseCase::docs});
    next();
    next();
    next();
    ASSERT_EQ(wizard().step(), 4);
    screenshot(*window, "4-permissions");
}

}  // namespace
}  // namespace drav
