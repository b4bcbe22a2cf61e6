/*
 * Runs the permissions step against a fake microphone and a fake accessibility trust, and checks
 * when each permission is asked for and what the step then shows. Nearly every test follows one
 * path: set the fakes, make the step appear, move time with advance(), and count the requests.
 * Microphone requests stay open until answerRequests() replies, and settle() follows before the
 * result is read. Delays are pinned by a check just before and just after the moment they end. The
 * last two tests use the real widget, the others its state object alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "platform/fake/FakeInputRoutes.h"
#include "tests/ui/onboarding/OnboardingFixture.h"
#include "ui/onboarding/PermissionsStep.h"
#include "ui/onboarding/PermissionsStepState.h"

namespace drav {
namespace {

using Status = platform::MicrophonePermission::Status;

class PermissionsStepTest : public test::OnboardingFixture {
protected:
    platform::FakeMicrophonePermission& microphone() { return platform.microphonePermission(); }
    platform::FakeAccessibilityTrust& trust() { return platform.accessibilityTrust(); }
    int prompts() { return trust().promptCount(); }
    // Counted through alerts, because on this platform openAccessibilitySettings() shows one alert
    // and opens no URL.
    std::size_t settingsOpened() { return platform.alerts().shown().size(); }
    // The Accessibility prompt and the settings page both came, or neither.
    void expectAccessibilityAsked(int times) {
        // Both counts are totals since the test began, so a second request fails an expected 1
        // just as a missing one does.
        EXPECT_EQ(prompts(), times);
        EXPECT_EQ(settingsOpened(), static_cast<std::size_t>(times));
    }
};

TEST_F(PermissionsStepTest, BothGrantedShowsBothDoneAndAsksNothing) {
    microphone().setStatus(Status::authorized);
    trust().setTrusted(true);
    PermissionsStepState state;
    state.appear();
    // Three seconds is well past the longest delay used in these tests, so a late request would be
    // counted too.
    advance(3);
    // micGranted() is an optional, so comparing it with true also fails when there is no answer
    // yet.
    EXPECT_EQ(state.micGranted(), true);
    EXPECT_TRUE(state.accessibilityGranted());
    EXPECT_EQ(microphone().requestCount(), 0);
    expectAccessibilityAsked(0);
}

TEST_F(PermissionsStepTest, MicrophoneAllowedButUntrustedPromptsAndOpensSettingsAtHalfASecond) {
    microphone().setStatus(Status::authorized);
    trust().setTrusted(false);
    PermissionsStepState state;
    state.appear();
    // 0.49 s and then 0.49 + 0.02 = 0.51 s bracket the half second: nothing may come before it,
    // and both requests must have come just after.
    advance(0.49);
    expectAccessibilityAsked(0);
    advance(0.02);
    expectAccessibilityAsked(1);
    EXPECT_EQ(microphone().requestCount(), 0);
    EXPECT_FALSE(state.accessibilityGranted());  // the prompt itself writes nothing
}

TEST_F(PermissionsStepTest, UndecidedMicrophoneIsAskedAfterAPauseThenAccessibilityAfterAYes) {
    microphone().setStatus(Status::notDetermined);
    trust().setTrusted(false);
    PermissionsStepState state;
    state.appear();
    // The pause before the microphone request is 0.3 s: no request at 0.29 s, one at 0.31 s.
    advance(0.29);
    EXPECT_EQ(microphone().requestCount(), 0);
    advance(0.02);
    EXPECT_EQ(microphone().requestCount(), 1);
    // Two seconds without an answer show that the wait for Accessibility starts from the answer
    // and not from the request.
    advance(2);
    EXPECT_EQ(state.micGranted(), std::nullopt);  // the button stays until the answer
    expectAccessibilityAsked(0);

    microphone().answerRequests(Status::authorized);
    settle();
    EXPECT_EQ(state.micGranted(), true);
    // Counted from the answer, 0.39 s is too early and 0.41 s is enough, so this pause is 0.4 s,
    // shorter than the half second used when the microphone was allowed from the start.
    advance(0.39);
    expectAccessibilityAsked(0);
    advance(0.02);
    expectAccessibilityAsked(1);
}

TEST_F(PermissionsStepTest, ARefusalAsksNothingMoreAndTheButtonAsksAgain) {
    microphone().setStatus(Status::notDetermined);
    trust().setTrusted(false);
    PermissionsStepState state;
    state.appear();
    // Just past the 0.3 s pause, so there is a request for answerRequests() to answer.
    advance(0.31);
    microphone().answerRequests(Status::denied);
    settle();
    EXPECT_EQ(state.micGranted(), false);
    advance(2);
    expectAccessibilityAsked(0);

    // Refused earlier: the card shows its button, which asks again and keeps whatever comes.
    PermissionsStepState again;
    // The second state reads the refusal the fake kept from the first answer. It sends no request
    // of its own, so the count of 1 below is still the first state's request.
    again.appear();
    advance(1);
    EXPECT_EQ(again.micGranted(), false);
    EXPECT_EQ(microphone().requestCount(), 1);
    again.requestMicrophone();
    EXPECT_EQ(microphone().requestCount(), 2);
    microphone().answerRequests(Status::authorized);
    settle();
    EXPECT_EQ(again.micGranted(), true);
    // The first state is still alive here, but a refusal asks nothing, so the one prompt belongs
    // to the second state.
    advance(0.41);
    EXPECT_EQ(prompts(), 1);
}

TEST_F(PermissionsStepTest, OtherStatusesAskNothingByThemselves) {
    // Each status is paired with the expected micGranted(). An unknown status gives no value,
    // which differs from the false of a refusal.
    const std::pair<Status, std::optional<bool>> cases[] = {
        {Status::restricted, false}, {Status::denied, false}, {Status::unknown, std::nullopt}};
    trust().setTrusted(false);
    for (const auto& [status, shown] : cases) {
        microphone().setStatus(status);
        // A new state for each case, while the fakes and their counters are shared, so a request
        // made in one case would fail the later ones as well.
        PermissionsStepState state;
        state.appear();
        advance(2);
        EXPECT_EQ(state.micGranted(), shown);
        EXPECT_EQ(microphone().requestCount(), 0);
        expectAccessibilityAsked(0);
    }
}

TEST_F(PermissionsStepTest, TheTimerFollowsTrustBothWaysWithinASecond) {
    trust().setTrusted(false);
    microphone().setStatus(Status::denied);
    PermissionsStepState state;
    int changes = 0;
    auto connection = state.changed.connect([&] { ++changes; });
    state.appear();
    // Trust changes between whole seconds. With a timer period of at most a second, the next full
    // second holds at least one read whatever the timer's phase.
    advance(0.5);
    trust().setTrusted(true);
    advance(1.0);
    EXPECT_TRUE(state.accessibilityGranted());
    trust().setTrusted(false);
    advance(1.0);
    EXPECT_FALSE(state.accessibilityGranted());
    EXPECT_EQ(microphone().readCount(), 1);  // the microphone is read on appearing only
    // A lower bound, as further notifications are allowed: the refusal read on appearing, trust
    // gained and trust lost.
    EXPECT_GE(changes, 3);

    // Gone: no more reads.
    state.disappear();
    trust().setTrusted(true);
    advance(3);
    EXPECT_FALSE(state.accessibilityGranted());
}

TEST_F(PermissionsStepTest, LeavingTheStepCancelsTheWaitingRequests_Mended) {
    microphone().setStatus(Status::notDetermined);
    trust().setTrusted(false);
    PermissionsStepState undecided;
    undecided.appear();
    // 0.2 s is inside both waits, 0.3 s for the microphone and 0.5 s for Accessibility, so each
    // disappear() has a waiting request to cancel.
    advance(0.2);
    undecided.disappear();
    advance(2);
    EXPECT_EQ(microphone().requestCount(), 0);

    microphone().setStatus(Status::authorized);
    PermissionsStepState untrusted;
    untrusted.appear();
    advance(0.2);
    untrusted.disappear();
    advance(2);
    expectAccessibilityAsked(0);
}

TEST_F(PermissionsStepTest, AnAnswerAfterTheStepLeftIsKeptButAsksNothing_Mended) {
    microphone().setStatus(Status::notDetermined);
    trust().setTrusted(false);
    PermissionsStepState state;
    state.appear();
    advance(0.31);
    // Fatal on purpose: with no request pending, the answer below would reach nobody and the rest
    // would prove nothing.
    ASSERT_EQ(microphone().pendingRequestCount(), 1);
    state.disappear();
    microphone().answerRequests(Status::authorized);
    settle();
    EXPECT_EQ(state.micGranted(), true);
    advance(2);
    expectAccessibilityAsked(0);
}

TEST_F(PermissionsStepTest, CardsShowButtonsUntilGrantedAndTheStepStopsWhenHidden) {
    microphone().setStatus(Status::notDetermined);
    trust().setTrusted(false);
    PermissionsStep step;
    step.show();
    settle();
    EXPECT_TRUE(step.microphoneButton()->isVisible());
    EXPECT_TRUE(step.accessibilityButton()->isVisible());
    advance(0.31);
    microphone().answerRequests(Status::authorized);
    trust().setTrusted(true);
    settle();
    // The microphone card follows the answer, but the Accessibility card changes only when the
    // timer next reads trust, which can take up to a second.
    advance(1);
    EXPECT_FALSE(step.microphoneButton()->isVisible());
    EXPECT_FALSE(step.accessibilityButton()->isVisible());
    screenshot(step, "permissions-granted");

    step.hide();
    const int reads = microphone().readCount();
    trust().setTrusted(false);
    advance(3);
    // Trust is gone by now, yet the hidden step keeps the last value it read.
    EXPECT_TRUE(step.state().accessibilityGranted());
    EXPECT_EQ(microphone().readCount(), reads);
    // The timer must be cancelled on hiding, not just ignored: a task left in the queue fails
    // here.
    EXPECT_FALSE(platform.queue().hasPendingTasks());
}

TEST_F(PermissionsStepTest, AWaylandSessionSaysWhichRouteEachNeedTakesAndWhatToDo) {
    microphone().setStatus(Status::authorized);
    trust().setTrusted(true);
    {
        // Scoped, so that this step is destroyed before the routes are installed. The step built
        // below finds them in place.
        PermissionsStep step;
        EXPECT_EQ(step.routesNote(), nullptr) << "only in a Wayland session";
    }
    auto routes = std::make_shared<platform::FakeInputRoutes>();
    routes->current.hotkey = {"Горячая клавиша: привязки клавиш композитора",
                              "Добавь эти строки в конфигурацию sway (~/.config/sway/config) и "
                              "перечитай её: swaymsg reload",
                              true};
    routes->current.compositorLines = {
        "bindsym --no-repeat Control_R exec '/usr/bin/drav' --press",
        "bindsym --release Control_R exec '/usr/bin/drav' --release"};
    routes->current.paste = {"Вставка: виртуальная клавиатура композитора", "", true};
    platform.platform().inputRoutes = routes;
    PermissionsStep step;
    step.resize(520, 444);  // the welcome window's content area
    step.show();
    settle();
    ASSERT_NE(step.routesNote(), nullptr);
    EXPECT_LE(step.minimumSizeHint().height(), 444) << "the note fits under the cards";
    // The hotkey route gives its title and advice, then a pointer to the settings card that has
    // the compositor lines. The lines themselves stay out of the note.
    EXPECT_EQ(step.routesNote()->text().toStdString(),
              "Горячая клавиша: привязки клавиш композитора\n"
              "Добавь эти строки в конфигурацию sway (~/.config/sway/config) и перечитай её: "
              "swaymsg reload\n"
              "Строки для sway — в настройках, в карточке «Сеанс Wayland».\n"
              "Вставка: виртуальная клавиатура композитора");
    step.setAutoFillBackground(true);  // the welcome window's dark ground, for the screenshot
    QPalette ground = step.palette();
    ground.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x22));
    step.setPalette(ground);
    screenshot(step, "permissions-wayland-sway");

    // A desktop whose remote-control dialog waits for the user.
    routes->current.paste = {"Вставка: ждёт твоего разрешения",
                             "Разреши управление клавиатурой в окне рабочего стола — тогда текст "
                             "будет вставляться сам.",
                             false};
    // Editing current tells nobody, so the test emits the signal itself. The text is read straight
    // away without settle(), so the note has to update within the emit.
    routes->changed.emit();
    EXPECT_NE(step.routesNote()->text().toStdString().find(
                  "Вставка: ждёт твоего разрешения\nРазреши управление клавиатурой"),
              std::string::npos);
    settle();
    screenshot(step, "permissions-wayland-awaiting-consent");
    step.hide();
    // The local pointer still holds the routes, and step, declared later, is destroyed before it.
    platform.platform().inputRoutes.reset();
}

}  // namespace
}  // namespace drav
