/*
 * Imitates a recorder's file and meters, steered by a script copied in at creation. The factory
 * shares each recorder with the Handle it gives the caller. Preparing creates the file, and stop()
 * fills or removes it; a level set by the test reaches averagePower() only through updateMeters().
 */
#include "platform/fake/FakeAudioRecorder.h"

#include <algorithm>

#include "platform/Files.h"

namespace drav::platform {
namespace {

// What the caller owns: forwards to a recorder the factory keeps, so a test can still look at a
// recorder after the code under test released it.
class Handle : public AudioRecorderBackend {
public:
    explicit Handle(std::shared_ptr<FakeAudioRecorder> recorder) : recorder_(std::move(recorder)) {}
    void setMeteringEnabled(bool enabled) override { recorder_->setMeteringEnabled(enabled); }
    bool prepareToRecord() override { return recorder_->prepareToRecord(); }
    bool record() override { return recorder_->record(); }
    void stop() override { recorder_->stop(); }
    bool isRecording() const override { return recorder_->isRecording(); }
    std::string fileFailure() const override { return recorder_->fileFailure(); }
    bool diskFull() const override { return recorder_->diskFull(); }
    void updateMeters() override { recorder_->updateMeters(); }
    float averagePower(int channel) const override { return recorder_->averagePower(channel); }
    float highestAveragePower(int channel) const override {
        return recorder_->highestAveragePower(channel);
    }

private:
    // Shared with the factory's list, so destroying the handle only drops a reference; it does not
    // stop the recorder.
    std::shared_ptr<FakeAudioRecorder> recorder_;
};

}  // namespace

FakeAudioRecorder::FakeAudioRecorder(std::filesystem::path file, AudioRecordingSettings settings,
                                     FakeRecorderScript script)
    : file_(std::move(file)), settings_(settings), script_(std::move(script)) {}

bool FakeAudioRecorder::prepareToRecord() {
    if (!script_.prepareSucceeds) return false;
    // record() comes through here again after an explicit prepare, so the file is created only the
    // first time.
    if (!prepared_) createPrivateFile(file_);
    prepared_ = true;
    return true;
}

bool FakeAudioRecorder::record() {
    // Preparing comes first, so when only recordSucceeds is false the file exists although
    // recording did not start.
    if (!prepareToRecord() || !script_.recordSucceeds) return false;
    recording_ = true;
    return true;
}

void FakeAudioRecorder::stop() {
    ++stopCount_;
    // After failCapture() or an earlier stop() nothing is written, and the file keeps what it had.
    if (recording_ && script_.fileContents) {
        writeFileAtomically(file_, *script_.fileContents, privateFileMode);
    }
    recording_ = false;
    // Runs after the write, so a script with both contents and a failure leaves no file. A
    // repeated stop() is harmless here, as removing a missing file is no error.
    if (script_.fileFailure) std::filesystem::remove(file_);
}

std::string FakeAudioRecorder::fileFailure() const {
    return stopCount_ > 0 ? script_.fileFailure.value_or("") : "";
}

void FakeAudioRecorder::updateMeters() {
    ++updateMetersCount_;
    // Takes a snapshot: a later setLevel() does not show in averagePower() until the next update.
    reading_ = metering_ ? level_ : silenceLevel;
}

float FakeAudioRecorder::averagePower(int channel) const {
    return channel == 0 ? reading_ : silenceLevel;
}

float FakeAudioRecorder::highestAveragePower(int channel) const {
    return channel == 0 && metering_ ? highest_ : silenceLevel;
}

void FakeAudioRecorder::setLevel(float decibels) {
    level_ = std::clamp(decibels, silenceLevel, 0.0f);
    // The peak only rises, and only while recording: a level set before record() does not count
    // unless it is set again. An input of +3 is first clamped to 0.
    if (recording_) highest_ = std::max(highest_, level_);
}

std::unique_ptr<AudioRecorderBackend> FakeAudioRecorderFactory::makeRecorder(
    const std::filesystem::path& file, const AudioRecordingSettings& settings) {
    // Thrown before anything is stored, so a failed creation changes neither madeCount() nor
    // last().
    if (script.creationError) throw AudioRecorderBackendError(*script.creationError);
    auto recorder = std::make_shared<FakeAudioRecorder>(file, settings, script);
    made_.push_back(recorder);
    return std::make_unique<Handle>(recorder);
}

FakeAudioRecorder* FakeAudioRecorderFactory::last() const {
    return made_.empty() ? nullptr : made_.back().get();
}

}  // namespace drav::platform
