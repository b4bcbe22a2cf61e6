/*
 * Drives AudioRecorder through start, stop and its failure paths, mostly against a fake factory
 * whose script decides which step fails. A start picks a new file name, notes the time, resets the
 * peak and has the factory make a backend; a stop hands over the file, the duration and the
 * loudest level, then clears the recorder. Tests set levels and break captures through the
 * factory's last backend, which exists only once a start has reached the factory. The last test
 * swaps in the real encoder and decoder to check the same path on actual audio.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/AudioRecorder.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/audio/SystemAudioRecorderFactory.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

using platform::FakePlatform;
using platform::Log;
using ErrorKind = AudioRecorderError::Kind;

// Runs the callable and returns the AudioRecorderError it throws by value, so that a test can
// check kind and detail. Other exception types pass through. If nothing is thrown, ADD_FAILURE
// marks the test as failed but does not stop it, and the notRecording value at the end is there
// only because something must be returned.
template <class Fn>
AudioRecorderError errorOf(Fn fn) {
    try {
        fn();
    } catch (const AudioRecorderError& error) {
        return error;
    }
    ADD_FAILURE() << "no AudioRecorderError";
    return AudioRecorderError(ErrorKind::notRecording);
}

TEST(AudioRecorderError, Descriptions) {
    EXPECT_EQ(AudioRecorderError::createFailed("x").description(), "Не удалось начать запись: x");
    EXPECT_EQ(AudioRecorderError(ErrorKind::alreadyRecording).description(), "Запись уже идёт.");
    EXPECT_EQ(AudioRecorderError(ErrorKind::notRecording).description(), "Запись не запущена.");
}

TEST(AudioRecorder, StartsARecorderWithTheFixedFormatAndLogsTheFileName) {
    FakePlatform fake;
    AudioRecorder recorder;
    recorder.start();

    auto* made = fake.audioRecorderFactory().last();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->settings().formatId, 0x61616320u);  // 'aac '
    EXPECT_EQ(made->settings().sampleRate, 44100);
    EXPECT_EQ(made->settings().numberOfChannels, 1);
    EXPECT_EQ(made->settings().encoderBitRate, 64000);
    EXPECT_TRUE(made->meteringEnabled());
    EXPECT_TRUE(made->isRecording());
    ASSERT_TRUE(recorder.currentURL());
    EXPECT_EQ(made->file(), *recorder.currentURL());
    // Exact equality works because the fake clock moves only when a test advances it.
    EXPECT_EQ(recorder.startedAt(), fake.clock().now());
    EXPECT_TRUE(fake.log().contains(
        Log::Level::info,
        "AudioRecorder: started → " + recorder.currentURL()->filename().string()));
}

TEST(AudioRecorder, StopReturnsTheFileTheWallClockDurationAndClearsItself) {
    FakePlatform fake;
    AudioRecorder recorder;
    recorder.start();
    // Copied first, because stop() clears currentURL.
    const auto file = *recorder.currentURL();
    fake.clock().advance(std::chrono::milliseconds(2500));

    const auto result = recorder.stop();
    EXPECT_EQ(result.url, file);
    EXPECT_TRUE(std::filesystem::exists(result.url));
    // The duration is the clock's difference between start and stop, 2500 ms here, and not the
    // length of the audio in the file.
    EXPECT_DOUBLE_EQ(result.duration, 2.5);
    EXPECT_EQ(fake.audioRecorderFactory().last()->stopCount(), 1);
    EXPECT_EQ(recorder.recorder(), nullptr);
    EXPECT_FALSE(recorder.currentURL());
    EXPECT_FALSE(recorder.startedAt());
    // -160 is the level that stands for no peak measured; stop() puts it back after the result has
    // been taken.
    EXPECT_EQ(recorder.peakPower(), -160.0f);
}

TEST(AudioRecorder, StopWithoutARecordingThrowsNotRecording) {
    FakePlatform fake;
    AudioRecorder recorder;
    EXPECT_EQ(errorOf([&] { recorder.stop(); }).kind, ErrorKind::notRecording);
    recorder.start();
    recorder.stop();
    // A recorder that has been stopped refuses in the same way as one that was never started.
    EXPECT_EQ(errorOf([&] { recorder.stop(); }).kind, ErrorKind::notRecording);
}

TEST(AudioRecorder, ASecondStartLeavesTheRunningRecordingAlone) {
    FakePlatform fake;
    AudioRecorder recorder;
    recorder.start();
    const auto file = *recorder.currentURL();
    const auto* backend = recorder.recorder();
    // A value other than the reset level, so that a refused start which still reset the peak would
    // be noticed below.
    recorder.setPeakPower(-20);

    EXPECT_EQ(errorOf([&] { recorder.start(); }).kind, ErrorKind::alreadyRecording);
    EXPECT_EQ(*recorder.currentURL(), file);
    EXPECT_EQ(recorder.recorder(), backend);
    EXPECT_EQ(recorder.peakPower(), -20.0f);
    // The refusal must come before the factory is asked, otherwise a second backend would have
    // been made.
    EXPECT_EQ(fake.audioRecorderFactory().madeCount(), 1);
    EXPECT_TRUE(backend->isRecording());
    EXPECT_EQ(recorder.stop().url, file);
}

TEST(AudioRecorder, EveryRecordingGetsANewTessikFileInThePrivateRecordingsFolder) {
    FakePlatform fake;
    AudioRecorder recorder;
    // The name holds an upper-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, A or B.
    const std::regex name(
        "tessik-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.m4a");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 2; ++i) {
        recorder.start();
        files.push_back(recorder.stop().url);
        EXPECT_EQ(files.back().parent_path(), fake.paths().recordingsDirectory());
        EXPECT_EQ(files.back().parent_path().parent_path(), fake.paths().temporaryDirectory());
        EXPECT_TRUE(std::regex_match(files.back().filename().string(), name)) << files.back();
    }
    EXPECT_NE(files[0], files[1]);
}

TEST(AudioRecorder, StopReportsTheLoudestOfThePollTheStopReadingAndTheWholeRecording) {
    struct Case {
        const char* name;
        float polledPeak;    // what a HUD poll left in peakPower; -160: no poll ran
        float earlierLevel;  // the input level during the recording
        float levelAtStop;
        float expected;
    };
    const Case cases[] = {
        {"no poll, -50 at the stop", -160, -160, -50, -50},
        {"poll saw -12, -50 at the stop", -12, -160, -50, -12},
        {"louder at the stop than the poll", -30, -160, -8, -8},
        // The mended fault: without a HUD poll the loud part of the recording still counts.
        {"mended: no poll, loud earlier, quiet at the stop", -160, -12, -50, -12},
        {"nothing measured at all", -160, -160, -160, -160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        AudioRecorder recorder;
        recorder.start();
        auto* made = fake.audioRecorderFactory().last();
        // The two setLevel calls stand for the recording over time: first the level while it runs,
        // then the one in force when stop() reads it. In the fourth row the poll left -160, the
        // stop reads -50 and the recording once reached -12, so the largest of the three, -12, is
        // reported.
        made->setLevel(c.earlierLevel);
        // Rows without a poll skip the setter, so peakPower keeps the value start() gave it.
        if (c.polledPeak > -160) recorder.setPeakPower(c.polledPeak);
        made->setLevel(c.levelAtStop);
        EXPECT_EQ(recorder.stop().peakPower, c.expected);
    }
}

TEST(AudioRecorder, EveryStartBeginsWithNoPeak) {
    FakePlatform fake;
    AudioRecorder recorder;
    recorder.start();
    fake.audioRecorderFactory().last()->setLevel(-5);
    recorder.setPeakPower(-5);
    recorder.stop();
    EXPECT_EQ(recorder.peakPower(), -160.0f);

    // Set while nothing is recording, after stop() has done its own reset, so only the reset
    // inside start() can bring back -160.
    recorder.setPeakPower(-3);
    recorder.start();
    EXPECT_EQ(recorder.peakPower(), -160.0f);
    // The previous recording's loud level is not this one's.
    fake.audioRecorderFactory().last()->setLevel(-60);
    EXPECT_EQ(recorder.stop().peakPower, -60.0f);
}

TEST(AudioRecorder, AFailedStartThrowsCreateFailedOnceWithItsDetailAndLogsIt) {
    struct Case {
        const char* name;
        platform::FakeRecorderScript script;
        std::string detail;
    };
    // The first two make a backend step return false, for which the recorder supplies its own
    // detail text. The third is an error from the factory itself, whose text must become the
    // detail unchanged.
    platform::FakeRecorderScript prepareFails, recordFails, creationFails;
    prepareFails.prepareSucceeds = false;
    recordFails.recordSucceeds = false;
    creationFails.creationError = "PulseAudio: Connection refused";
    const Case cases[] = {
        {"prepare", prepareFails, "prepareToRecord returned false (AAC settings rejected)"},
        {"record", recordFails, "record() returned false (encoder failed to start)"},
        {"creation", creationFails, "PulseAudio: Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        AudioRecorder recorder;
        fake.audioRecorderFactory().script = c.script;
        fake.clock().advance(std::chrono::seconds(3));

        const auto error = errorOf([&] { recorder.start(); });
        EXPECT_EQ(error.kind, ErrorKind::createFailed);
        EXPECT_EQ(error.detail, c.detail);
        EXPECT_EQ(error.description(), "Не удалось начать запись: " + c.detail);
        // The platform's own error is logged as it is; ours with the prefix, as the user sees it.
        const std::string logged =
            c.script.creationError ? c.detail : "Не удалось начать запись: " + c.detail;
        // Comparing the whole log shows that the failure is logged once and that no "started" line
        // was written.
        EXPECT_EQ(fake.log().texts(),
                  std::vector<std::string>{"AudioRecorder.start failed: " + logged});

        // The recorder was dropped; the chosen name, time and reset peak stay.
        EXPECT_EQ(recorder.recorder(), nullptr);
        ASSERT_TRUE(recorder.currentURL());
        EXPECT_EQ(recorder.startedAt(), fake.clock().now());
        EXPECT_EQ(recorder.peakPower(), -160.0f);
        // currentURL and startedAt are still set at this point, so neither tells whether a
        // recording runs; stop() refuses because there is no recorder.
        EXPECT_EQ(errorOf([&] { recorder.stop(); }).kind, ErrorKind::notRecording);

        const auto first = *recorder.currentURL();
        // An empty script lets the next start succeed on the same AudioRecorder. It must choose
        // another name and not reuse the one left by the failed attempt.
        fake.audioRecorderFactory().script = {};
        recorder.start();
        EXPECT_NE(*recorder.currentURL(), first);
    }
}

// The first recording's file is set up while it already captures: a refusal shows at the stop.
TEST(AudioRecorder, AFileRefusedWhileCapturingThrowsCreateFailedAtTheStopAndLeavesNoRecording) {
    FakePlatform fake;
    AudioRecorder recorder;
    fake.audioRecorderFactory().script.fileFailure = "Не удалось загрузить FFmpeg: нет libavcodec";
    recorder.start();
    // Taken before the stop, which is expected to fail, so that the file's absence can be checked
    // afterwards.
    const auto url = *recorder.currentURL();

    const auto error = errorOf([&] { recorder.stop(); });
    // The kind is createFailed although stop() throws it, because what failed is the creation of
    // the file. The recorder is dropped all the same, so a second stop reports notRecording.
    EXPECT_EQ(error.kind, ErrorKind::createFailed);
    EXPECT_EQ(error.detail, "Не удалось загрузить FFmpeg: нет libavcodec");
    EXPECT_FALSE(std::filesystem::exists(url));
    EXPECT_EQ(recorder.recorder(), nullptr);
    EXPECT_EQ(errorOf([&] { recorder.stop(); }).kind, ErrorKind::notRecording);
}

TEST(AudioRecorder, ARecorderWhoseCaptureBrokeCanBeStoppedOrReplaced) {
    FakePlatform fake;
    AudioRecorder recorder;
    recorder.start();
    // The backend stops recording by itself while AudioRecorder still holds it. A start is refused
    // only while the backend is really recording, so the next one goes through.
    fake.audioRecorderFactory().last()->failCapture();
    // Not recording any more, so a new start is allowed and replaces it.
    recorder.start();
    EXPECT_EQ(fake.audioRecorderFactory().madeCount(), 2);
    fake.audioRecorderFactory().last()->failCapture();
    // A stop does not ask whether the capture still runs: the file is handed over.
    EXPECT_TRUE(std::filesystem::exists(recorder.stop().url));
}

TEST(AudioRecorder, RecordsTheStandInThroughTheRealEncoderAndMeasuresItsPeakWithoutAPoll) {
    FakePlatform fake;
    // Both services must be in place before the recording starts. The source is unpaced, that is,
    // not held to real time, so a stop straight after the start is still expected to yield the
    // whole phrase.
    fake.platform().audioRecorderFactory = std::make_shared<platform::SystemAudioRecorderFactory>(
        platform::SystemAudioRecorderFactory::Options{
            {}, test::fixture("speech-ru-44k.wav"), platform::FileCaptureSource::Pacing::unpaced});
    fake.platform().audioDecoder = std::make_shared<platform::FfmpegAudioDecoder>();
    AudioRecorder recorder;
    recorder.start();
    const auto result = recorder.stop();

    // The phrase's loudest 60 ms are far above the quiet thresholds, with no HUD polling.
    EXPECT_GT(result.peakPower, -20.0f);
    const auto samples = platform::audioDecoder().decodeMono16k(result.url, {});
    // The decoder returns mono samples at 16 kHz, so 7.61 s is about 121,760 samples, and the
    // tolerance of 0.05 s allows 800 either way.
    EXPECT_NEAR(samples.size() / 16000.0, 7.61, 0.05);
}

}  // namespace
}  // namespace drav
