// The sound server dies in the middle of a held dictation: a real PulseAudio daemon of the
// test's own, recorded by the program's own recorder.
#include <gtest/gtest.h>

#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/audio/SystemAudioRecorderFactory.h"
#include "tests/core/DictationFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/Tier.h"

namespace drav::test {
namespace {

using RecordingState = AppState::RecordingState;
using Level = platform::Log::Level;

// Swaps the fixture's recorder factory for the system one, bound to the private daemon, while the
// queue stays fake. Capture therefore runs in real time and has to be awaited, whereas the
// coordinator's timers move only with advance().
class MicrophoneLoss : public DictationTest {
protected:
    void SetUp() override {
        if (!pulse.isRunning()) DRAV_TIER_UNAVAILABLE(pulse.whyNot());
        platform::SystemAudioRecorderFactory::Options options;
        options.server = {pulse.address(), PrivatePulseServer::monitorName,
                          std::chrono::milliseconds(5000)};
        fp.platform().audioRecorderFactory =
            std::make_shared<platform::SystemAudioRecorderFactory>(options);
    }

    PrivatePulseServer pulse;
};

TEST_F(MicrophoneLoss, TheHudAndTheLogSayItAndWhatWasRecordedIsSent) {
    // Atomic, so it may be written by whichever thread runs the pipeline.
    std::atomic<double> sentSeconds{0};
    pipeline->behaviour = [&](const std::filesystem::path& file,
                              const platform::CancelToken& cancel) {
        // The decoder yields 16000 mono samples per second, so the lower bound of 0.5 s checked at
        // the end means more than 8000 samples.
        sentSeconds =
            static_cast<double>(platform::FfmpegAudioDecoder().decodeMono16k(file, cancel).size()) /
            16000;
        return SpeechResult{"Привет, мир.", std::nullopt};
    };
    coordinator->handleKeyDown();
    ASSERT_EQ(state(), RecordingState::recording());
    ASSERT_TRUE(pulse.play(fixture("short-word-44k.wav")));  // the user speaks
    fp.queue().advance(1.5);
    EXPECT_EQ(state(), RecordingState::recording()) << "the microphone still delivers";

    pulse.kill();
    auto* capture = coordinator->recorder()->recorder();
    // The recorder notices the dead server in its own time, so this waits for real. Only then does
    // advancing the fake queue let the coordinator see it and change the message.
    ASSERT_TRUE(eventually([&] { return !capture->isRecording(); }));
    fp.queue().advance(0.3);
    EXPECT_EQ(state(),
              RecordingState::recording("Микрофон отключился — отправлю то, что успел записать"));
    EXPECT_TRUE(fp.log().contains(
        Level::error, "Microphone stopped during the recording; what was recorded is kept"));

    fp.queue().advance(1);
    // Losing the microphone does not end the dictation. Releasing the key does, by the ordinary
    // path.
    coordinator->handleKeyUp();
    settle();
    EXPECT_EQ(state(), RecordingState::idle());
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].text, "Привет, мир.");
    EXPECT_GT(sentSeconds.load(), 0.5) << "the word played before the server died was sent";
}

}  // namespace
}  // namespace drav::test
