/*
 * Tests the main window's view against a real coordinator from the dictation fixture, with the
 * speech pipeline's answer replaced where a failure is wanted. The retry tests first make a failed
 * dictation, then call startRetry() and run the fake platform's queue until the view lists no
 * retry. The others check what section changes report and when the record button starts a
 * dictation.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "core/DravikError.h"
#include "tests/core/DictationFixture.h"
#include "ui/main/BigMicButton.h"
#include "ui/main/MainView.h"
#include "ui/main/MainWindowHost.h"

namespace drav::test {
namespace {

using Kind = AppState::RecordingState::Kind;
using Json = platform::json::Value;

// The application's side of the window: its coordinator once launch is over, and a count of
// the times it was asked to show the window.
class RecordingHost : public MainWindowHost {
public:
    // Null until a test sets the coordinator, which stands for a launch that is not over.
    std::shared_ptr<RecordingCoordinator> recordingCoordinator() override { return coordinator; }
    void showMainWindow() override { ++shows; }

    std::shared_ptr<RecordingCoordinator> coordinator;
    int shows = 0;
};

// Adds a view and its host to the dictation fixture, together with the steps the retry tests
// share.
class MainViewDictation : public DictationTest {
protected:
    // A dictation whose transcription failed, its recording kept for a retry.
    HistoryEntry failedDictation() {
        // Kept to be put back below, so that only this dictation fails and a retry gets the
        // fixture's normal answer unless the test replaces it.
        const auto answer = pipeline->behaviour;
        pipeline->behaviour = [](const std::filesystem::path&,
                                 const platform::CancelToken&) -> SpeechResult {
            throw DravikError(502, "Плохой шлюз");
        };
        hold(2, -10);
        settle();
        fp.queue().advance(3);
        pipeline->behaviour = answer;
        // Returns a snapshot; a test must call entries() again to see what a retry changed.
        return entries().at(0);
    }
    void waitForRetries() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(fp.queue().runUntil([&] { return view.retryingIds().empty(); }));
        fp.queue().runUntilIdle();
    }

    // Declared before the view, which is given its address, so the host is destroyed after it.
    RecordingHost host;
    MainView view{*app, &host};
};

TEST_F(MainViewDictation, ASuccessfulRetryRemovesTheControlAndTheRecording) {
    // Retries reach the coordinator through this hook on the app; host.coordinator stays null in
    // the retry tests.
    installRetryHook(*app, coordinator);
    const auto failed = failedDictation();
    ASSERT_TRUE(MainView::hasSavedRecording(failed));
    // Taken from the entry before the retry, since the retried one no longer has a saved recording
    // to name the file.
    const auto audio = *failed.audioPath;

    view.startRetry(failed.id);
    // The id is listed as soon as startRetry() returns, before the queue runs, which is how the
    // second tap can meet a retry in progress. Were that tap to start another, the pipeline would
    // count three calls instead of two.
    EXPECT_EQ(view.retryingIds(), std::set<platform::Uuid>{failed.id});
    view.startRetry(failed.id);  // a second tap while it runs
    waitForRetries();

    const auto retried = entries().at(0);
    EXPECT_EQ(MainView::rowTitle(retried), "Привет, мир.");
    EXPECT_FALSE(MainView::hasSavedRecording(retried));
    EXPECT_FALSE(std::filesystem::exists(audio));
    EXPECT_EQ(pipeline->calls, 2) << "one dictation, one retry";
}

TEST_F(MainViewDictation, AFailedRetryKeepsTheControlAndTheRecording) {
    installRetryHook(*app, coordinator);
    const auto failed = failedDictation();
    // Set after failedDictation(), which restores the previous behaviour on its way out.
    pipeline->behaviour = [](const std::filesystem::path&,
                             const platform::CancelToken&) -> SpeechResult {
        throw DravikError(503, "Снова нет");
    };
    view.startRetry(failed.id);
    waitForRetries();

    const auto after = entries().at(0);
    EXPECT_TRUE(MainView::rowTitle(after).starts_with("Ошибка: ")) << MainView::rowTitle(after);
    // The two failures carry different codes and texts, so a changed message proves that the retry
    // ran and its error replaced the first.
    EXPECT_NE(after.errorMessage, failed.errorMessage);
    EXPECT_TRUE(MainView::hasSavedRecording(after));
    EXPECT_TRUE(view.retryingIds().empty()) << "free to try again";
}

TEST_F(MainViewDictation, OnlyAChangeOfSectionIsReportedAndThePillReportsNothing) {
    view.select(MainSection::insights);
    // Selecting the section already shown must not be reported again.
    view.select(MainSection::insights);
    EXPECT_EQ(app->mainSection().get(), MainSection::insights);
    // The pill also changes the section, to account, and shows the window, yet the single event
    // expected below is the one for insights.
    view.statusPillTapped(true);
    EXPECT_EQ(app->mainSection().get(), MainSection::account);
    EXPECT_EQ(host.shows, 1);
    EXPECT_TRUE(fp.log().contains(platform::Log::Level::info, "status pill tapped, loggedIn=true"));

    const auto events = web.eventsAfterSettling("section_opened");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].properties, (Json{{"section", "insights"}}));
}

TEST_F(MainViewDictation, TheRecordButtonTogglesOnlyOnceTheCoordinatorExists) {
    // Later counts are compared with this one, so recorders made during setup do not matter.
    const int recorders = fp.audioRecorderFactory().madeCount();
    // A view without a host has nobody to ask for a coordinator; a click on its button must simply
    // do nothing.
    MainView withoutDelegate(*app, nullptr);
    BigMicButton orphan(withoutDelegate);
    QTest::mouseClick(&orphan, Qt::LeftButton);
    BigMicButton button(view);
    QTest::mouseClick(&button, Qt::LeftButton);  // launch not finished: no coordinator yet
    EXPECT_TRUE(state().is(Kind::idle));
    EXPECT_EQ(fp.audioRecorderFactory().madeCount(), recorders) << "no recording was started";

    // The host is asked at every press, so the coordinator counts once launch has made it.
    host.coordinator = coordinator;
    // The same button and view as before: only the host's answer has changed, so nothing may have
    // been remembered from the first press.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(state().is(Kind::recording));
    mic().setLevel(-10);
    fp.queue().advance(2);
    // The next press ends the recording, and its text arrives as the newest entry.
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
    EXPECT_EQ(entries().at(0).text, "Привет, мир.");
}

}  // namespace
}  // namespace drav::test
