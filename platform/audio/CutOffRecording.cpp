#include "platform/audio/CutOffRecording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "platform/audio/AacFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace drav::platform {
namespace {

using Outcome = LeftRecordingOutcome;

// The encoder's delay: the decoder gives these samples before the first recorded one.
constexpr int encoderPrimingSamples = 1024;
// Read and decoded at a time: about 8 s of sound, so memory stays small and a quit is heard soon.
constexpr std::size_t pieceBytes = 64 * 1024;
// More than one AAC frame can take (6144 bits per channel): a frame that starts this far before
// the end of what was read is whole.
constexpr std::size_t maxFrameBytes = 2048;

void note(const std::string& line) {
    if (Platform::isInstalled() && Platform::current().log) log().info(line);
}

std::string nameOf(const std::filesystem::path& file) {
    return repairUtf8(file.filename().string());
}

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int fd() const { return fd_; }
    // Up to `length` bytes from `offset`; fewer at the end of the file or on a read error.
    std::string readAt(std::uint64_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        return bytes;
    }

private:
    int fd_;
};

std::uint64_t bigEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

struct Layout {
    bool foreign = true;
    std::uint64_t mediaBegin = 0;
    std::uint64_t mediaEnd = 0;
    bool wholeIndex = false;  // a "moov" box that ends within the file
};

// The top-level boxes of our files: "ftyp", a "free" placeholder, "mdat" and, once finished,
// "moov". Only their headers are read.
Layout findMediaData(const ReadOnlyFile& file, std::uint64_t fileSize) {
    Layout layout;
    bool hasMedia = false;
    for (std::uint64_t at = 0; at + 8 <= fileSize;) {
        const std::string header = file.readAt(at, 16);
        if (header.size() < 8) break;
        const std::string type = header.substr(4, 4);
        std::uint64_t size = bigEndian(header, 0, 4);
        std::uint64_t headerSize = 8;
        if (size == 1) {  // a 64-bit size follows
            if (header.size() < 16) break;
            size = bigEndian(header, 8, 8);
            headerSize = 16;
        } else if (size == 0) {  // to the end of the file
            size = fileSize - at;
        }
        if (type == "moov") {
            layout.wholeIndex = size >= headerSize && size <= fileSize - at;
        } else if (type == "mdat") {
            // The muxer leaves the size 0 ("to the end") until it writes the index.
            hasMedia = true;
            layout.mediaBegin = at + headerSize;
            layout.mediaEnd = size >= headerSize && size <= fileSize - at ? at + size : fileSize;
        } else if (!hasMedia && type != "ftyp" && type != "free") {
            return Layout{};
        }
        if (size < headerSize) break;
        at += size;
    }
    layout.foreign = !hasMedia;
    return layout;
}

bool ffmpegReads(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
    const bool readable = avformat_find_stream_info(format, nullptr) >= 0 &&
                          av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    avformat_close_input(&format);
    return readable;
}

// The AudioSpecificConfig of AAC LC at that rate and channel count.
std::optional<std::array<std::uint8_t, 2>> audioSpecificConfig(const AudioRecordingSettings& s) {
    static constexpr int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};
    for (int index = 0; index < 13; ++index) {
        if (rates[index] != s.sampleRate) continue;
        const int objectType = 2;  // AAC LC
        return std::array<std::uint8_t, 2>{
            static_cast<std::uint8_t>(objectType << 3 | index >> 1),
            static_cast<std::uint8_t>((index & 1) << 7 | s.numberOfChannels << 3)};
    }
    return std::nullopt;
}

// Raw AAC frames, as the muxer wrote them without a frame header, in packets of any length: the
// decoder takes the frames of a packet one at a time.
class RawAacDecoder {
public:
    explicit RawAacDecoder(const std::array<std::uint8_t, 2>& config) {
        const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
        if (!decoder || !codec_ || !packet_ || !frame_) return;
        codec_->extradata =
            static_cast<std::uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec_->extradata) return;
        std::memcpy(codec_->extradata, config.data(), 2);
        codec_->extradata_size = 2;
        codec_->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        ready_ = avcodec_open2(codec_.get(), avcodec_find_decoder(AV_CODEC_ID_AAC), nullptr) >= 0;
    }

    bool ready() const { return ready_; }

    // Decodes the frames in `bytes` in order; false when one of them was refused (the rest of
    // the packet is then dropped).
    bool decode(std::string_view bytes, const std::function<void(const AVFrame&)>& onFrame) {
        if (bytes.empty() || av_new_packet(packet_.get(), static_cast<int>(bytes.size())) < 0)
            return false;
        std::memcpy(packet_->data, bytes.data(), bytes.size());
        int code = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (code < 0) return false;
        while ((code = avcodec_receive_frame(codec_.get(), frame_.get())) >= 0) {
            onFrame(*frame_);
            av_frame_unref(frame_.get());
        }
        return code == AVERROR(EAGAIN);
    }

private:
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec_{
        avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_AAC)),
        [](AVCodecContext* c) { avcodec_free_context(&c); }};
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet_{av_packet_alloc(),
                                                           [](AVPacket* p) { av_packet_free(&p); }};
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame_{av_frame_alloc(),
                                                        [](AVFrame* f) { av_frame_free(&f); }};
    bool ready_ = false;
};

// Where each frame of `bytes` starts, up to the first frame the decoder refuses. The decoder
// tells how much of the packet was left when it began a frame.
struct FrameStarts {
    std::vector<std::size_t> starts;
    bool refused = false;
};

