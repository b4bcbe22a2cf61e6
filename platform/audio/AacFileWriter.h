#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/AudioRecorderBackend.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace drav::platform {

// Encodes mono float samples to AAC LC in an .m4a file. The file is created new (never an existing
// one, never through a symbolic link) with mode 0600. Not thread-safe: one writer thread at a time.
class AacFileWriter {
public:
    // Throws AudioRecorderBackendError when the file or the encoder cannot be set up; nothing is
    // left behind then.
    AacFileWriter(const std::filesystem::path& file, const AudioRecordingSettings& settings);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Samples in [-1, 1]. After a failure further samples are dropped; the error is kept.
    void write(const float* samples, std::size_t count);
    // Encodes what is left and writes the index, so the file is complete for any reader. Not
    // flushed to disk: a recording that is kept gets that when it is moved (moveFile), and one
    // that is sent and removed never needs it, so the upload does not wait for the disk.
    void finish();
    std::int64_t samplesWritten() const { return samplesWritten_; }
    // The first failure, empty while all went well.
    const std::string& error() const { return error_; }
    // That failure was a full disk.
    bool diskFull() const { return diskFull_; }

private:
    void encodePending(bool last);
    void encodeFrame(AVFrame* frame);
    void fail(const std::string& what, int code);
    void release();

    int fd_ = -1;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<float> pending_;
    std::int64_t samplesWritten_ = 0;
    std::int64_t nextPts_ = 0;
    bool finished_ = false;
    std::string error_;
    bool diskFull_ = false;
};

// FFmpeg's text for an error code, valid UTF-8.
std::string ffmpegErrorText(int code);
// Keeps FFmpeg to errors on stderr; once per process.
void quietFfmpegLogs();

}  // namespace drav::platform
