#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/AppError.h"
#include "base/CancelToken.h"

namespace drav::platform {

// The one format every recording is written in: AAC in an .m4a file.
struct AudioRecordingSettings {
    std::uint32_t formatId = 0x61616320;  // 'aac ': MPEG-4 AAC
    int sampleRate = 44100;
    int numberOfChannels = 1;
    int encoderBitRate = 64000;
};

// A recorder could not be made: no sound server, a refused file, a rejected format. The detail is
// the system's own message, repaired to valid UTF-8.
class AudioRecorderBackendError : public AppError {
public:
    explicit AudioRecorderBackendError(std::string detail, bool diskFull = false)
        : detail(std::move(detail)), diskFull(diskFull) {}
    std::string description() const override { return detail; }

    std::string detail;
    bool diskFull;  // the file was refused for want of space
};

// The platform recorder of one recording: one file, recorded at most once. Used from the main
// thread; the capture runs on a thread of its own.
class AudioRecorderBackend {
public:
    // The quietest level reported, and the level before anything was measured.
    static constexpr float silenceLevel = -160.0f;

    virtual ~AudioRecorderBackend() = default;
    virtual void setMeteringEnabled(bool enabled) = 0;
    // Creates the file and the encoder; false when either refused. A recorder that sets them up
    // beside its capture instead says so only later, through fileFailure().
    virtual bool prepareToRecord() = 0;
    // Starts capturing into the file; false when the capture could not start.
    virtual bool record() = 0;
    // Ends the capture and finalises the file, which is then complete and decodable, also after
    // a capture that failed on the way. Safe to call more than once.
    virtual void stop() = 0;
    // False before record(), after stop() and once the capture failed.
    virtual bool isRecording() const = 0;
    // After stop(): why the recording has no file although record() succeeded (the file or the
    // encoder, set up beside the capture, was refused). Empty when it has its file.
    virtual std::string fileFailure() const { return {}; }
    // The disk was full: prepareToRecord() or the file set up beside the capture failed for want
    // of space, or (after stop()) the recording was cut short by it and holds what came before.
    virtual bool diskFull() const { return false; }
    // Takes a fresh reading of the level for averagePower().
    virtual void updateMeters() = 0;
    // The root-mean-square level of the last ~60 ms of a channel at the last updateMeters(), in
    // dB relative to full scale, in [-160, 0].
    virtual float averagePower(int channel) const = 0;
    // The highest of those levels over the whole recording so far, measured on every fragment
    // the capture delivers, whether anyone reads the meter or not.
    virtual float highestAveragePower(int channel) const = 0;
};

// What became of a recording left by a run that ended before stopping it.
enum class LeftRecordingOutcome {
    complete,    // readable now, with what reached the disk
    unusable,    // holds no sound of ours: a file with nothing usable
    unfinished,  // could not be completed now (no room, a refused working file): kept as it is
};

// Makes the platform recorder for a new recording.
class AudioRecorderFactory {
public:
    virtual ~AudioRecorderFactory() = default;
    // Throws AudioRecorderBackendError when no recorder can be made (the sound server refused or
    // did not answer in time).
    virtual std::unique_ptr<AudioRecorderBackend> makeRecorder(
        const std::filesystem::path& file, const AudioRecordingSettings& settings) = 0;
    // Makes a recording whose writing was cut off (the program was killed before the stop) or
    // whose index is damaged a complete file again, in place, with what reached the disk. Its
    // working file lies beside it. Any thread; blocking; throws CancelledError once `cancel` is
    // cancelled, with the file as it was.
    virtual LeftRecordingOutcome completeCutOffRecording(const std::filesystem::path& file,
                                                         const AudioRecordingSettings& settings,
                                                         const CancelToken& cancel) = 0;
};

}  // namespace drav::platform
