#include "platform/audio/FileCaptureSource.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/AppError.h"
#include "platform/audio/FfmpegAudioDecoder.h"

namespace drav::platform {
namespace {

constexpr double fragmentSeconds = 0.02;

}  // namespace

FileCaptureSource::FileCaptureSource(std::filesystem::path file, int sampleRate, Pacing pacing)
    : file_(std::move(file)), sampleRate_(sampleRate), pacing_(pacing) {}

FileCaptureSource::~FileCaptureSource() {
    stop();
}

void FileCaptureSource::start(Samples onSamples, Failure onFailure) {
    onSamples_ = std::move(onSamples);
    onFailure_ = std::move(onFailure);
    // A microphone records from the press on, even while the file is still read (FFmpeg loads
    // with the first recording): what fell due by then is delivered at once.
    startedAt_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] { run(); });
}

void FileCaptureSource::stop() {
    auto notStopped = std::chrono::steady_clock::rep{0};
    stoppedAt_.compare_exchange_strong(notStopped,
                                       std::chrono::steady_clock::now().time_since_epoch().count());
    stopToken_.cancel();
    if (thread_.joinable()) thread_.join();
}

void FileCaptureSource::run() {
    std::vector<float> samples;
    try {
        // Decoded here, not on the caller's thread: starting a recording stays instant.
        samples = FfmpegAudioDecoder::decodeMono(file_, sampleRate_, CancelToken());
    } catch (const AppError& error) {
        onFailure_(error.description());
        return;
    }
    if (pacing_ == Pacing::unpaced) {
        if (!samples.empty()) onSamples_(samples.data(), samples.size());
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto fragment = static_cast<std::size_t>(sampleRate_ * fragmentSeconds);
    const std::vector<float> silence(fragment, 0.0f);
    std::size_t delivered = 0;
    // Sends everything due by now: the file first, then silence.
    auto deliverDue = [&] {
        const auto stopped = stoppedAt_.load();
        const auto until = stopped ? Clock::time_point(Clock::duration(stopped)) : Clock::now();
        const double elapsed = std::chrono::duration<double>(until - startedAt_).count();
        const auto due = static_cast<std::size_t>(elapsed * sampleRate_);
        while (delivered < due) {
            const std::size_t count = std::min(due - delivered, fragment);
            if (delivered < samples.size()) {
                const std::size_t fromFile = std::min(count, samples.size() - delivered);
                onSamples_(samples.data() + delivered, fromFile);
                delivered += fromFile;
            } else {
                onSamples_(silence.data(), count);
                delivered += count;
            }
        }
    };
    while (stopToken_.sleepFor(std::chrono::duration<double>(fragmentSeconds))) deliverDue();
    deliverDue();
}

}  // namespace drav::platform
