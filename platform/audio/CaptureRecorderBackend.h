#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/AacFileWriter.h"
#include "platform/AudioRecorderBackend.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/LevelMeter.h"

namespace drav::platform {

// The Linux recorder: samples from a capture source are encoded to the file on the capture
// thread as they arrive, and metered there; the main thread reads the level at any time.
class CaptureRecorderBackend : public AudioRecorderBackend {
public:
    CaptureRecorderBackend(std::filesystem::path file, AudioRecordingSettings settings,
                           std::unique_ptr<CaptureSource> source);
    ~CaptureRecorderBackend() override;

    void setMeteringEnabled(bool enabled) override;
    bool prepareToRecord() override;
    bool record() override;
    void stop() override;
    bool isRecording() const override;
    void updateMeters() override;
    float averagePower(int channel) const override;
    float highestAveragePower(int channel) const override;

private:
    void deliver(const float* samples, std::size_t count);
    void captureFailed(const std::string& message);
    void noteError(const std::string& message);

    std::filesystem::path file_;
    AudioRecordingSettings settings_;
    std::unique_ptr<CaptureSource> source_;
    std::unique_ptr<AacFileWriter> writer_;  // written on the capture thread under writerMutex_
    std::mutex writerMutex_;
    LevelMeter meter_;
    bool metering_ = false;
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<bool> capturing_{false};
    float reading_ = silenceLevel;
};

}  // namespace drav::platform
