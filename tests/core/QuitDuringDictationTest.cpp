#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "core/DictationRules.h"
#include "platform/Paths.h"
#include "tests/core/DictationFixture.h"

namespace drav::test {
namespace {

using Kind = AppState::RecordingState::Kind;
using RecordingState = AppState::RecordingState;

const std::string interruptedText =
    "Диктовка прервана: программа закрылась. Жми «Распознать ещё раз» в истории.";

class QuitDuringDictation : public DictationTest {
protected:
    // Asks for the save with the grace a quit gives; true once it reported done.
    std::shared_ptr<bool> quit(double graceSec = dictation::quitGraceSec) {
        auto saved = std::make_shared<bool>(false);
        coordinator->saveBeforeQuit(graceSec, [saved] { *saved = true; });
        return saved;
    }
    std::filesystem::path audioFolder() { return fp.paths().audioDirectory(); }
    std::filesystem::path recordingsFolder() { return fp.paths().recordingsDirectory(); }
};

TEST_F(QuitDuringDictation, ARecordingInProgressBecomesAFailedEntryThatARetryTranscribes) {
    installRetryHook(*app, coordinator);
    coordinator->handleKeyDown();
    mic().setLevel(-10);
    fp.queue().advance(3.5);
    const auto file = mic().file();
    // The save asks the display nothing (it may be gone): the name is the one of the start.
    fp.workspace().setFrontmostApplicationName("Терминал");

    const auto saved = quit();
    EXPECT_TRUE(*saved) << "nothing to wait for";
    const auto kept = audioFolder() / file.filename();
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing stays in the temporary folder";
    ASSERT_TRUE(std::filesystem::exists(kept));
    struct stat info {};
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto list = entries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].errorMessage, interruptedText);
    EXPECT_EQ(list[0].audioPath, kept.string());
    EXPECT_DOUBLE_EQ(list[0].durationSec, 3.5);
    EXPECT_EQ(list[0].appContext, "Редактор");
    EXPECT_EQ(list[0].text, "");

    // No new dictation starts while the program ends.
    const int recorders = fp.audioRecorderFactory().madeCount();
    coordinator->handleKeyDown();
    coordinator->toggleRecording();
    EXPECT_EQ(fp.audioRecorderFactory().madeCount(), recorders);

    // The entry is what a retry needs: the saved recording is transcribed and replaces it.
    bool retried = false;
    app->retryTranscriptionHook(list[0].id, [&] { retried = true; });
    fp.queue().runUntil([&] { return retried; });
    list = entries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "Привет, мир.");
    EXPECT_EQ(list[0].errorMessage, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(kept)) << "a successful retry frees the recording";
}

// What a release would have discarded is discarded at a quit too, and leaves no file behind.
TEST_F(QuitDuringDictation, ARecordingTheDropRulesDiscardLeavesNothing) {
    struct Case {
        double seconds;
        float peakDb;
        bool releasedFirst;  // a short tap: the recording waits for a second tap
    };
    const Case cases[] = {{0.8, -10, false}, {0.3, -10, true}, {5, -45, false}, {2, -25, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.peakDb << " dB");
        auto fresh = std::make_shared<AppState>();
        coordinator = RecordingCoordinator::create(fresh);
        coordinator->handleKeyDown();
        mic().setLevel(c.peakDb);
        fp.queue().advance(c.seconds);
        if (c.releasedFirst) coordinator->handleKeyUp();
        const auto file = mic().file();
        EXPECT_TRUE(*quit());
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(fresh->history()->entries.get().empty());
        EXPECT_TRUE(fresh->recordingState().get().is(Kind::idle));
        fp.queue().advance(1);  // the double-tap window would have closed: nothing happens
        EXPECT_TRUE(fresh->history()->entries.get().empty());
    }
}

TEST_F(QuitDuringDictation, ADictationOnItsWayMayFinishAndPasteWithinTheGrace) {
    std::atomic<bool> answer{false};
    pipeline->behaviour = [&](const std::filesystem::path&, const platform::CancelToken& cancel) {
        while (!answer && !cancel.isCancelled()) cancel.sleepFor(std::chrono::milliseconds(2));
        cancel.throwIfCancelled();
        return SpeechResult{"Привет, мир.", std::nullopt};
    };
    hold(3, -10);
    fp.queue().runUntilIdle();
    ASSERT_TRUE(state().is(Kind::processing));

    const auto saved = quit();
    fp.queue().advance(1.5);
    EXPECT_FALSE(*saved);
    answer = true;
    ASSERT_TRUE(fp.queue().runUntil([&] { return !entries().empty(); }));
    // The paste takes its own moments on the queue; the program waits for them within the grace.
    for (int step = 0; step < 9 && !*saved; ++step) fp.queue().advance(0.05);
    EXPECT_TRUE(*saved);
    const auto list = entries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "Привет, мир.");
    EXPECT_EQ(list[0].errorMessage, std::nullopt);
    bool pasted = false;
    for (const auto& event : fp.keyEventPoster().posted())
        pasted |= event.keyDown && event.keyCode == platform::KeyEventPoster::keyCodeV;
    EXPECT_TRUE(pasted) << "the program ends after the paste, not before";
}

