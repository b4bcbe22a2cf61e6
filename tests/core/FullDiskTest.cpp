/*
 * Runs dictations whose result cannot be stored because the disk is full, and checks what the user
 * is told, what becomes of the recording and when the entry appears. The fixture mounts a small
 * disk over the data folder, then rebuilds the state and the coordinator so that their history
 * opens there. The first test really fills that disk and drives the retries by advancing the fake
 * queue. The second leaves it alone and scripts the fake recorder to report a full disk.
 */
#include <gtest/gtest.h>

#include "core/DictationRules.h"
#include "core/DravikError.h"
#include "tests/core/DictationFixture.h"
#include "tests/support/SmallDisk.h"

namespace drav::test {
namespace {

using RecordingState = AppState::RecordingState;

const std::string notStoredText =
    "Диктовка не попала в историю: на диске нет места. Добавим её, как только место появится.";

// The data folder on a real 2 MiB tmpfs with the real SQLite history in it.
class FullDisk : public DictationTest {
protected:
    FullDisk() : disk(fp.paths().dataDirectory().parent_path()) {
        EXPECT_TRUE(disk.mounted()) << "mounting a tmpfs needs root";
        // A history opened on the small disk, in place of the fixture's.
        coordinator.reset();
        app = std::make_shared<AppState>();
        // The settings live in the new state, so the choice of the user's own key has to be made
        // again here, and the pipeline override again on the new coordinator.
        app->settings()->setUseEmbeddedKey(false);
        app->settings()->setApiKey("sk-own");
        coordinator = RecordingCoordinator::create(app);
        coordinator->pipelineBuilderOverride = [this] {
            return RecordingCoordinator::PipelineSetup{pipeline, cloudMode};
        };
    }
    // A derived destructor's body runs before its members are destroyed, so these references are
    // dropped while the disk is still mounted. Left to the base class, they would go only after
    // `disk`.
    ~FullDisk() override {
        coordinator.reset();
        app.reset();
    }
    SmallDisk disk;
};

// Mended: a dictation the history could not store was pasted and lost (only the log said so).
TEST_F(FullDisk, ADictationTheHistoryCannotStoreKeepsItsRecordingAndIsStoredOnceThereIsRoom) {
    const struct {
        const char* name;
        bool serverFails;
        std::string storedText;
    } cases[] = {
        {"transcribed", false, "Привет, мир."},
        {"the server failed", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.serverFails) {
            pipeline->behaviour = [](const std::filesystem::path&,
                                     const platform::CancelToken&) -> SpeechResult {
                throw DravikError(500, "Сервер ответил ошибкой");
            };
        }
        // Both cases share one fixture, so the count starts at 0 for the first and at 1 for the
        // second.
        const auto before = entries().size();
        disk.fillLeaving(0);
        hold(2, -10);
        const auto recording = mic().file();
        settle();
        EXPECT_EQ(state(), RecordingState::error(notStoredText));
        EXPECT_EQ(entries().size(), before);
        EXPECT_TRUE(std::filesystem::exists(recording)) << "kept until the history takes it";

        // A whole retry interval passes with the disk still full, so this attempt must fail
        // without giving up. The next one, after makeRoom(), adds exactly one entry.
        fp.queue().advance(dictation::notStoredRetrySec);
        EXPECT_EQ(entries().size(), before) << "still no room";
        disk.makeRoom();
        fp.queue().advance(dictation::notStoredRetrySec);
        ASSERT_EQ(entries().size(), before + 1);
        const auto stored = entries().front();
        EXPECT_EQ(stored.text, c.storedText);
        if (c.serverFails) {
            EXPECT_EQ(stored.audioPath, recording.string()) << "a retry needs it";
            EXPECT_TRUE(std::filesystem::exists(recording));
        } else {
            EXPECT_FALSE(std::filesystem::exists(recording)) << "served its purpose";
        }
        fp.queue().advance(3);
    }
}

TEST_F(FullDisk, AStartRefusedAndARecordingCutShortSaySoInRussian) {
    fp.audioRecorderFactory().script.prepareSucceeds = false;
    fp.audioRecorderFactory().script.diskFull = true;
    hold(2, -10);
    settle();
    EXPECT_EQ(state(), RecordingState::error("Не удалось начать запись: на диске нет места"));
    fp.queue().advance(3);

    fp.audioRecorderFactory().script.prepareSucceeds = true;
    hold(2, -10);
    settle();
    // Said once the paste is over.
    const auto cut = RecordingState::error(std::string(dictation::cutByFullDiskMessage));
    fp.queue().advance(1);
    EXPECT_EQ(state(), cut);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].text, "Привет, мир.") << "what came before the disk filled is kept";
}

}  // namespace
}  // namespace drav::test
