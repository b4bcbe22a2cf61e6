#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/Log.h"
#include "core/AudioRecorderError.h"
#include "platform/AudioRecorderBackend.h"

namespace drav {

// Records the microphone into a new temporary .m4a file per dictation. Main thread only: the
// coordinator starts and stops it, the HUD's level poll reads the meter and raises peakPower.
// It never deletes or moves its files; from a stop on, the file is the caller's.
class AudioRecorder {
public:
    struct RecordingResult {
        std::filesystem::path url;   // still exists
        double duration;             // seconds from start to stop, by the wall clock
        float peakPower;             // dBFS
        bool cutByFullDisk = false;  // the disk filled up: the file holds what came before
    };

    // AAC, 44 100 Hz, mono, 64 kbit/s.
    static const platform::AudioRecordingSettings settings;

    AudioRecorder() = default;

    // Throws AudioRecorderError: alreadyRecording while a recording runs (which goes on
    // untouched), createFailed when the platform recorder cannot be made, prepared or started.
    // Its log line (started, or why not) is written at once, or, given `heldLine`, left there
    // for a caller that may yet take the start back.
    void start(std::optional<platform::Log::Line>* heldLine = nullptr);
    // Throws AudioRecorderError::notRecording when nothing was started, createFailed when the
    // recording's file, set up while it already captured, was refused (then there is no file).
    // A full disk is named as the cause in Russian, at the start as at the stop.
    RecordingResult stop();

    // The platform recorder of the running (or last started) recording, for the level poll.
    platform::AudioRecorderBackend* recorder() const { return recorder_.get(); }
    const std::optional<std::filesystem::path>& currentURL() const { return currentURL_; }
    const std::optional<std::chrono::system_clock::time_point>& startedAt() const {
        return startedAt_;
    }
    // The loudest level the poll saw in this recording; -160 when nothing was measured.
    float peakPower() const { return peakPower_; }
    void setPeakPower(float peakPower) { peakPower_ = peakPower; }

private:
    std::unique_ptr<platform::AudioRecorderBackend> recorder_;
    std::optional<std::filesystem::path> currentURL_;
    std::optional<std::chrono::system_clock::time_point> startedAt_;
    float peakPower_ = platform::AudioRecorderBackend::silenceLevel;
};

}  // namespace drav