TEST_F(QuitDuringDictation, ADictationStillOnItsWayAfterTheGraceIsKeptForARetry) {
    pipeline->hangNotingCancel();
    hold(4, -10);
    const auto file = mic().file();
    fp.queue().runUntilIdle();
    ASSERT_TRUE(state().is(Kind::processing));

    const auto saved = quit();
    fp.queue().advance(1.9);
    EXPECT_FALSE(*saved);
    EXPECT_TRUE(entries().empty());
    fp.queue().advance(0.1);
    EXPECT_TRUE(*saved);
    const auto kept = audioFolder() / file.filename();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(kept));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].errorMessage, interruptedText);
    EXPECT_EQ(entries()[0].audioPath, kept.string());
    EXPECT_DOUBLE_EQ(entries()[0].durationSec, 4);

    // The cancelled run's late failure adds nothing.
    ASSERT_TRUE(fp.queue().runUntil([&] { return pipeline->sawCancel.load(); }));
    fp.queue().runUntilIdle();
    fp.queue().advance(30);
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(kept));
}

// A program that must end now (its display is gone) keeps the dictation at once, also when a
// quit was already waiting for it.
TEST_F(QuitDuringDictation, WithNoGraceADictationOnItsWayIsKeptBeforeTheCallReturns) {
    pipeline->behaviour = ScriptedPipeline::hang;
    for (const bool quitWaiting : {false, true}) {
        SCOPED_TRACE(quitWaiting ? "while a quit waits" : "at once");
        app = std::make_shared<AppState>();
        coordinator = RecordingCoordinator::create(app);
        coordinator->pipelineBuilderOverride = [this] {
            return RecordingCoordinator::PipelineSetup{pipeline, cloudMode};
        };
        const std::size_t before = entries().size();  // the rounds share one history file
        hold(4, -10);
        fp.queue().runUntilIdle();
        ASSERT_TRUE(state().is(Kind::processing));
        const auto waiting = quitWaiting ? quit() : nullptr;
        EXPECT_TRUE(*quit(0));
        if (waiting) {
            EXPECT_TRUE(*waiting);
        }
        ASSERT_EQ(entries().size(), before + 1);
        EXPECT_EQ(entries()[0].errorMessage, interruptedText);
        ASSERT_TRUE(entries()[0].audioPath.has_value());
        EXPECT_TRUE(std::filesystem::exists(*entries()[0].audioPath));
    }
}

TEST_F(QuitDuringDictation, AQuitRequestAfterTheSaveIsAnsweredAtOnce) {
    EXPECT_TRUE(*quit());
    EXPECT_TRUE(*quit()) << "the terminate of a later request still ends the program";
    EXPECT_TRUE(entries().empty());
}

class LeftRecordings : public QuitDuringDictation {
protected:
    std::filesystem::path leave(const std::string& name, std::string contents = "m4a") {
        return leaveIn(recordingsFolder(), name, contents);
    }
    std::filesystem::path leaveIn(const std::filesystem::path& folder, const std::string& name,
                                  std::string contents = "m4a") {
        std::filesystem::create_directories(folder);
        const auto path = folder / name;
        std::ofstream(path) << contents;
        return path;
    }
    void recover() {
        bool done = false;
        coordinator->recoverLeftRecordings([&] { done = true; });
        ASSERT_TRUE(fp.queue().runUntil([&] { return done; }));
    }
    std::vector<float> seconds(double length) {
        return std::vector<float>(static_cast<std::size_t>(length * 16000), 0.1f);
    }
};

