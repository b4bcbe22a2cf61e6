// The local preset's cost over whisper.cpp itself: our pipeline (decode and resample the 44.1 kHz
// recording, engine, parameters) against a bare whisper_full on the same samples, in one run. The
// tiny generated model keeps the recognition itself short, so any overhead of ours shows.
// whisper.cpp's OpenMP threads wait passively in the program (it sets OMP_WAIT_POLICY=passive
// before its OpenMP runtime starts); run this with that variable too. The direct run takes its
// thread count as the argument, to compare them on a busy machine (nice'd burners beside it).
#include <benchmark/benchmark.h>
#include <whisper.h>

#include "base/ProcessorLoad.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/fake/FakePlatform.h"
#include "speech/LocalWhisperPipeline.h"
#include "speech/WhisperEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/whisper/TinyWhisperModel.h"

namespace {

using namespace drav;

const std::filesystem::path recording = test::fixture("speech-ru-44k.wav");

void BM_LocalPipeline(benchmark::State& state) {
    platform::FakePlatform fake;
    fake.platform().audioDecoder = std::make_shared<platform::FfmpegAudioDecoder>();
    test::installTinyWhisperModel();
    LocalWhisperPipeline pipeline(WhisperModel::largeV3TurboQ5);
    pipeline.transcribe(recording, {});  // loads the model outside the timing
    const auto load = platform::ProcessorLoad::current();
    for (auto _ : state) benchmark::DoNotOptimize(pipeline.transcribe(recording, {}));
    // What the engine saw at the start: the machine's load and the threads it chose for it.
    state.counters["load"] = load.loadAverage;
    state.counters["threads"] = WhisperEngine::threadCount(load);
}
BENCHMARK(BM_LocalPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectWhisperFull(benchmark::State& state) {
    const auto samples = platform::FfmpegAudioDecoder().decodeMono16k(recording, {});
    auto contextParams = whisper_context_default_params();
    contextParams.use_gpu = true;
    contextParams.flash_attn = true;
    whisper_context* context =
        whisper_init_from_file_with_params(test::tinyWhisperModel().c_str(), contextParams);
    if (!context) {
        state.SkipWithError("the tiny model did not load");
        return;
    }
    auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = static_cast<int>(state.range(0));
    params.no_context = true;
    params.print_progress = false;
    params.print_timestamps = false;
    params.language = "ru";
    params.suppress_blank = false;
    params.no_speech_thold = 0.0f;
    for (auto _ : state) {
        whisper_full(context, params, samples.data(), static_cast<int>(samples.size()));
        benchmark::DoNotOptimize(whisper_full_get_segment_text(context, 0));
    }
    whisper_free(context);
}
BENCHMARK(BM_DirectWhisperFull)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The part of the pipeline's time that is ours: reading the recording as 16 kHz samples.
void BM_DecodeAndResample(benchmark::State& state) {
    const platform::FfmpegAudioDecoder decoder;
    for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeMono16k(recording, {}));
}
BENCHMARK(BM_DecodeAndResample)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
