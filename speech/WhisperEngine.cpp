/*
 * Runs local speech recognition on one loaded model. A recording is decoded to mono samples,
 * handed to the library with settings for Russian, and the resulting segments are joined into one
 * trimmed text. The context is shared by all runs on the engine, so the public `transcribe` takes
 * the lock before decoding and holds it until the text is ready. Cancellation can end a run while
 * it waits for the lock, before recognition starts or during it.
 */
#include "speech/WhisperEngine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "platform/AudioDecoder.h"
#include "platform/Platform.h"
#include "speech/WhisperEngineError.h"

namespace drav {
namespace {

// Logs before throwing, so both cancellation checks below leave the same trace.
[[noreturn]] void throwCancelled() {
    platform::log().info("Whisper: transcription cancelled");
    throw CancelledError();
}

}  // namespace

WhisperEngine::WhisperEngine(std::shared_ptr<WhisperLibrary> library, std::string modelPath,
                             ProcessorReading readProcessors)
    : library_(std::move(library)),
      modelPath_(std::move(modelPath)),
      readProcessors_(std::move(readProcessors)) {
    // Starts from the library's defaults, so only the two fields set here differ from them.
    auto params = library_->contextDefaultParams();
    params.useGpu = true;
    params.flashAttn = true;
    context_ = library_->initFromFileWithParams(modelPath_, params);
    // A throwing constructor never reaches the destructor, so `free` is not called with a null
    // context.
    if (!context_)
        throw WhisperEngineError(WhisperEngineError::Kind::modelLoadFailed,
                                 "init_from_file вернул nil");
    platform::log().info("Whisper context loaded from " + platform::repairUtf8(modelPath_));
}

// Members are destroyed after this body, so `library_` is still there to free the context it made.
WhisperEngine::~WhisperEngine() {
    library_->free(context_);
}

// 2 processors give 1 thread, 6 give 4, and 10 or more give 8.
int WhisperEngine::threadCount(int processorCount) {
    return std::min(std::max(processorCount - 2, 1), 8);
}

// With 8 processors configured and online, 4 physical cores and a load of 2.3, idle is 8 - 3 = 5
// and the result is min(6, 4, 5) = 4. A load of 6.1 leaves 1 idle and so 1 thread; a load of 9
// makes idle -1, which the last line lifts to 1.
int WhisperEngine::threadCount(const platform::ProcessorLoad& load) {
    const int idle = load.online - static_cast<int>(std::ceil(std::max(load.loadAverage, 0.0)));
    const int threads = std::min({threadCount(load.configured), load.physicalCores, idle});
    return std::max(threads, 1);
}

std::string WhisperEngine::transcribe(const std::filesystem::path& fileURL,
                                      const platform::CancelToken& cancel) {
    // The private overload takes no lock of its own and relies on this one, since the context
    // keeps the segments of its latest run until they are read.
    platform::CancellableLock lock(busy_, cancel);
    const auto samples = readSamples(fileURL, cancel);
    // The peak serves the log only: a value near zero points to a silent recording when the text
    // comes back empty.
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    const double seconds = static_cast<double>(samples.size()) / platform::AudioDecoder::sampleRate;
    platform::log().info("Whisper: read " + std::to_string(samples.size()) + " samples (~" +
                         platform::formatFixed(seconds, 2) +
                         "s @ 16kHz), peak=" + platform::formatFixed(peak, 4));
    auto text = transcribe(samples, cancel);
    platform::log().info("Whisper: got text len=" + std::to_string(platform::characterCount(text)) +
                         " preview=\"" + platform::firstCharacters(text, 80) + "\"");
    return text;
}

std::vector<float> WhisperEngine::readSamples(const std::filesystem::path& fileURL,
                                              const platform::CancelToken& cancel) {
    try {
        return platform::audioDecoder().decodeMono16k(fileURL, cancel);
    } catch (const platform::AudioDecodeError& error) {
        // A file that cannot be opened is ours to explain; a read error passes on as it is.
        if (error.kind != platform::AudioDecodeError::Kind::openFailed) throw;
        throw WhisperEngineError(WhisperEngineError::Kind::audioReadFailed, error.detail);
    }
}

std::string WhisperEngine::transcribe(const std::vector<float>& samples,
                                      const platform::CancelToken& cancel) {
    // An empty recording counts as empty text, not as a failure, and leaves the context untouched.
    if (samples.empty()) {
        platform::log().error("Whisper: empty samples buffer — returning empty text");
        return "";
    }
    // whisper.cpp counts samples in an int: 37 hours of audio, far beyond any recording.
    if (samples.size() > static_cast<std::size_t>(INT_MAX))
        throw WhisperEngineError(WhisperEngineError::Kind::audioReadFailed,
                                 "запись слишком длинная для распознавания");
    if (cancel.isCancelled()) throwCancelled();

    auto params = library_->fullDefaultParams(WhisperLibrary::SamplingStrategy::greedy);
    // Read anew for each run, because the load may have changed since the last one.
    params.nThreads = threadCount(readProcessors_());
    params.offsetMs = 0;
    params.translate = false;
    params.noContext = true;
    params.singleSegment = false;
    params.printSpecial = false;
    params.printProgress = false;
    params.printRealtime = false;
    params.printTimestamps = false;
    params.language = "ru";
    params.detectLanguage = false;
    params.suppressBlank = false;
    params.noSpeechThold = 0.0f;
    // Holding the token by reference is fine because `full` returns before this method does and
    // `params` does not outlive it.
    params.abortCallback = [&cancel] { return cancel.isCancelled(); };

    library_->resetTimings(context_);
    const auto started = std::chrono::steady_clock::now();
    const int result =
        library_->full(context_, params, samples.data(), static_cast<int>(samples.size()));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // Whatever whisper.cpp made of an aborted run, nobody waits for it any more.
    if (cancel.isCancelled()) throwCancelled();
    // The token was checked first, so that an aborted run is reported as cancelled and not as a
    // failed transcription.
    if (result != 0) {
        platform::log().error("Whisper: whisper_full returned " + std::to_string(result) +
                              " (failure)");
        throw WhisperEngineError(WhisperEngineError::Kind::transcriptionFailed);
    }

    const int segments = library_->fullNSegments(context_);
    platform::log().info("Whisper: whisper_full ok in " +
                         platform::formatFixed(elapsed.count(), 2) +
                         "s, segments=" + std::to_string(segments));
    // Segments are joined as bytes before the repair: a letter may be split between two.
    std::string joined;
    for (int i = 0; i < segments; ++i) {
        // The text is copied into `joined` within the same step; the repaired form goes to the log
        // only, while `joined` gets the raw bytes.
        const char* text = library_->fullGetSegmentText(context_, i);
        if (!text) continue;
        platform::log().info("Whisper: segment[" + std::to_string(i) + "]=\"" +
                             platform::firstCharacters(platform::repairUtf8(text), 60) + "\"");
        joined += text;
    }
    return platform::trimWhitespaceAndNewlines(platform::repairUtf8(joined));
}

}  // namespace drav
