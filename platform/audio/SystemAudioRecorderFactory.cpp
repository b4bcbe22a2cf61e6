/*
 * Picks where a recording's samples come from and wires that source into a CaptureRecorderBackend.
 * The options, fixed at construction, decide between a file and the PulseAudio server;
 * makeRecorder builds a fresh source at the sample rate of its settings and hands ownership to the
 * new recorder.
 */
#include "platform/audio/SystemAudioRecorderFactory.h"

#include <cstdlib>

#include "base/Text.h"
#include "platform/audio/CaptureRecorderBackend.h"
#include "platform/audio/CutOffRecording.h"
#include "platform/audio/FfmpegLibraries.h"
#include "platform/audio/PulseCaptureSource.h"

namespace drav::platform {

SystemAudioRecorderFactory::SystemAudioRecorderFactory(Options options)
    : options_(std::move(options)) {}

SystemAudioRecorderFactory::Options SystemAudioRecorderFactory::optionsFromEnvironment() {
    Options options;
    options.captureWhileFfmpegLoads = true;
    // A variable set to an empty string counts as unset, so micFile stays empty and the microphone
    // is used.
    if (const char* file = std::getenv("DRAV_MIC_FILE"); file && *file) options.micFile = file;
    return options;
}

LeftRecordingOutcome SystemAudioRecorderFactory::completeCutOffRecording(
    const std::filesystem::path& file, const AudioRecordingSettings& settings,
    const CancelToken& cancel) {
    // The qualifier selects the free function; the bare name would find this member first and
    // recurse without end.
    return platform::completeCutOffRecording(file, settings, cancel);
}

std::unique_ptr<AudioRecorderBackend> SystemAudioRecorderFactory::makeRecorder(
    const std::filesystem::path& file, const AudioRecordingSettings& settings) {
    std::unique_ptr<CaptureSource> source;
    if (options_.micFile) {
        std::error_code error;
        // With an error_code a failed lookup returns false instead of throwing, so a missing file,
        // a directory and an unreachable path all end in the same AudioRecorderBackendError.
        if (!std::filesystem::is_regular_file(*options_.micFile, error)) {
            throw AudioRecorderBackendError(
                repairUtf8("DRAV_MIC_FILE: no such file: " + options_.micFile->string()));
        }
        source = std::make_unique<FileCaptureSource>(*options_.micFile, settings.sampleRate,
                                                     options_.micFilePacing);
    } else {
        source = std::make_unique<PulseCaptureSource>(options_.server, settings.sampleRate);
    }
    // With the option off the backend gets an empty future, one whose valid() is false.
    return std::make_unique<CaptureRecorderBackend>(file, settings, std::move(source),
                                                    options_.captureWhileFfmpegLoads
                                                        ? FfmpegLibraries::sharedLoading()
                                                        : std::shared_future<void>());
}

}  // namespace drav::platform
