/*
 * Benchmarks for the recording path: starting a recorder, stopping one that has been fed ten
 * seconds of sound, and decoding a ten-second file. The two start benchmarks share one loop and
 * differ only in the factory they pass in. Preparation and file removal stay outside the measured
 * time, so each figure covers just the step in question. The stop and decode benchmarks use the
 * same synthetic signal.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "core/AudioRecorder.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/CaptureRecorderBackend.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/audio/SystemAudioRecorderFactory.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace drav;
using namespace drav::platform;

// 10 s at 44100 samples a second.
constexpr std::size_t tenSeconds = 441000;

std::vector<float> speechLike() {
    std::vector<float> samples(tenSeconds);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 44100;
        // A 220 Hz tone of peak 0.3 whose loudness swings between silence and full three times a
        // second, so the encoder gets a changing level instead of a steady tone.
        samples[i] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) *
                           (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t)));
    }
    return samples;
}

// Key down to capture running: AudioRecorder::start as the coordinator calls it.
void startLatency(benchmark::State& state, std::shared_ptr<AudioRecorderFactory> factory) {
    // Declared before the recorder, so it is destroyed after it.
    FakePlatform fake;
    fake.platform().audioRecorderFactory = std::move(factory);
    AudioRecorder recorder;
    for (auto _ : state) {
        recorder.start();
        // Stopping and deleting the file are not part of the latency; each round still needs them,
        // so that the next start finds a stopped recorder and files do not pile up.
        state.PauseTiming();
        std::filesystem::remove(recorder.stop().url);
        state.ResumeTiming();
    }
}

void BM_StartWithMicFile(benchmark::State& state) {
    startLatency(state,
                 std::make_shared<SystemAudioRecorderFactory>(SystemAudioRecorderFactory::Options{
                     {}, test::fixture("speech-ru-44k.wav"), FileCaptureSource::Pacing::realTime}));
}
BENCHMARK(BM_StartWithMicFile)->Unit(benchmark::kMillisecond);

void BM_StartWithPulseAudio(benchmark::State& state) {
    test::PrivatePulseServer server;
    // SkipWithError only marks the run as failed and does not leave the function, hence the
    // return.
    if (!server.isRunning()) {
        state.SkipWithError(server.whyNot().c_str());
        return;
    }
    startLatency(state,
                 std::make_shared<SystemAudioRecorderFactory>(SystemAudioRecorderFactory::Options{
                     {server.address(), test::PrivatePulseServer::monitorName,
                      std::chrono::milliseconds(2000)},
                     {},
                     {}}));
}
BENCHMARK(BM_StartWithPulseAudio)->Unit(benchmark::kMillisecond);

// Delivers a whole recording at start, so stop() finds ten seconds already encoded, as after a
// real ten-second capture.
class PreparedSource : public CaptureSource {
public:
    explicit PreparedSource(const std::vector<float>& samples) : samples_(samples) {}
    void start(Samples onSamples, Failure) override {
        // Blocks of 882 samples are 20 ms each, 500 for the ten seconds; the min shortens the last
        // block when the length is no multiple of 882. All are delivered before start returns.
        for (std::size_t at = 0; at < samples_.size(); at += 882) {
            onSamples(samples_.data() + at, std::min<std::size_t>(882, samples_.size() - at));
        }
    }
    void stop() override {}

private:
    // Not a copy: the vector must outlive the source. The benchmark below keeps it outside its
    // loop, where the recorders are created and destroyed.
    const std::vector<float>& samples_;
};

// Stop and file finalised for a 10 s recording.
void BM_StopAndFinalise10s(benchmark::State& state) {
    test::TempDir dir;
    const auto samples = speechLike();
    for (auto _ : state) {
        state.PauseTiming();
        auto recorder = std::make_unique<CaptureRecorderBackend>(
            dir / "r.m4a", AudioRecordingSettings{}, std::make_unique<PreparedSource>(samples));
        recorder->setMeteringEnabled(true);
        recorder->record();
        state.ResumeTiming();
        recorder->stop();
        state.PauseTiming();
        // The recorder is destroyed before its file is removed, and off the clock, so only stop()
        // is measured.
        recorder.reset();
        std::filesystem::remove(dir / "r.m4a");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopAndFinalise10s)->Unit(benchmark::kMillisecond);

void BM_Decode10sAacTo16k(benchmark::State& state) {
    test::TempDir dir;
    {
        // The block finishes and destroys the writer before the decoder opens the file; encoding
        // happens once, ahead of the timed loop.
        AacFileWriter writer(dir / "r.m4a", AudioRecordingSettings{});
        const auto samples = speechLike();
        writer.write(samples.data(), samples.size());
        writer.finish();
    }
    FfmpegAudioDecoder decoder;
    for (auto _ : state) {
        auto out = decoder.decodeMono16k(dir / "r.m4a", CancelToken());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Decode10sAacTo16k)->Unit(benchmark::kMillisecond);

}  // namespace
