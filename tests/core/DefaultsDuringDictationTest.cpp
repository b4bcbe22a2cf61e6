#include <gtest/gtest.h>

#include <chrono>

#include "platform/files/JsonFileUserDefaults.h"
#include "tests/core/DictationFixture.h"
#include "tests/support/InstrumentedFileWriter.h"

namespace drav::test {
namespace {

// Dictations over the real defaults file, whose writes go through a disk the test watches.
class DefaultsDuringDictation : public DictationTest {
protected:
    platform::JsonFileUserDefaults& useDefaultsFile(std::chrono::milliseconds gatherFor) {
        auto defaults = std::make_shared<platform::JsonFileUserDefaults>(
            fp.paths().userDefaultsFile(), fp.log(),
            platform::JsonFileUserDefaults::Writing{gatherFor, disk->writeFile()});
        fp.platform().userDefaults = defaults;
        return *defaults;
    }
    int pasteKeystrokes() {
        int downs = 0;
        for (const auto& event : fp.keyEventPoster().posted())
            downs += event.keyDown && event.keyCode == platform::KeyEventPoster::keyCodeV;
        return downs;
    }
    std::int64_t requestsOnDisk() {
        return platform::JsonFileUserDefaults(fp.paths().userDefaultsFile(), fp.log())
            .integerValue("total_requests")
            .valueOr(-1);
    }

    std::shared_ptr<InstrumentedFileWriter> disk = InstrumentedFileWriter::create();
};

// The request mark (twice), the spend and the month's total of a dictation are one write, and
// it is not made while the dictation runs on the main thread.
TEST_F(DefaultsDuringDictation, EachDictationWritesTheDefaultsOnceAndNotBeforeThePaste) {
    auto& defaults = useDefaultsFile(std::chrono::hours(1));
    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation);
        hold(4, -12);
        settle();
        EXPECT_EQ(pasteKeystrokes(), dictation);
        EXPECT_EQ(disk->started(), dictation - 1);
        defaults.flush();
        EXPECT_EQ(disk->finished(), dictation);
        EXPECT_EQ(requestsOnDisk(), dictation);
        fp.queue().advance(1);
    }
    EXPECT_EQ(disk->threads().count(std::this_thread::get_id()), 0u);
}

TEST_F(DefaultsDuringDictation, ADefaultsWriteHangingOnTheDiskDoesNotDelayThePasteKeystroke) {
    // Held until released, a minute at most: a paste that waited for the write would come after it.
    disk->hold(std::chrono::minutes(1));
    auto& defaults = useDefaultsFile(std::chrono::milliseconds(0));
    app->settings()->setShowInDock(true);
    ASSERT_TRUE(disk->waitUntilStarted(1)) << "a write is on its way to the slow disk";

    hold(4, -12);
    settle();
    EXPECT_EQ(pasteKeystrokes(), 1);
    EXPECT_EQ(disk->finished(), 0) << "the keystroke came while the disk still held the write";

    disk->release();
    defaults.flush();
    EXPECT_EQ(requestsOnDisk(), 1);
}

}  // namespace
}  // namespace drav::test
