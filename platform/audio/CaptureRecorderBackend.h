#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioRecorderBackend.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/LevelMeter.h"

namespace drav::platform {

// The Linux recorder: samples from a capture source are encoded to the file on the capture
// thread as they arrive, and metered there; the main thread reads the level at any time.
// `ffmpegLoading` is the load of FFmpeg's libraries (none: they are loaded). While it runs, the
// key press does not wait for it: record() starts the capture at once, the file and the encoder
// are set up on a thread of their own once FFmpeg is there, and the samples wait in memory
// until then.
class CaptureRecorderBackend : public AudioRecorderBackend {
public:
    CaptureRecorderBackend(std::filesystem::path file, AudioRecordingSettings settings,
                           std::unique_ptr<CaptureSource> source,
                           std::shared_future<void> ffmpegLoading = {});
    ~CaptureRecorderBackend() override;

    void setMeteringEnabled(bool enabled) override;
    bool prepareToRecord() override;
    bool record() override;
    void stop() override;
    bool isRecording() const override;
    std::string fileFailure() const override;
    bool diskFull() const override;
    void updateMeters() override;
    float averagePower(int channel) const override;
    float highestAveragePower(int channel) const override;

private:
    bool ffmpegStillLoading() const;
    void setUpBesideCapture();
    void deliver(const float* samples, std::size_t count);
    void captureFailed(const std::string& message);
    void noteError(const std::string& message);

    std::filesystem::path file_;
    AudioRecordingSettings settings_;
    std::unique_ptr<CaptureSource> source_;
    std::shared_future<void> ffmpegLoading_;
    std::unique_ptr<AacFileWriter> writer_;  // written on the capture thread under writerMutex_
    mutable std::mutex writerMutex_;
    std::thread setup_;           // sets up writer_ while the capture runs
    std::vector<float> waiting_;  // captured before writer_ exists; under writerMutex_
    std::string fileFailure_;     // why setup_ made no writer; under writerMutex_
    bool diskFull_ = false;       // under writerMutex_
    LevelMeter meter_;
    bool metering_ = false;
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<bool> capturing_{false};
    float reading_ = silenceLevel;
};

}  // namespace drav::platform