// Mended: a recording under 1.2 s used to be removed as unusable though it held the user's words.
TEST_F(LeftRecordings, OnesHoldingSoundBecomeEntriesOnceAndOthersAreRemoved) {
    const std::string id = "0F8E2C84-4C3B-4E8A-9D6B-2A7C1E5F3B90";
    const auto readable = leave("tessik-" + id + ".m4a");
    fp.audioDecoder().setSamples(readable, seconds(3.25));
    const auto broken = leave("tessik-1C6A7E2B-9F40-4D3E-8B21-5E7F0A9C4D12.m4a");
    fp.audioDecoder().setError(
        broken, platform::AudioDecodeError(platform::AudioDecodeError::Kind::openFailed, "moov"));
    const auto short_ = leave("tessik-7B3D9E51-2C84-4F6A-A1E0-93D5C8B27F46.m4a");
    fp.audioDecoder().setSamples(short_, seconds(0.5));
    const auto silent = leave("tessik-2D4F6A8C-1E3B-4D5F-8A7C-9B0E2F4A6C8D.m4a");
    fp.audioDecoder().setSamples(silent, {});
    // Not ours: another name, a lower-case id, a link at our name.
    const std::vector<std::filesystem::path> foreign = {
        leave("tessik-notes.m4a"), leave("tessik-" + id + ".m4a.part"), leave("other.m4a"),
        leave("tessik-0f8e2c84-4c3b-4e8a-9d6b-2a7c1e5f3b91.m4a")};
    const auto link = recordingsFolder() / "tessik-5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.m4a";
    std::filesystem::create_symlink(foreign[0], link);
    const auto modified = std::filesystem::last_write_time(readable);

    recover();
    const auto kept = audioFolder() / readable.filename();
    EXPECT_FALSE(std::filesystem::exists(readable));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(broken));
    EXPECT_FALSE(std::filesystem::exists(silent));
    EXPECT_TRUE(std::filesystem::exists(audioFolder() / short_.filename()));
    for (const auto& path : foreign) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    auto list = entries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_DOUBLE_EQ(list[1].durationSec, 0.5);
    std::erase_if(list, [&](const HistoryEntry& e) { return e.durationSec == 0.5; });
    EXPECT_EQ(list[0].errorMessage, interruptedText);
    EXPECT_EQ(list[0].audioPath, kept.string());
    EXPECT_DOUBLE_EQ(list[0].durationSec, 3.25);
    // Filed under the time it was recorded, not the time it was found.
    const auto recordedAt = std::chrono::file_clock::to_sys(modified);
    EXPECT_LT(std::chrono::abs(list[0].createdAt - recordedAt), std::chrono::seconds(1));

    recover();
    EXPECT_EQ(entries().size(), 2u) << "found once";
}

// A run killed between storing a dictation and removing its recording: the next start finds
// the recording, knows its dictation is stored, and files it no second time.
TEST_F(LeftRecordings, TheRecordingOfAStoredDictationIsRemovedNotFiledAgain) {
    hold(3, -10);
    const auto recording = mic().file();
    settle();
    ASSERT_EQ(entries().size(), 1u);
    ASSERT_FALSE(std::filesystem::exists(recording));
    // As the kill left it: the same recording still there.
    std::ofstream(recording) << "audio";
    fp.audioDecoder().setSamples(recording, seconds(3));

    recover();
    EXPECT_FALSE(std::filesystem::exists(recording));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].text, "Привет, мир.");
    EXPECT_TRUE(fp.log().containsPrefix(platform::Log::Level::info,
                                        "Removed the recording of a stored dictation: "));
}

TEST_F(LeftRecordings, OneThatCannotBeMovedIsNamedWhereItLiesAndNotFiledTwice) {
    const auto folder = audioFolder();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "a file where the folder should be";
    ASSERT_TRUE(std::filesystem::is_regular_file(folder));
    const auto readable = leave("tessik-3E9A1D7C-5B2F-4C8E-9A6D-1F0B2E3C4D5A.m4a");
    fp.audioDecoder().setSamples(readable, seconds(2));

    recover();
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].audioPath, readable.string());
    EXPECT_TRUE(std::filesystem::exists(readable));
    recover();
    EXPECT_EQ(entries().size(), 1u);
}

// Older versions left their recordings straight in the shared temporary folder: each is still
// the user's dictation, completed in the private folder.
TEST_F(LeftRecordings, OnesLeftInTheTemporaryFolderByOlderVersionsAreRecoveredOnce) {
    const auto old =
        leaveIn(fp.paths().temporaryDirectory(), "tessik-6C2E4A8D-3F1B-4E7A-9C5D-0B8F2A4E6C1D.m4a");
    const auto inPrivate = recordingsFolder() / old.filename();
    fp.audioDecoder().setSamples(inPrivate, seconds(2));
    std::vector<std::filesystem::path> completed;
    std::mutex mutex;
    fp.audioRecorderFactory().completeCutOff = [&](const std::filesystem::path& file) {
        std::lock_guard lock(mutex);
        completed.push_back(file);
        return platform::LeftRecordingOutcome::complete;
    };
    recover();
    EXPECT_EQ(completed, std::vector<std::filesystem::path>{inPrivate});
    EXPECT_FALSE(std::filesystem::exists(old));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].audioPath, (audioFolder() / old.filename()).string());
    recover();
    EXPECT_EQ(entries().size(), 1u);
}

// A recording whose completion could not finish (no room for its working file, say) is neither
// removed nor filed: the next start tries again.
TEST_F(LeftRecordings, OneThatCannotBeCompletedNowStaysForTheNextStart) {
    const auto left = leave("tessik-9A7C5E3B-1D2F-4A6B-8C0E-2F4A6B8C0D1E.m4a");
    fp.audioDecoder().setSamples(left, seconds(2));
    auto outcome = platform::LeftRecordingOutcome::unfinished;
    fp.audioRecorderFactory().completeCutOff = [&](const std::filesystem::path&) {
        return outcome;
    };
    recover();
    EXPECT_TRUE(std::filesystem::exists(left));
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(
        fp.log().containsPrefix(platform::Log::Level::info,
                                "Kept a recording left by an earlier run for the next start: "));

    outcome = platform::LeftRecordingOutcome::complete;
    recover();
    EXPECT_EQ(entries().size(), 1u);
}

}  // namespace
}  // namespace drav::test
