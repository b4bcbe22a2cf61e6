#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/CancelToken.h"
#include "platform/audio/CaptureSource.h"

namespace drav::platform {

// An audio file standing in for the microphone (no microphone on a test machine or in CI).
// Paced: the file plays in real time, then silence follows until stop, as a microphone would
// deliver. Unpaced (tests): the whole file at once, then nothing; stop waits until the file is in.
class FileCaptureSource : public CaptureSource {
public:
    enum class Pacing { realTime, unpaced };

    FileCaptureSource(std::filesystem::path file, int sampleRate, Pacing pacing);
    ~FileCaptureSource() override;

    void start(Samples onSamples, Failure onFailure) override;
    void stop() override;

private:
    void run();

    std::filesystem::path file_;
    int sampleRate_;
    Pacing pacing_;
    Samples onSamples_;
    Failure onFailure_;
    CancelToken stopToken_;
    // The clock of the delivery runs from start() to stop(), whenever the file is read.
    std::chrono::steady_clock::time_point startedAt_;
    std::atomic<std::chrono::steady_clock::rep> stoppedAt_{0};  // 0: not stopped
    std::thread thread_;
};

}  // namespace drav::platform
