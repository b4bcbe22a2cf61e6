/*
 * Drives the microphone and accessibility permission rows against a fake platform whose queue the
 * tests advance by hand, so sixty polls take no real time. A test first sets the permission state
 * in the fake, then builds a row, presses its button and steps the queue; in the polling tests a
 * step of 1 yields one status read. The rows take no platform argument, so the fake has to be in
 * place before they are built. Its counters run on through a whole test, and a loop therefore
 * compares read counts with a baseline.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QVBoxLayout>
#include <thread>

#include "PaneScreenshot.h"
#include "platform/fake/FakePlatform.h"
#include "ui/panes/AccessibilityPermissionRow.h"
#include "ui/panes/LoginFormPieces.h"
#include "ui/panes/MicrophonePermissionRow.h"
#include "hud/Theme.h"
#include "ui/panes/PermissionRowLayout.h"

namespace drav {
namespace {

using Status = platform::MicrophonePermission::Status;

// Counts the spontaneous hides (the window system's, not the program's) a widget receives.
struct SpontaneousHides : QObject {
    // Only tested for being above zero, because how many hides one minimise produces is left to
    // the window system.
    int count = 0;
    // Returning false passes the event on, so the watched row still receives the very hide whose
    // effect is being tested.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && event->spontaneous()) ++count;
        return false;
    }
};

class PermissionRowsTest : public testing::Test {
protected:
    // Clicks the real button rather than calling the row's method, so the connection between the
    // two is tested as well. The row must have been built first, as the pointer starts out null.
    void pressMicrophone() { microphone->layoutView()->button()->click(); }
    void pressAccessibility() { accessibility->layoutView()->button()->click(); }

    // Declared before the rows and so destroyed after them: a row that is still polling at the end
    // of a test goes away while the platform exists.
    platform::FakePlatform platform;
    std::unique_ptr<MicrophonePermissionRow> microphone;
    std::unique_ptr<AccessibilityPermissionRow> accessibility;
};

TEST(MicrophoneSubtitle, NamesEveryStatusRestrictedLikeDenied) {
    const struct {
        Status status;
        const char* subtitle;
    } cases[] = {
        {Status::notDetermined, "Запросим разрешение при первой записи"},
        {Status::restricted, "Доступ заблокирован — нужно открыть настройки системы"},
        {Status::denied, "Доступ заблокирован — нужно открыть настройки системы"},
        {Status::authorized, "Tessik может записывать диктовку"},
        {Status::unknown, "Запрос при первой записи"},
    };
    // Restricted and denied share one text because the user has the same thing to do in both
    // cases, while unknown has wording of its own and does not fall back to that of notDetermined.
    for (const auto& c : cases) EXPECT_EQ(microphoneSubtitle(c.status), c.subtitle);
}

TEST_F(PermissionRowsTest, BlockedMicrophonePollsSixtyReadsThenStopsAndASecondPressStartsAgain) {
    for (Status blocked : {Status::denied, Status::restricted}) {
        SCOPED_TRACE(static_cast<int>(blocked));
        platform.microphonePermission().setStatus(blocked);
        microphone = std::make_unique<MicrophonePermissionRow>(blocked);
        // Taken after the row is built, so reads made during construction are not counted, and
        // taken anew on each pass because the fake keeps counting across both statuses.
        const int readsBefore = platform.microphonePermission().readCount();
        pressMicrophone();
        // A blocked status cannot be asked for again, so the press must make no request. It opens
        // no URL through the workspace either; what the test expects to see is the poll.
        EXPECT_TRUE(platform.workspace().openedURLs().empty());
        EXPECT_EQ(platform.microphonePermission().requestCount(), 0);
        platform.queue().advance(30);
        EXPECT_EQ(platform.microphonePermission().readCount() - readsBefore, 30);
        // A second press starts a fresh count of sixty.
        pressMicrophone();
        // With the count restarted at the second press, 59 steps leave one read to go and the next
        // step ends the poll. Had the press kept the old count, polling would have stopped after
        // 30 of these steps.
        platform.queue().advance(59);
        EXPECT_TRUE(microphone->isPolling());
        platform.queue().advance(1);
        EXPECT_FALSE(microphone->isPolling());
        // Ten further steps must add nothing: 30 reads before the second press and 60 after it
        // make 90. Two polls running side by side would give a higher number.
        platform.queue().advance(10);
        EXPECT_EQ(platform.microphonePermission().readCount() - readsBefore, 90);
        EXPECT_FALSE(microphone->layoutView()->granted());
    }
}

TEST_F(PermissionRowsTest, AGrantDuringThePollEndsItAndShowsDone) {
    platform.microphonePermission().setStatus(Status::denied);
    microphone = std::make_unique<MicrophonePermissionRow>(Status::denied);
    pressMicrophone();
    // Three reads still find the permission denied. The status then changes between two reads, so
    // the row can only learn of it from the fourth, long before the sixty run out.
    platform.queue().advance(3);
    platform.microphonePermission().setStatus(Status::authorized);
    platform.queue().advance(1);
    EXPECT_FALSE(microphone->isPolling());
    EXPECT_EQ(microphone->status(), Status::authorized);
    EXPECT_TRUE(microphone->layoutView()->granted());
    EXPECT_EQ(microphone->layoutView()->subtitle(), "Tessik может записывать диктовку");
    // A granted microphone's button does nothing.
    microphone->requestOrOpenSettings();
    EXPECT_FALSE(microphone->isPolling());
    EXPECT_EQ(platform.microphonePermission().requestCount(), 0);
}

TEST_F(PermissionRowsTest, HidingCancelsThePollAndShowingOrActivationRefreshes) {
    QWidget host;
    // Adding the rows to this layout makes them children of the host, which deletes them. The host
    // is a local, so they are gone before the fixture's platform is.
    auto* layout = new QVBoxLayout(&host);
    platform.microphonePermission().setStatus(Status::denied);
    platform.accessibilityTrust().setTrusted(false);
    auto* mic = new MicrophonePermissionRow(Status::denied);
    auto* ax = new AccessibilityPermissionRow(false);
    layout->addWidget(mic);
    layout->addWidget(ax);
    // The rows must be on screen before they can be hidden. Showing also rereads the permissions,
    // which is why the fake was given the same states as the constructors.
    host.show();
    mic->requestOrOpenSettings();
    ax->requestAccess();
    ASSERT_TRUE(mic->isPolling());
    ASSERT_TRUE(ax->isPolling());
    // Minimising the window hides the rows spontaneously; they have not gone away.
    SpontaneousHides hides;
    mic->installEventFilter(&hides);
    host.setWindowState(Qt::WindowMinimized);
    // Stops the test if the window system sent no spontaneous hide, since the checks after it
    // would then pass without showing anything.
    ASSERT_GT(hides.count, 0);
    EXPECT_TRUE(mic->isPolling());
    EXPECT_TRUE(ax->isPolling());
    const int readsBefore = platform.microphonePermission().readCount();
    // One step gives one read, so the poll really goes on behind a minimised window and is not
    // merely flagged as running.
    platform.queue().advance(1);
    EXPECT_EQ(platform.microphonePermission().readCount() - readsBefore, 1);
    host.setWindowState(Qt::WindowNoState);
    // This hide comes from the program and is not spontaneous, so it counts as the rows going away
    // and must end both polls.
    host.hide();
    EXPECT_FALSE(mic->isPolling());
    EXPECT_FALSE(ax->isPolling());

    platform.microphonePermission().setStatus(Status::authorized);
    platform.accessibilityTrust().setTrusted(true);
    // Both polls are over and the rows are hidden, so this signal is the only thing that can bring
    // in the new states.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(mic->status(), Status::authorized);
    EXPECT_TRUE(ax->granted());

    // Refreshing has to work in both directions: a permission withdrawn while the rows were hidden
    // must replace the granted look when they are shown.
    platform.microphonePermission().setStatus(Status::denied);
    platform.accessibilityTrust().setTrusted(false);
    host.show();
    EXPECT_EQ(mic->status(), Status::denied);
    EXPECT_FALSE(ax->granted());
    // Appearing again does not restart polling.
    EXPECT_FALSE(mic->isPolling());
}

TEST_F(PermissionRowsTest,
       UndeterminedOrUnknownAsksWithoutPollingAndTheAnswerMayComeFromAnyThread) {
    for (Status asked : {Status::notDetermined, Status::unknown}) {
        SCOPED_TRACE(static_cast<int>(asked));
        platform.microphonePermission().setStatus(asked);
        microphone = std::make_unique<MicrophonePermissionRow>(asked);
        EXPECT_EQ(microphone->layoutView()->subtitle(), microphoneSubtitle(asked));
        pressMicrophone();
        // One pending request on the second pass too, so the answer given in the first pass must
        // have used up its own.
        EXPECT_EQ(platform.microphonePermission().pendingRequestCount(), 1);
        EXPECT_FALSE(microphone->isPolling());

        std::thread answer(
            [&] { platform.microphonePermission().answerRequests(Status::authorized); });
        // Joining first means the answer has been fully delivered before the status is read. The
        // old status then shows that the answering thread left the row alone and only queued the
        // refresh.
        answer.join();
        EXPECT_EQ(microphone->status(), asked);  // the refresh waits for the main queue
        platform.queue().runUntilIdle();
        EXPECT_EQ(microphone->status(), Status::authorized);
        EXPECT_TRUE(microphone->layoutView()->granted());
    }
    // An answer after the row is gone finds nothing to refresh.
    platform.microphonePermission().setStatus(Status::unknown);
    microphone = std::make_unique<MicrophonePermissionRow>(Status::unknown);
    pressMicrophone();
    // The row is destroyed while its request is still open. No expectation follows: the test is
    // that the answer and the queued work run to the end without touching the deleted row.
    microphone.reset();
    platform.microphonePermission().answerRequests(Status::denied);
    platform.queue().runUntilIdle();
}

TEST_F(PermissionRowsTest, AccessibilityTrustedAtThePressOpensNothingAndTheFirstReadGrants) {
    platform.accessibilityTrust().setTrusted(true);
    accessibility = std::make_unique<AccessibilityPermissionRow>(false);
    pressAccessibility();
    EXPECT_EQ(platform.accessibilityTrust().promptCount(), 1);
    EXPECT_TRUE(platform.alerts().shown().empty());
    // The press does not update the row even though trust is already there; the first read of the
    // poll does, and it ends the poll as well.
    EXPECT_FALSE(accessibility->granted());
    platform.queue().advance(1);
    EXPECT_TRUE(accessibility->granted());
    EXPECT_FALSE(accessibility->isPolling());
}

TEST_F(PermissionRowsTest, AccessibilityUntrustedPromptsExplainsAndPollsSixtyTimes) {
    platform.accessibilityTrust().setTrusted(false);
    accessibility = std::make_unique<AccessibilityPermissionRow>(false);
    pressAccessibility();
    EXPECT_EQ(platform.accessibilityTrust().promptCount(), 1);
    EXPECT_EQ(platform.alerts().messageTexts(), std::vector<std::string>{"Автовставка недоступна"});
    EXPECT_TRUE(platform.workspace().openedURLs().empty());
    platform.queue().advance(30);
    // Same count as for the microphone: 30 reads are dropped, then 59 leave the poll running and
    // the 60th ends it.
    pressAccessibility();  // a fresh count
    platform.queue().advance(59);
    EXPECT_TRUE(accessibility->isPolling());
    platform.queue().advance(1);
    EXPECT_FALSE(accessibility->isPolling());
    EXPECT_FALSE(accessibility->layoutView()->granted());
    EXPECT_EQ(accessibility->layoutView()->subtitle(),
              "Чтобы вставлять распознанный текст в активное поле любого приложения");
}

TEST_F(PermissionRowsTest, ScreenshotsBothWays) {
    for (bool granted : {false, true}) {
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, themeBackground());
        host.setPalette(palette);
        host.setFixedWidth(560);
        // The fake must agree with the constructor arguments below, because showing a row rereads
        // the platform and would replace a state that differs.
        platform.accessibilityTrust().setTrusted(granted);
        platform.microphonePermission().setStatus(granted ? Status::authorized : Status::denied);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(22, 22, 22, 22);
        layout->addWidget(new AccessibilityPermissionRow(granted));
        layout->addWidget(
            new MicrophonePermissionRow(granted ? Status::authorized : Status::denied));
        host.show();
        EXPECT_TRUE(test::savePaneScreenshot(
            host, granted ? "permission-rows-granted" : "permission-rows-missing"));
    }
}

}  // namespace
}  // namespace drav
