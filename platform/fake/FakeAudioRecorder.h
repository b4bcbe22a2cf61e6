#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioRecorderBackend.h"

namespace drav::platform {

// What the next recorders a FakeAudioRecorderFactory makes will do.
struct FakeRecorderScript {
    std::optional<std::string> creationError;  // set: makeRecorder throws with this detail
    bool prepareSucceeds = true;
    bool recordSucceeds = true;
    // Written to the file at stop (a fixture's bytes, say); without it the file stays empty.
    std::optional<std::string> fileContents;
    // Set: the file, set up beside the capture, was refused: stop() removes it and fileFailure()
    // says this.
    std::optional<std::string> fileFailure;
    // diskFull() says so: with prepareSucceeds false the file was refused for want of space;
    // otherwise the recording ran into a full disk.
    bool diskFull = false;
};

// A recorder driven by the test: it creates its file (empty, 0600) when prepared, reports the
// level the test sets, and can fail its capture on the way like a lost sound server.
class FakeAudioRecorder : public AudioRecorderBackend {
public:
    FakeAudioRecorder(std::filesystem::path file, AudioRecordingSettings settings,
                      FakeRecorderScript script);

    void setMeteringEnabled(bool enabled) override { metering_ = enabled; }
    bool prepareToRecord() override;
    bool record() override;
    void stop() override;
    bool isRecording() const override { return recording_; }
    std::string fileFailure() const override;
    bool diskFull() const override { return script_.diskFull; }
    void updateMeters() override;
    float averagePower(int channel) const override;
    float highestAveragePower(int channel) const override;

    // The input level from now on; raises the recording's highest level like real input would.
    void setLevel(float decibels);
    // The capture breaks: isRecording() turns false, the file stays for stop().
    void failCapture() { recording_ = false; }

    const std::filesystem::path& file() const { return file_; }
    const AudioRecordingSettings& settings() const { return settings_; }
    bool meteringEnabled() const { return metering_; }
    bool prepared() const { return prepared_; }
    int stopCount() const { return stopCount_; }
    int updateMetersCount() const { return updateMetersCount_; }

private:
    std::filesystem::path file_;
    AudioRecordingSettings settings_;
    FakeRecorderScript script_;
    bool metering_ = false;
    bool prepared_ = false;
    bool recording_ = false;
    int stopCount_ = 0;
    int updateMetersCount_ = 0;
    float level_ = silenceLevel;
    float highest_ = silenceLevel;
    float reading_ = silenceLevel;
};

// Makes FakeAudioRecorders as the script says and keeps them for the test to drive (they stay
// alive here after their owner let go). Main thread only, like the recorder that uses it.
class FakeAudioRecorderFactory : public AudioRecorderFactory {
public:
    FakeRecorderScript script;

    std::unique_ptr<AudioRecorderBackend> makeRecorder(
        const std::filesystem::path& file, const AudioRecordingSettings& settings) override;

    // A file counts as complete unless the test's function says otherwise; the function may be
    // called on any thread.
    LeftRecordingOutcome completeCutOffRecording(const std::filesystem::path& file,
                                                 const AudioRecordingSettings&,
                                                 const CancelToken& cancel) override {
        cancel.throwIfCancelled();
        return completeCutOff ? completeCutOff(file) : LeftRecordingOutcome::complete;
    }
    std::function<LeftRecordingOutcome(const std::filesystem::path&)> completeCutOff;

    int madeCount() const { return static_cast<int>(made_.size()); }
    // The most recent recorder made; null before the first.
    FakeAudioRecorder* last() const;

private:
    std::vector<std::shared_ptr<FakeAudioRecorder>> made_;
};

}  // namespace drav::platform
