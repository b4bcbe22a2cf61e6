/*
 * Turns mono float samples into AAC packets in an m4a container, written through a descriptor
 * opened here instead of by FFmpeg. write() collects samples in pending_, encodePending() cuts
 * them into encoder frames, and encodeFrame() moves the finished packets to the muxer, whose
 * output goes through writeToFd() and seekInFd(). Setup failures throw from the constructor; later
 * ones are kept in error_ and stop further encoding. finish() has to run before destruction, or
 * the file is left without its index.
 */
#include "platform/audio/AacFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/Text.h"
#include "platform/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace drav::platform {
namespace {

constexpr int ioBufferSize = 32 * 1024;

// FFmpeg's write callback. write() may take only part of the buffer, so it loops until all of it
// is out; the result is the full size or a negative AVERROR code, never a partial count.
int writeToFd(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    int left = size;
    while (left > 0) {
        const ssize_t written = ::write(fd, buffer, static_cast<std::size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        buffer += written;
        left -= static_cast<int>(written);
    }
    return size;
}

// FFmpeg's seek callback, needed because the muxer goes back to fill in the size of the media data
// once that is known.
std::int64_t seekInFd(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the file's size and must not move the position.
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return AVERROR(errno);
        return info.st_size;
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek() does not know, so it is masked out of
    // whence.
    const off_t result = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return result < 0 ? AVERROR(errno) : result;
}

}  // namespace

void quietFfmpegLogs() {
    // FFmpeg's own chatter (encoder statistics, each corrupt frame) would fill our stderr; its
    // errors reach us as codes and are reported with their text where they matter.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return repairUtf8(text);
}

AacFileWriter::AacFileWriter(const std::filesystem::path& file,
                             const AudioRecordingSettings& settings) {
    quietFfmpegLogs();
    // O_EXCL and O_NOFOLLOW: a file or link someone placed at our name is never written into.
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int code = errno;
        throw AudioRecorderBackendError(
            repairUtf8(file.filename().string() + ": " + std::strerror(code)),
            FileError::kindOf(code) == FileError::Kind::diskFull);
    }
    // Always throws, so the code after a call to it can rely on the step having worked. The
    // destructor does not run for an object whose constructor threw, hence the explicit release()
    // before the file is removed.
    auto cleanUp = [&](const std::string& what, int code) {
        std::string detail = what + (code ? ": " + ffmpegErrorText(code) : std::string());
        release();
        ::unlink(file.c_str());
        throw AudioRecorderBackendError(
            detail, FileError::kindOf(AVUNERROR(code)) == FileError::Kind::diskFull);
    };

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) cleanUp("AAC encoder not available", 0);
    int code = avformat_alloc_output_context2(&format_, nullptr, "ipod", file.c_str());
    if (code < 0) cleanUp("m4a muxer not available", code);

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    // The context keeps the address of fd_, so the writer has to stay where it was built; the
    // deleted copy operations also rule out moves.
    format_->pb = avio_alloc_context(buffer, ioBufferSize, 1, &fd_, nullptr, writeToFd, seekInFd);
    if (!format_->pb) {
        // Without a context nothing owns the buffer yet, and release() could not find it.
        av_free(buffer);
        cleanUp("out of memory", 0);
    }

    codec_ = avcodec_alloc_context3(encoder);
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = settings.sampleRate;
    av_channel_layout_default(&codec_->ch_layout, settings.numberOfChannels);
    codec_->bit_rate = settings.encoderBitRate;
    codec_->profile = FF_PROFILE_AAC_LOW;
    codec_->time_base = AVRational{1, settings.sampleRate};
    // The m4a container keeps the decoder's configuration in its header, not in the packets. The
    // encoder has to know this before avcodec_open2().
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings.numberOfChannels != 1) cleanUp("only mono recordings are supported", 0);
    code = avcodec_open2(codec_, encoder, nullptr);
    if (code < 0) cleanUp("AAC encoder rejected the settings", code);

    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (!stream) cleanUp("out of memory", 0);
    // Only a wish: avformat_write_header() may choose another time base, which is why
    // encodeFrame() rescales each packet.
    stream->time_base = codec_->time_base;
    code = avcodec_parameters_from_context(stream->codecpar, codec_);
    if (code < 0) cleanUp("AAC encoder parameters", code);
    // The edit list that hides the encoder's priming counts in the movie's time scale; at the
    // default of 1/1000 s the length would lose up to 43 samples.
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "movie_timescale", settings.sampleRate, 0);
    // Every packet is handed to the system as it is made, so a killed program loses at most
    // what the encoder still holds (two frames, about 50 ms), never a buffer's worth.
    av_dict_set_int(&options, "flush_packets", 1, 0);
    code = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (code < 0) cleanUp("m4a header", code);

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) cleanUp("out of memory", 0);
    // frame_size is known only once the encoder is open. With AAC's 1024 samples this reserves
    // room for 8192.
    pending_.reserve(static_cast<std::size_t>(codec_->frame_size) * 8);
}

