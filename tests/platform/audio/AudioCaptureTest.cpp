/*
 * Drives recorders from a capture source to a finished AAC file and checks levels, length,
 * permissions and failures. The samples come from a WAV file, unpaced or in real time, from a fake
 * source that delivers at once, or from a private PulseAudio server. A test makes a recorder,
 * turns metering on if it reads levels, prepares and records, and calls stop() before it opens the
 * file. Two helpers imitate awkward surroundings: an FFmpeg that is not loaded yet and a server
 * that stays mute.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/Files.h"
#include "platform/audio/CaptureRecorderBackend.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/audio/LevelMeter.h"
#include "platform/audio/PulseCaptureSource.h"
#include "platform/audio/SystemAudioRecorderFactory.h"
#include "tests/platform/audio/AudioProbe.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"

namespace drav::platform {
namespace {

using test::eventually;

using test::fixture;
using test::TempDir;

// Returns a recorder that is already running; the caller has to stop it before reading the file.
// Metering goes on before record(), because an unpaced source does not wait for real time and its
// first samples would otherwise pass unmeasured. The server option stays empty, as the file takes
// the microphone's place.
std::unique_ptr<AudioRecorderBackend> recordFile(const std::filesystem::path& micFile,
                                                 const std::filesystem::path& out) {
    SystemAudioRecorderFactory factory({{}, micFile, FileCaptureSource::Pacing::unpaced});
    auto recorder = factory.makeRecorder(out, AudioRecordingSettings{});
    recorder->setMeteringEnabled(true);
    EXPECT_TRUE(recorder->prepareToRecord());
    EXPECT_TRUE(recorder->record());
    return recorder;
}

TEST(LevelMeter, ReportsTheRmsOfTheLastWindowInDecibelsWithinRange) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float decibels;
    };
    // 2646 samples are 60 ms at 44.1 kHz. A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2) =
    // 0.354, and 20 * log10(0.354) = -9.03. Results are clamped to -160..0: 1e-9 would be -180 dB
    // and 4.0 would be +12 dB.
    const Case cases[] = {
        {"full-scale square", std::vector<float>(2646, 1.0f), 0.0f},
        {"half-scale sine", test::sine(2646, 441, 44100, 0.5f), -9.03f},
        {"digital silence", std::vector<float>(2646, 0.0f), -160.0f},
        {"below the floor", std::vector<float>(2646, 1e-9f), -160.0f},
        {"beyond full scale", std::vector<float>(2646, 4.0f), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelMeter meter(2646);
        meter.add(c.samples.data(), c.samples.size());
        EXPECT_NEAR(meter.level(), c.decibels, 0.05);
    }

    // Loud, then a full window of silence: the level falls, the highest stays.
    LevelMeter meter(2646);
    const auto loud = test::sine(4410, 441, 44100, 0.5f);
    const std::vector<float> quiet(882, 0.0f);
    meter.add(loud.data(), loud.size());
    // Three fragments of 882 fill the window of 2646 exactly, so no loud sample is left in it.
    for (int i = 0; i < 3; ++i) meter.add(quiet.data(), quiet.size());
    EXPECT_EQ(meter.level(), -160.0f);
    EXPECT_NEAR(meter.highest(), -9.03f, 0.05);
}

TEST(CaptureRecorderBackend, RecordsTheStandInFileIntoAPrivateAacFileOfTheSameLength) {
    TempDir dir;
    auto recorder = recordFile(fixture("speech-ru-44k.wav"), dir / "r.m4a");
    // An m4a is readable only once its index is written, so the file is looked at after stop().
    // Stopping right after the start must still give all 7.61 s: an unpaced source may not be cut
    // short.
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());

    const auto probe = test::probeAudio(dir / "r.m4a");
    EXPECT_EQ(probe.codec, "aac");
    EXPECT_EQ(probe.sampleRate, 44100);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(probe.seconds, 7.61, 0.05);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "r.m4a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto samples = FfmpegAudioDecoder().decodeMono16k(dir / "r.m4a", {});
    EXPECT_NEAR(samples.size() / 16000.0, 7.61, 0.05);
}

// Nothing polls the meters while the recording runs, so the highest level has to be gathered as
// the samples arrive.
TEST(CaptureRecorderBackend, MetersTheRecordingWhetherOrNotAnyoneReadsTheMeter) {
    struct Case {
        const char* file;
        float atLeast;
        float atMost;
    };
    // RMS of the whole phrase is -22 dBFS; its loudest 60 ms are well above, the quiet copy is
    // 45 dB lower.
    const Case cases[] = {{"speech-ru-44k.wav", -22, -3},
                          {"speech-ru-quiet-44k.wav", -70, -45},
                          {"silence-2s-44k.wav", -160, -80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        auto recorder = recordFile(fixture(c.file), dir / "r.m4a");
        recorder->stop();
        EXPECT_GE(recorder->highestAveragePower(0), c.atLeast);
        EXPECT_LE(recorder->highestAveragePower(0), c.atMost);
        // The recording is mono; a channel that does not exist reads as the floor.
        EXPECT_EQ(recorder->highestAveragePower(1), -160.0f);
    }
}

TEST(CaptureRecorderBackend, ReadsNoLevelWithMeteringOff) {
    TempDir dir;
    SystemAudioRecorderFactory factory(
        {{}, fixture("tone-440hz-1s-44k.wav"), FileCaptureSource::Pacing::unpaced});
    auto recorder = factory.makeRecorder(dir / "r.m4a", AudioRecordingSettings{});
    // Called without prepareToRecord(), so record() has to do the preparing itself.
    ASSERT_TRUE(recorder->record());
    recorder->stop();
    recorder->updateMeters();
    EXPECT_EQ(recorder->averagePower(0), -160.0f);
    EXPECT_EQ(recorder->highestAveragePower(0), -160.0f);
}

TEST(CaptureRecorderBackend, PacedStandInDeliversSilenceUntilStop) {
    TempDir dir;
    SystemAudioRecorderFactory factory(
        {{}, fixture("tone-440hz-1s-44k.wav"), FileCaptureSource::Pacing::realTime});
    auto recorder = factory.makeRecorder(dir / "r.m4a", AudioRecordingSettings{});
    recorder->setMeteringEnabled(true);
    ASSERT_TRUE(recorder->record());
    EXPECT_TRUE(recorder->isRecording());
    auto level = [&] {
        recorder->updateMeters();
        return recorder->averagePower(0);
    };
    // The tone plays in real time, then the stand-in goes silent but keeps recording.
    EXPECT_TRUE(eventually([&] { return level() > -20; }));
    // Exact equality works because a window of pure zeros is clamped to the floor.
    EXPECT_TRUE(eventually([&] { return level() == -160.0f; }));
    EXPECT_TRUE(recorder->isRecording());
    recorder->stop();
    // The tone lasts one second; anything beyond it is the silence, which belongs in the file too.
    EXPECT_GT(test::probeAudio(dir / "r.m4a").seconds, 1.0);
    EXPECT_NEAR(recorder->highestAveragePower(0), -9, 1);
}

// The stand-in records from the press on, like a microphone, even when its file is read late
// (FFmpeg loads with the first recording, slowly on a busy machine): here the file arrives
// through a pipe long after the start.
TEST(FileCaptureSource, ItsClockRunsFromTheStartWhileTheFileIsStillRead) {
    using Clock = std::chrono::steady_clock;
    TempDir dir;
    const auto pipe = dir / "mic.wav";
    // Opening a pipe for reading blocks until somebody opens it for writing, which holds the
    // source's reader back.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    FileCaptureSource source(pipe, 44100, FileCaptureSource::Pacing::realTime);
    // Atomic because the callback runs while this thread sleeps.
    std::atomic<std::size_t> delivered{0};
    const auto started = Clock::now();
    // The pipe's writer is opened later by this same thread, so a start() that read the file
    // before returning would hang here.
    source.start([&](const float*, std::size_t count) { delivered += count; },
                 [](const std::string& message) { ADD_FAILURE() << message; });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::ofstream(pipe, std::ios::binary) << readFile(fixture("tone-440hz-1s-44k.wav"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Samples may still arrive until some moment inside stop(), so two clock readings bracket it.
    // The sleeps add up to about 0.9 s; a clock that ran from the file's arrival would deliver
    // only about 0.2 s.
    const auto stopping = Clock::now();
    source.stop();
    const auto stopped = Clock::now();
    const double seconds = static_cast<double>(delivered.load()) / 44100;
    const auto secondsOf = [&](Clock::duration d) {
        return std::chrono::duration<double>(d).count();
    };
    // From the start to the stop, to within one 20 ms fragment; not from the moment it was read.
    EXPECT_GE(seconds, secondsOf(stopping - started) - 0.02);
    EXPECT_LE(seconds, secondsOf(stopped - started) + 0.02);
}

TEST(CaptureRecorderBackend, RefusesToPrepareOverAnExistingFileAndLeavesIt) {
    TempDir dir;
    writeFileAtomically(dir / "r.m4a", "older");
    SystemAudioRecorderFactory factory(
        {{}, fixture("tone-440hz-1s-44k.wav"), FileCaptureSource::Pacing::unpaced});
    {
        // The inner scope destroys the refused recorder before the file is compared: its cleanup
        // must not remove a file that it did not create.
        auto recorder = factory.makeRecorder(dir / "r.m4a", AudioRecordingSettings{});
        EXPECT_FALSE(recorder->prepareToRecord());
        EXPECT_FALSE(recorder->record());
    }
    EXPECT_EQ(readFile(dir / "r.m4a"), "older");

    AudioRecordingSettings notAac;
    notAac.formatId = 0x6C70636D;  // 'lpcm'
    // Nothing exists at this path, so the format alone is the reason for the refusal.
    auto recorder = factory.makeRecorder(dir / "other.m4a", notAac);
    EXPECT_FALSE(recorder->prepareToRecord());
}

TEST(CaptureRecorderBackend, ARecorderThatNeverStartedLeavesNoFileBehind) {
    TempDir dir;
    SystemAudioRecorderFactory factory(
        {{}, fixture("tone-440hz-1s-44k.wav"), FileCaptureSource::Pacing::unpaced});
    {
        // prepareToRecord() creates the file, and the destructor at the end of this scope takes it
        // away again because record() was not called.
        auto recorder = factory.makeRecorder(dir / "r.m4a", AudioRecordingSettings{});
        ASSERT_TRUE(recorder->prepareToRecord());
        EXPECT_TRUE(std::filesystem::exists(dir / "r.m4a"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "r.m4a"));
}

// A microphone that has the whole second delivered the moment the capture starts.
class DeliversAtStart : public CaptureSource {
public:
    explicit DeliversAtStart(std::vector<float> samples) : samples_(std::move(samples)) {}
    // Calls back from inside start(), so the backend must be ready to take samples before start()
    // has returned. There is no thread to end and nothing that can fail, hence the empty stop()
    // and the ignored failure callback.
    void start(Samples onSamples, Failure) override { onSamples(samples_.data(), samples_.size()); }
    void stop() override {}

private:
    std::vector<float> samples_;
};

// FFmpeg still loading, until the test says it is there (or, should record() wait for it, after
// half a minute, so that the test fails instead of hanging).
class FfmpegLoading {
public:
    // finish() comes first to wake the safety thread; join() alone could take the full 30 seconds.
    // The thread works on the other members, so it must be gone before they are destroyed.
    ~FfmpegLoading() {
        finish();
        safety_.join();
    }
    std::shared_future<void> future() const { return future_; }
    void finish() {
        // A promise throws when it is set twice, and the test, the safety thread and the
        // destructor all come through here.
        std::call_once(once_, [this] { promise_.set_value(); });
    }
    bool finished() const {
        // A wait of zero only polls, so asking does not block.
        return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
    std::once_flag once_;
    // Declared last: members are initialised in order of declaration, and the thread uses future_
    // and once_ as soon as it runs.
    std::thread safety_{[this] {
        future_.wait_for(std::chrono::seconds(30));
        finish();
    }};
};

TEST(CaptureRecorderBackend, WhileFfmpegLoadsTheCaptureStartsAtOnceAndKeepsItsFirstSamples) {
    TempDir dir;
    FfmpegLoading loading;
    // Built directly rather than by the factory, to hand in the fake source and the future that
    // stands for FFmpeg.
    CaptureRecorderBackend recorder(
        dir / "r.m4a", AudioRecordingSettings{},
        std::make_unique<DeliversAtStart>(test::sine(44100, 441, 44100, 0.5f)), loading.future());
    recorder.setMeteringEnabled(true);
    ASSERT_TRUE(recorder.prepareToRecord());
    EXPECT_FALSE(std::filesystem::exists(dir / "r.m4a")) << "the file waits for FFmpeg";
    ASSERT_TRUE(recorder.record());
    EXPECT_FALSE(loading.finished()) << "record() waited for FFmpeg";
    EXPECT_TRUE(recorder.isRecording());
    // The whole second was delivered during record(), before there was a file, so it must have
    // been held in memory. stop() may return only once all of it is encoded, since the probe
    // follows directly.
    loading.finish();
    recorder.stop();

    EXPECT_EQ(recorder.fileFailure(), "");
    EXPECT_NEAR(test::probeAudio(dir / "r.m4a").seconds, 1.0, 0.05) << "every captured sample";
    EXPECT_NEAR(recorder.highestAveragePower(0), -9, 1);
}

TEST(CaptureRecorderBackend, AFileRefusedAfterTheCaptureStartedLeavesNoFileAndSaysWhy) {
    TempDir dir;
    FfmpegLoading loading;
    CaptureRecorderBackend recorder(
        dir / "missing/r.m4a", AudioRecordingSettings{},
        std::make_unique<DeliversAtStart>(test::sine(4410, 441, 44100, 0.5f)), loading.future());
    // This succeeds although the directory is missing: the file is not opened before FFmpeg is
    // there, so the refusal can only come later.
    ASSERT_TRUE(recorder.record());
    loading.finish();
    // The refusal ends the recording without a call from here, at a moment the test cannot know,
    // hence the polling. The reason stays available after stop() and names the file.
    EXPECT_TRUE(eventually([&] { return !recorder.isRecording(); })) << "the capture is over";
    recorder.stop();
    EXPECT_NE(recorder.fileFailure().find("r.m4a"), std::string::npos) << recorder.fileFailure();
    EXPECT_FALSE(std::filesystem::exists(dir / "missing/r.m4a"));
}

// A server that accepts connections and then never says a word.
class SilentServer {
public:
    // There is no accept() call and none is needed: after listen() the kernel completes
    // connections by itself and queues them, so a client connects and then waits for an answer.
    explicit SilentServer(const std::filesystem::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; the structure was zeroed above, so
        // the path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
    }
    ~SilentServer() { ::close(fd_); }

private:
    std::filesystem::path path_;
    int fd_;
};

TEST(SystemAudioRecorderFactory, FailsToMakeARecorderWithTheServersMessage) {
    TempDir dir;
    SilentServer silent(dir / "silent");
    struct Case {
        const char* name;
        SystemAudioRecorderFactory::Options options;
        const char* message;
    };
    // The silent server gets only 200 ms because that case has to sit out its whole timeout.
    const Case cases[] = {
        {"no server",
         {{"unix:" + (dir / "nobody").string(), "", std::chrono::milliseconds(2000)}, {}, {}},
         "PulseAudio: Connection refused"},
        {"server never answers",
         {{"unix:" + (dir / "silent").string(), "", std::chrono::milliseconds(200)}, {}, {}},
         "PulseAudio: Timeout"},
        {"stand-in file missing",
         {{}, dir / "missing.wav", FileCaptureSource::Pacing::unpaced},
         "DRAV_MIC_FILE: no such file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemAudioRecorderFactory factory(c.options);
        try {
            // Trouble with the source shows here already, before there is a recorder to prepare or
            // a file to clean up.
            factory.makeRecorder(dir / "r.m4a", AudioRecordingSettings{});
            ADD_FAILURE() << "made a recorder";
        } catch (const AudioRecorderBackendError& error) {
            // rfind() with position 0 can match only at the start, which makes this a prefix test;
            // the text after it, such as a path in the temporary directory, is left open.
            EXPECT_EQ(error.description().rfind(c.message, 0), 0u) << error.description();
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "r.m4a"));
    }
}

// googletest builds a new fixture object for each test, so each has its own server and directory,
// and one test may kill its server without harm to the next.
class PulseCapture : public testing::Test {
protected:
    void SetUp() override {
        if (!server_.isRunning()) DRAV_TIER_UNAVAILABLE(server_.whyNot());
    }
    // A sink's monitor is a source that carries what is played into the sink, so the tests know
    // what they record and need no microphone.
    PulseServer monitor() const {
        return {server_.address(), test::PrivatePulseServer::monitorName,
                std::chrono::milliseconds(5000)};
    }
    test::PrivatePulseServer server_;
    TempDir dir_;
};

TEST_F(PulseCapture, RecordsWhatIsPlayedIntoTheSink) {
    SystemAudioRecorderFactory factory({monitor(), {}, {}});
    auto recorder = factory.makeRecorder(dir_ / "r.m4a", AudioRecordingSettings{});
    recorder->setMeteringEnabled(true);
    ASSERT_TRUE(recorder->prepareToRecord());
    ASSERT_TRUE(recorder->record());
    EXPECT_TRUE(recorder->isRecording());
    // Played only after record(), because a monitor passes on sound as it happens and keeps
    // nothing for later listeners.
    ASSERT_TRUE(server_.play(fixture("tone-440hz-1s-44k.wav")));
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());

    // The tone at -9 dBFS RMS came through the server into the file.
    EXPECT_NEAR(recorder->highestAveragePower(0), -9, 3);
    const auto samples = FfmpegAudioDecoder().decodeMono16k(dir_ / "r.m4a", {});
    ASSERT_GT(samples.size(), 16000u);
    std::size_t loudest = 0;
    // Where the tone begins depends on timing, with silence around it. The loudest sample is sure
    // to lie inside the tone.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > std::abs(samples[loudest])) loudest = i;
    }
    // Half a second around the peak: for a peak at 10000, samples 6000 up to 14000. A peak before
    // 4000 starts the window at 0, since the unsigned subtraction would wrap, and the end is cut
    // to the recording's length.
    const std::size_t from = loudest > 4000 ? loudest - 4000 : 0;
    const std::vector<float> middle(samples.begin() + long(from),
                                    samples.begin() + long(std::min(from + 8000, samples.size())));
    EXPECT_NEAR(test::toneFrequency(middle, 16000), 440, 3);
}

TEST_F(PulseCapture, AServerThatDiesMidRecordingStillLeavesADecodableFile) {
    SystemAudioRecorderFactory factory({monitor(), {}, {}});
    auto recorder = factory.makeRecorder(dir_ / "r.m4a", AudioRecordingSettings{});
    ASSERT_TRUE(recorder->record());
    ASSERT_TRUE(server_.play(fixture("short-word-44k.wav")));
    server_.kill();
    // The lost server ends the recording by itself. stop() must still be allowed on a recorder
    // that has ended, and the file must be finished by the time it is decoded.
    EXPECT_TRUE(eventually([&] { return !recorder->isRecording(); }));
    recorder->stop();
    const auto samples = FfmpegAudioDecoder().decodeMono16k(dir_ / "r.m4a", {});
    // Half a second at 16 kHz: what was captured before the kill has to survive.
    EXPECT_GT(samples.size(), 16000 * 0.5);
}

TEST_F(PulseCapture, AMissingSourceIsARecordFailure) {
    PulseServer server = monitor();
    // The server itself answers, so making and preparing still succeed; the unknown source shows
    // only when record() starts the capture.
    server.device = "no_such_source";
    SystemAudioRecorderFactory factory({server, {}, {}});
    auto recorder = factory.makeRecorder(dir_ / "r.m4a", AudioRecordingSettings{});
    ASSERT_TRUE(recorder->prepareToRecord());
    EXPECT_FALSE(recorder->record());
    EXPECT_FALSE(recorder->isRecording());
}

}  // namespace
}  // namespace drav::platform