FrameStarts findFrameStarts(RawAacDecoder& probe, std::string_view bytes) {
    FrameStarts found;
    found.refused = !probe.decode(bytes, [&](const AVFrame& frame) {
        if (frame.pkt_size > 0 && static_cast<std::size_t>(frame.pkt_size) <= bytes.size())
            found.starts.push_back(bytes.size() - static_cast<std::size_t>(frame.pkt_size));
    });
    return found;
}

// Decodes the raw frames between `begin` and `end` piece by piece, frame by frame, and hands the
// samples on, the encoder's priming left out; stops at the first frame that is not whole.
class MediaDataReader {
public:
    MediaDataReader(const ReadOnlyFile& file, const AudioRecordingSettings& settings)
        : file_(file), config_(audioSpecificConfig(settings)) {}

    void read(std::uint64_t begin, std::uint64_t end, const CancelToken& cancel,
              const std::function<void(const float*, std::size_t)>& onSamples) {
        if (!config_) return;
        RawAacDecoder probe(*config_), decoder(*config_);
        if (!probe.ready() || !decoder.ready()) return;
        std::size_t priming = encoderPrimingSamples;
        const auto decodeFrame = [&](std::string_view frame) {
            decoder.decode(frame, [&](const AVFrame& decoded) {
                if (decoded.format != AV_SAMPLE_FMT_FLTP || decoded.ch_layout.nb_channels != 1)
                    return;
                const auto* data = reinterpret_cast<const float*>(decoded.extended_data[0]);
                std::size_t count = static_cast<std::size_t>(decoded.nb_samples);
                const std::size_t skipped = std::min(priming, count);
                priming -= skipped;
                if (count > skipped) onSamples(data + skipped, count - skipped);
            });
        };
        std::string buffer;
        for (std::uint64_t next = begin;;) {
            cancel.throwIfCancelled();
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, end - next));
            const std::string piece = file_.readAt(next, wanted);
            next += piece.size();
            buffer += piece;
            const bool atEnd = piece.size() < pieceBytes || next >= end;
            const auto found = findFrameStarts(probe, buffer);
            const auto& starts = found.starts;
            // A frame is whole when the next one starts after it, or when it starts far enough
            // before the end of what was read.
            std::size_t whole = 0;
            while (whole + 1 < starts.size() &&
                   (atEnd || starts[whole] + maxFrameBytes <= buffer.size())) {
                decodeFrame(std::string_view(buffer).substr(starts[whole],
                                                            starts[whole + 1] - starts[whole]));
                ++whole;
            }
            if (starts.empty()) return;
            const bool damaged =
                found.refused && starts[whole] + 2 * maxFrameBytes <= buffer.size();
            if (atEnd || damaged) {
                // The last frame the probe read: the decoder stops where the probe stopped.
                if (whole + 1 == starts.size())
                    decodeFrame(std::string_view(buffer).substr(starts[whole]));
                return;
            }
            if (whole == 0 && buffer.size() > pieceBytes) return;  // no frame fits: not ours
            buffer.erase(0, starts[whole]);
        }
    }

private:
    const ReadOnlyFile& file_;
    std::optional<std::array<std::uint8_t, 2>> config_;
};

// Removes the working file unless it took the recording's place.
class WorkingFile {
public:
    explicit WorkingFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~WorkingFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

}  // namespace

LeftRecordingOutcome completeCutOffRecording(const std::filesystem::path& file,
                                             const AudioRecordingSettings& settings,
                                             const CancelToken& cancel) {
    cancel.throwIfCancelled();
    const ReadOnlyFile input(file);
    struct stat info {};
    if (input.fd() < 0) return errno == ENOENT ? Outcome::unusable : Outcome::unfinished;
    if (::fstat(input.fd(), &info) != 0) return Outcome::unfinished;
    if (!S_ISREG(info.st_mode)) return Outcome::unusable;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (fileSize > maxRecordingBytes) {
        note("Left recording " + nameOf(file) + " is " + std::to_string(fileSize) +
             " bytes, more than any recording of ours reaches; not read");
        return Outcome::unusable;
    }
    const Layout layout = findMediaData(input, fileSize);
    if (layout.foreign) return Outcome::unusable;
    quietFfmpegLogs();
    if (layout.wholeIndex && ffmpegReads(file)) return Outcome::complete;

    // Written beside it and then put in its place, so a failure leaves the original as it was.
    auto wholePath = file;
    wholePath += ".whole";
    if (::unlink(wholePath.c_str()) != 0 && errno != ENOENT) {
        note("Left recording " + nameOf(file) +
             " kept as it is: cannot clear its working file: " + std::strerror(errno));
        return Outcome::unfinished;
    }
    WorkingFile whole(wholePath);
    std::optional<AacFileWriter> writer;
    try {
        writer.emplace(whole.path(), settings);
    } catch (const AppError& error) {
        note("Left recording " + nameOf(file) + " kept as it is: " + error.description());
        return Outcome::unfinished;
    }
    MediaDataReader(input, settings)
        .read(layout.mediaBegin, layout.mediaEnd, cancel,
              [&](const float* samples, std::size_t count) { writer->write(samples, count); });
    if (writer->samplesWritten() == 0) return Outcome::unusable;
    writer->finish();
    std::string failure = writer->error();
    if (failure.empty() && ::rename(whole.path().c_str(), file.c_str()) != 0)
        failure = std::string("rename: ") + std::strerror(errno);
    if (!failure.empty()) {
        note("Left recording " + nameOf(file) + " kept as it is: " + repairUtf8(failure));
        return Outcome::unfinished;
    }
    whole.keep();
    return Outcome::complete;
}

}  // namespace drav::platform
