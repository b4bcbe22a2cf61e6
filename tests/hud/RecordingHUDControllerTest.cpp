/*
 * Checks what the recording HUD controller shows and where it puts its panel, using a fake surface
 * that records each view and position. A test launches the controller, changes the app state, the
 * history or the microphone level, and then runs the queue, because state changes reach the panel
 * on a later turn and not inside the change itself. While recording, a poll every 0.06 s feeds the
 * level into new renders; in the idle and processing states no timer is left. The controller owns
 * the surface, and the fixture keeps a plain pointer to it for inspection.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "core/AppState.h"
#include "core/AudioRecorder.h"
#include "history/HistoryStore.h"
#include "hud/RecordingHUDController.h"
#include "platform/fake/FakePlatform.h"

namespace drav {
namespace {

using RecordingState = AppState::RecordingState;
using Face = HUDView::Face;

// A panel that remembers what it was asked to show and where it was put; each face has a size.
class FakeHudSurface : public HudSurface {
public:
    // The size changes along with the face, so a placement computed after this call uses the new
    // face's measurements. A face without an entry in the table makes at() throw.
    void present(const HUDView& view) override {
        presented.push_back(view);
        size = sizes.at(view.face());
    }
    IntSize panelSize() const override { return size; }
    void moveTo(IntPoint topLeft) override { position = topLeft; }
    std::optional<IntRect> availableGeometry() const override { return available; }
    void setScreensChangedHandler(std::function<void()> handler) override {
        screensChanged = std::move(handler);
    }

    std::map<Face, IntSize> sizes{{Face::idleHandle, {126, 44}},
                                  {Face::nudgeCard, {375, 98}},
                                  {Face::catRecording, {114, 50}},
                                  {Face::catProcessing, {138, 63}},
                                  {Face::errorPill, {200, 37}}};
    std::vector<HUDView> presented;
    IntSize size;
    // Empty until the controller first moves the panel.
    std::optional<IntPoint> position;
    std::optional<IntRect> available = IntRect{0, 0, 1280, 800};
    std::function<void()> screensChanged;
};

class HudControllerTest : public testing::Test {
protected:
    // Kept apart from the fixture's construction so that a test can fill the history first. The
    // pointer is taken before ownership moves to the controller and dangles once the controller is
    // destroyed.
    void launch() {
        auto surface = std::make_unique<FakeHudSurface>();
        panel = surface.get();
        controller = std::make_unique<RecordingHUDController>(
            app, recorder, [this] { ++menuTaps; }, std::move(surface));
    }
    const HUDView& last() const { return panel->presented.back(); }
    std::size_t renders() const { return panel->presented.size(); }
    platform::FakeAudioRecorder& mic() { return *fp.audioRecorderFactory().last(); }
    // The recorder runs before the state says so, so the first poll finds a live microphone.
    // Running the queue delivers the state without letting a poll period pass.
    void startRecording() {
        recorder->start();
        app->setRecordingState(RecordingState::recording());
        fp.queue().runUntilIdle();
    }

    platform::FakePlatform fp;
    std::shared_ptr<AppState> app = std::make_shared<AppState>();
    std::shared_ptr<AudioRecorder> recorder = std::make_shared<AudioRecorder>();
    FakeHudSurface* panel = nullptr;
    std::unique_ptr<RecordingHUDController> controller;
    int menuTaps = 0;
};

TEST_F(HudControllerTest, LaunchShowsTheIdleHandleSixAboveTheBottomCentre) {
    launch();
    ASSERT_EQ(renders(), 1u);
    EXPECT_EQ(last().face(), Face::idleHandle);
    EXPECT_EQ(last().level, -60);
    // Centred: (1280 - 126) / 2 = 577. Six above the bottom edge: 800 - 44 - 6 = 750.
    EXPECT_EQ(panel->position, (IntPoint{577, 750}));

    // The current state follows on a later turn; the slow flag and the tip wait for a change.
    fp.queue().runUntilIdle();
    EXPECT_EQ(renders(), 2u);
    EXPECT_EQ(panel->position, (IntPoint{577, 750}));
    // Idle polls nothing.
    EXPECT_FALSE(fp.queue().hasPendingTasks());

    last().onMenuTap();
    EXPECT_EQ(menuTaps, 1);
}

TEST_F(HudControllerTest, APendingTipLiftsThePanelToTwentyEightUntilItGoes) {
    launch();
    fp.queue().runUntilIdle();
    const NudgeContent tip{"sparkles", "Dravik ждёт", "Нажми FN", "FN"};
    app->showNudge(tip, 9);
    EXPECT_EQ(last().face(), Face::idleHandle);  // not inside the change itself
    fp.queue().runUntilIdle();
    EXPECT_EQ(last().face(), Face::nudgeCard);
    EXPECT_EQ(last().nudge, tip);
    // The card is 375 wide, so the centre falls on 452.5 and is cut to 452.
    EXPECT_EQ(panel->position, (IntPoint{452, 800 - 98 - 28}));
    fp.queue().advance(9);
    EXPECT_EQ(last().face(), Face::idleHandle);
    EXPECT_EQ(panel->position, (IntPoint{577, 750}));
}

TEST_F(HudControllerTest, AScreenChangeRecentresOnALaterTurn) {
    launch();
    fp.queue().runUntilIdle();
    panel->available = IntRect{0, 32, 1920, 1048};
    panel->screensChanged();
    // The handler itself moves nothing; the new geometry takes effect when the queue runs.
    EXPECT_EQ(panel->position, (IntPoint{577, 750}));
    fp.queue().runUntilIdle();
    // The work area starts at y = 32, so its bottom edge is 32 + 1048 = 1080, and the handle's top
    // is at 1030. Across, (1920 - 126) / 2 = 897.
    EXPECT_EQ(panel->position, (IntPoint{897, 1080 - 44 - 6}));

    // Without a screen the panel stays where it is.
    panel->available.reset();
    panel->screensChanged();
    fp.queue().runUntilIdle();
    EXPECT_EQ(panel->position, (IntPoint{897, 1030}));
}

TEST_F(HudControllerTest, TheLevelIsPolledEverySixHundredthsOnlyWhileRecording) {
    launch();
    startRecording();
    EXPECT_EQ(last().face(), Face::catRecording);
    EXPECT_EQ(last().level, -60);
    mic().setLevel(-30);
    const auto before = renders();
    fp.queue().advance(0.06);
    EXPECT_EQ(renders(), before + 1);
    EXPECT_EQ(last().level, -30);
    EXPECT_EQ(controller->currentLevel(), -30);
    // 0.61 s holds ten more periods of 0.06 s, with 0.01 s to spare so that rounding cannot drop
    // the last one. With the first tick that makes 11 renders and 11 meter updates.
    fp.queue().advance(0.61);
    EXPECT_EQ(renders(), before + 11);
    EXPECT_EQ(mic().updateMetersCount(), 11);

    app->setRecordingState(RecordingState::processing());
    fp.queue().runUntilIdle();
    EXPECT_EQ(last().face(), Face::catProcessing);
    EXPECT_EQ(last().level, -30);  // the last reading stays
    // Both counts are taken after the switch to processing, so the five seconds that follow must
    // add nothing to either.
    const auto polled = mic().updateMetersCount();
    const auto rendered = renders();
    fp.queue().advance(5);
    EXPECT_EQ(mic().updateMetersCount(), polled);
    EXPECT_EQ(renders(), rendered);
    EXPECT_FALSE(fp.queue().hasPendingTasks());
}

TEST_F(HudControllerTest, AStoppedRecorderReadsSilenceAndThePeakKeepsItsHighest) {
    launch();
    startRecording();
    mic().setLevel(-20);
    fp.queue().advance(0.06);
    mic().setLevel(-45);
    fp.queue().advance(0.06);
    EXPECT_EQ(recorder->peakPower(), -20);
    EXPECT_EQ(last().level, -45);

    // Capture fails while the app state still says recording: the level drops to -160, but the
    // face stays, since the state alone chooses it.
    mic().failCapture();
    fp.queue().advance(0.06);
    EXPECT_EQ(last().level, -160);
    EXPECT_EQ(controller->currentLevel(), -160);
    EXPECT_EQ(recorder->peakPower(), -20);
    EXPECT_EQ(last().face(), Face::catRecording);
}

TEST_F(HudControllerTest, ANonFiniteMeterReadingCountsAsSilenceAndNeverBecomesThePeak) {
    launch();
    startRecording();
    mic().setLevel(-50);
    fp.queue().advance(0.06);
    // NaN compares false with every number, so it would be unreliable in a maximum. Read as -160
    // it lies below -50 and leaves the peak alone.
    mic().setLevel(std::numeric_limits<float>::quiet_NaN());
    fp.queue().advance(0.06);
    EXPECT_EQ(last().level, -160);
    EXPECT_EQ(recorder->peakPower(), -50);
}

TEST_F(HudControllerTest, AGoneRecorderStopsThePollWithoutARender) {
    launch();
    startRecording();
    recorder->stop();
    // Drops the fixture's reference; the recorder goes only if the controller keeps no owning one.
    // The app state still says recording, so the missing recorder is what has to end the poll. The
    // 0.3 s below would hold five ticks.
    recorder.reset();
    const auto rendered = renders();
    fp.queue().advance(0.3);
    EXPECT_EQ(renders(), rendered);
}

TEST_F(HudControllerTest, RendersReadTheCurrentValuesAndCountWordsOnlyWhenIdle) {
    HistoryEntry entry;
    entry.id = platform::Uuid::random();
    entry.createdAt = fp.clock().now();
    entry.text = "раз два три четыре";
    app->history()->add(entry);
    launch();
    fp.queue().runUntilIdle();
    EXPECT_EQ(last().wordsLastWeek, 4);

    // A new entry re-renders; refresh reads the history after the change.
    entry.id = platform::Uuid::random();
    // Saved under a fresh id, this is a second entry beside the first, and the words add up: 4 + 2
    // = 6.
    entry.text = "пять шесть";
    app->history()->add(entry);
    fp.queue().runUntilIdle();
    EXPECT_EQ(last().wordsLastWeek, 6);

    startRecording();
    // The history still holds six words; outside the idle state the view carries zero instead of a
    // count.
    EXPECT_EQ(last().wordsLastWeek, 0);
    fp.queue().advance(0.06);
    EXPECT_EQ(last().wordsLastWeek, 0);

    // The slow flag comes with the state that reads it.
    app->setRecordingState(RecordingState::processing());
    app->setSlowProcessing(true);
    fp.queue().runUntilIdle();
    EXPECT_TRUE(last().slowProcessing);
    EXPECT_TRUE(last().showsSlowLine());
    EXPECT_EQ(last().wordsLastWeek, 0);
}

TEST_F(HudControllerTest, DeliveriesAfterTheControllerIsGoneDoNothing) {
    launch();
    app->setRecordingState(RecordingState::recording());
    app->setSlowProcessing(true);
    // Copied out because last() refers into the panel, which is destroyed with the controller. Two
    // state changes are also still undelivered at this point, so both the queue and the callback
    // outlive their target.
    auto tap = last().onMenuTap;
    controller.reset();
    fp.queue().runUntilIdle();
    fp.queue().advance(1);
    tap();
    EXPECT_EQ(menuTaps, 0);
    EXPECT_FALSE(fp.queue().hasPendingTasks());
}

}  // namespace
}  // namespace drav
