/*
 * Runs one recording at a time on a platform recorder made anew for each start. The start picks a
 * fresh file, resets the peak and the start time, and keeps the recorder only once it runs. The
 * stop takes the last meter readings, ends the recorder, clears that state and hands out file,
 * duration and peak. Failures to make or start the recorder reach the caller as
 * AudioRecorderError.
 */
#include "core/AudioRecorder.h"

#include <algorithm>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "core/DictationRules.h"
#include "platform/Paths.h"
#include "platform/Platform.h"

namespace drav {

using platform::AudioRecorderBackend;

const platform::AudioRecordingSettings AudioRecorder::settings{};

void AudioRecorder::start(std::optional<platform::Log::Line>* heldLine) {
    const auto note = [heldLine](platform::Log::Level level, std::string text) {
        if (heldLine)
            *heldLine = platform::Log::Line{level, std::move(text)};
        else
            platform::log().write(level, text);
    };
    if (recorder_ && recorder_->isRecording()) {
        throw AudioRecorderError(AudioRecorderError::Kind::alreadyRecording);
    }
    const std::filesystem::path url = platform::paths().recordingsDirectory() /
                                      ("tessik-" + platform::Uuid::random().text() + ".m4a");
    currentURL_ = url;
    peakPower_ = AudioRecorderBackend::silenceLevel;
    // Taken before the recorder is set up, so the duration that stop() reports includes the set-up
    // time.
    startedAt_ = platform::clock().now();

    std::unique_ptr<AudioRecorderBackend> made;
    try {
        try {
            made = platform::audioRecorderFactory().makeRecorder(url, settings);
            made->setMeteringEnabled(true);
            if (!made->prepareToRecord()) {
                throw AudioRecorderError::createFailed(
                    made->diskFull() ? std::string(dictation::diskFullDetail)
                                     : "prepareToRecord returned false (AAC settings rejected)");
            }
            if (!made->record()) {
                throw AudioRecorderError::createFailed(
                    "record() returned false (encoder failed to start)");
            }
        } catch (const AppError& error) {
            note(platform::Log::Level::error, "AudioRecorder.start failed: " + error.description());
            throw;
        } catch (const std::exception& error) {
            const std::string detail = platform::repairUtf8(error.what());
            note(platform::Log::Level::error, "AudioRecorder.start failed: " + detail);
            throw AudioRecorderError::createFailed(detail);
        }
    } catch (const AudioRecorderError&) {
        // Errors already in final form, also those thrown by the inner handlers, pass unchanged.
        // Without this clause the next one would wrap them again and the user would read the
        // "could not start" prefix twice.
        throw;
    } catch (const AppError& error) {
        throw AudioRecorderError::createFailed(error.description());
    }
    // Reached only when record() succeeded; on a failure the new recorder is destroyed with the
    // local pointer.
    recorder_ = std::move(made);
    note(platform::Log::Level::info,
         "AudioRecorder: started → " + platform::repairUtf8(url.filename().string()));
}

AudioRecorder::RecordingResult AudioRecorder::stop() {
    if (!recorder_ || !currentURL_ || !startedAt_) {
        throw AudioRecorderError(AudioRecorderError::Kind::notRecording);
    }
    // The meter is refreshed and read before the recorder is stopped, so the last level still
    // counts towards the peak.
    recorder_->updateMeters();
    const float reading = recorder_->averagePower(0);
    const double duration =
        std::chrono::duration<double>(platform::clock().now() - *startedAt_).count();
    recorder_->stop();
    // Both answers must be fetched before the reset below destroys the recorder.
    const std::string fileFailure = recorder_->fileFailure();
    const bool diskFull = recorder_->diskFull();
    // A HUD's poll may never have run (no HUD, a short press): the recording's own highest level
    // counts too, so the quiet-recording rules judge the whole recording. Read after the stop,
    // which takes in the last fragments.
    const float peak = std::max({peakPower_, reading, recorder_->highestAveragePower(0)});
    RecordingResult result{*currentURL_, duration, peak, diskFull};
    recorder_.reset();
    currentURL_.reset();
    startedAt_.reset();
    peakPower_ = AudioRecorderBackend::silenceLevel;
    // Thrown after the state is cleared, so a refused file does not stand in the way of the next
    // start().
    if (!fileFailure.empty())
        throw AudioRecorderError::createFailed(diskFull ? std::string(dictation::diskFullDetail)
                                                        : fileFailure);
    return result;
}

}  // namespace drav