AacFileWriter::~AacFileWriter() {
    release();
}

// Serves both a constructor that failed halfway and the destructor, so it accepts any mix of set
// and null members and leaves them null.
void AacFileWriter::release() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    if (format_) {
        if (format_->pb) {
            // avformat_free_context() does not free a custom I/O context. The buffer is taken from
            // the context because FFmpeg may have replaced the one allocated in the constructor.
            av_freep(&format_->pb->buffer);
            avio_context_free(&format_->pb);
        }
        avformat_free_context(format_);
        format_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void AacFileWriter::write(const float* samples, std::size_t count) {
    if (finished_ || !error_.empty()) return;
    // The encoder refuses a frame with a non-finite sample, and every frame after it with it:
    // one bad sample from the source would end the recording there.
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        pending_.push_back(std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f);
    }
    // Samples replaced by silence count too, so the total keeps matching the recorded time.
    samplesWritten_ += static_cast<std::int64_t>(count);
    encodePending(false);
}

void AacFileWriter::finish() {
    if (finished_) return;
    // Set first, so a second call does nothing and a late write() is ignored.
    finished_ = true;
    if (error_.empty()) encodePending(true);
    if (error_.empty()) encodeFrame(nullptr);  // drains the encoder's look-ahead
    // The index is written even after a failed write: whatever reached the disk stays readable.
    int code = av_write_trailer(format_);
    if (code < 0 && error_.empty()) fail("m4a index", code);
    // The trailer may still sit in the I/O buffer; its write errors show up only in pb->error
    // after the flush.
    avio_flush(format_->pb);
    if (format_->pb->error < 0 && error_.empty()) fail("write", format_->pb->error);
    if (::close(fd_) != 0 && error_.empty()) fail("close", AVERROR(errno));
    // Cleared even when close() failed, so that release() does not close the number again after it
    // may have been reused.
    fd_ = -1;
}

// Encodes whole frames and keeps the remainder for the next call. With 1024-sample frames and 2500
// pending samples, two frames go out and 452 samples stay. With `last` set, those 452 go out as a
// short frame, which the encoder accepts only at the end of the stream, so only finish() passes
// true.
void AacFileWriter::encodePending(bool last) {
    const auto frameSize = static_cast<std::size_t>(codec_->frame_size);
    std::size_t offset = 0;
    while (error_.empty() &&
           (pending_.size() - offset >= frameSize || (last && pending_.size() > offset))) {
        const std::size_t count = std::min(frameSize, pending_.size() - offset);
        // The encoder may still hold a reference to the previous frame's data, so each round gets
        // a new buffer instead of overwriting the old one.
        av_frame_unref(frame_);
        frame_->nb_samples = static_cast<int>(count);
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        int code = av_frame_get_buffer(frame_, 0);
        if (code < 0) return fail("frame", code);
        // Planar float with one channel has a single plane, so data[0] takes all the samples.
        std::memcpy(frame_->data[0], pending_.data() + offset, count * sizeof(float));
        // The codec's time base is one sample, so timestamps are plain sample counts: 0, 1024,
        // 2048.
        frame_->pts = nextPts_;
        nextPts_ += static_cast<std::int64_t>(count);
        encodeFrame(frame_);
        offset += count;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A null frame starts the draining, after which the encoder takes no more input.
void AacFileWriter::encodeFrame(AVFrame* frame) {
    int code = avcodec_send_frame(codec_, frame);
    if (code < 0) return fail("AAC encoder", code);
    while (true) {
        code = avcodec_receive_packet(codec_, packet_);
        // EAGAIN means the encoder wants more input, EOF that it is drained. Both are normal ends,
        // since one frame may yield no packet or several.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
        if (code < 0) return fail("AAC encoder", code);
        packet_->stream_index = 0;
        av_packet_rescale_ts(packet_, codec_->time_base, format_->streams[0]->time_base);
        // Takes over the packet's data and leaves packet_ blank, ready for the next round.
        code = av_interleaved_write_frame(format_, packet_);
        if (code < 0) return fail("write", code);
    }
}

// Keeps the first failure only, because later ones tend to be its consequences. AVUNERROR turns
// FFmpeg's code back into the errno value that kindOf() expects.
void AacFileWriter::fail(const std::string& what, int code) {
    if (!error_.empty()) return;
    error_ = what + ": " + ffmpegErrorText(code);
    diskFull_ = FileError::kindOf(AVUNERROR(code)) == FileError::Kind::diskFull;
}

}  // namespace drav::platform
