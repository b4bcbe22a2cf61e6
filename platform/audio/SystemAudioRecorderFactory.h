#pragma once

#include <filesystem>
#include <optional>

#include "platform/AudioRecorderBackend.h"
#include "platform/audio/FileCaptureSource.h"
#include "platform/audio/PulseConnection.h"

namespace drav::platform {

// Makes recorders that capture from PulseAudio, or from a file standing in for the microphone.
class SystemAudioRecorderFactory : public AudioRecorderFactory {
public:
    struct Options {
        PulseServer server;
        std::optional<std::filesystem::path> micFile;  // set: no microphone is opened
        FileCaptureSource::Pacing micFilePacing = FileCaptureSource::Pacing::realTime;
        // The first recording captures while FFmpeg still loads instead of the key press waiting
        // for the load (see CaptureRecorderBackend); its file's failure then shows at the stop.
        bool captureWhileFfmpegLoads = false;
    };

    explicit SystemAudioRecorderFactory(Options options);
    // The program's: the user's default server; $DRAV_MIC_FILE, when set, names the stand-in
    // file; the first recording captures while FFmpeg loads.
    static Options optionsFromEnvironment();

    std::unique_ptr<AudioRecorderBackend> makeRecorder(
        const std::filesystem::path& file, const AudioRecordingSettings& settings) override;
    LeftRecordingOutcome completeCutOffRecording(const std::filesystem::path& file,
                                                 const AudioRecordingSettings& settings,
                                                 const CancelToken& cancel) override;

private:
    Options options_;
};

}  // namespace drav::platform
