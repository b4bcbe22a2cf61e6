/*
 * Decodes an audio file into mono float samples at a wanted rate. decodeMono opens the file, picks
 * its best audio stream and feeds packets to the decoder; each frame that comes out passes through
 * appendFrame, which copies it or resamples it onto the end of one vector. The Decoding object
 * carries the FFmpeg state between these steps and must have its output rate set before
 * configure() runs. At the end of the file the decoder is flushed first and the resampler after
 * it, and the result is cut to the stream's stated length.
 */
#include "platform/audio/FfmpegAudioDecoder.h"

#include "platform/audio/AacFileWriter.h"
#include "base/Text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace drav::platform {
namespace {

using Kind = AudioDecodeError::Kind;

// A code of 0 means FFmpeg gave none, and the message is then just the given words.
[[noreturn]] void failWith(Kind kind, const std::string& what, int code = 0) {
    throw AudioDecodeError(kind, code ? what + ": " + ffmpegErrorText(code) : what);
}

// The FFmpeg objects of one decoding, freed whichever way it ends.
struct Decoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    // With FFmpeg missing this allocation throws FfmpegLoadError, while null means out of memory,
    // which decodeMono checks.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int outputRate = 0;
    // What the samples are read as: a decoder may change them between frames.
    int inputRate = 0;
    // -1 is AV_SAMPLE_FMT_NONE: no format is known yet.
    int inputFormat = -1;
    int inputChannels = 0;

    // Each of these calls accepts null, so a failure halfway through the set-up is cleaned up too.
    ~Decoding() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Sets up the reading of samples in this form: directly when they are already mono float at the
// output rate, else through a resampler.
void configure(Decoding& d, int rate, int format, const AVChannelLayout& layout) {
    // A null resampler is the mark of direct copying for appendFrame and drainResampler, so the
    // old one must go before the choice is made anew.
    swr_free(&d.resampler);
    d.inputRate = rate;
    d.inputFormat = format;
    d.inputChannels = layout.nb_channels;
    const bool direct = rate == d.outputRate && layout.nb_channels == 1 &&
                        (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP);
    if (direct) return;
    if (rate <= 0 || layout.nb_channels <= 0 || format < 0) {
        failWith(Kind::openFailed, "unknown audio format");
    }
    AVChannelLayout input{};
    // Such a layout gives only a channel count; the mix-down needs positions, so 2 channels are
    // taken as stereo.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&input, layout.nb_channels);
    } else {
        av_channel_layout_copy(&input, &layout);
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int code = swr_alloc_set_opts2(&d.resampler, &mono, AV_SAMPLE_FMT_FLT, d.outputRate, &input,
                                   static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    // Released before the checks below, so that a throw does not leak it.
    av_channel_layout_uninit(&input);
    if (code >= 0) code = swr_init(d.resampler);
    if (code < 0) failWith(Kind::openFailed, "resampler", code);
}

// Takes what the resampler still holds back for its filter.
void drainResampler(Decoding& d, std::vector<float>& out) {
    if (!d.resampler) return;
    while (true) {
        const std::size_t before = out.size();
        // Each round grows the vector by 4096 and trims it to what arrived, until a round yields
        // nothing.
        out.resize(before + 4096);
        auto* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
        const int got = swr_convert(d.resampler, &target, 4096, nullptr, 0);
        out.resize(before + static_cast<std::size_t>(std::max(got, 0)));
        if (got < 0) failWith(Kind::openFailed, "resampler", got);
        if (got == 0) break;
    }
}

void appendFrame(Decoding& d, std::vector<float>& out) {
    const AVFrame* frame = d.frame;
    if (frame->nb_samples <= 0) return;
    if (frame->sample_rate != d.inputRate || frame->format != d.inputFormat ||
        frame->ch_layout.nb_channels != d.inputChannels) {
        // Reading these samples in the old form would run past their planes.
        drainResampler(d, out);
        // The old resampler had to be drained first: configure() frees it, and its held-back
        // samples belong before this frame's.
        configure(d, frame->sample_rate, frame->format, frame->ch_layout);
    }
    if (!d.resampler) {
        // With one channel, packed and planar float look the same: all samples lie in plane 0.
        const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
        out.insert(out.end(), samples, samples + frame->nb_samples);
        return;
    }
    // This is an upper bound: 1024 samples at 48 kHz make about 341.3 at 16 kHz, so the count
    // varies by frame and the excess is trimmed below.
    const int room = swr_get_out_samples(d.resampler, frame->nb_samples);
    if (room < 0) failWith(Kind::openFailed, "resampler", room);
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(room));
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
    const int got =
        swr_convert(d.resampler, &target, room,
                    const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) {
        out.resize(before);
        failWith(Kind::openFailed, "resampler", got);
    }
    out.resize(before + static_cast<std::size_t>(got));
}

// Takes every frame the decoder has ready.
void receiveFrames(Decoding& d, std::vector<float>& out) {
    while (true) {
        const int code = avcodec_receive_frame(d.codec, d.frame);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
        if (code < 0) failWith(Kind::readFailed, "decode", code);
        appendFrame(d, out);
        av_frame_unref(d.frame);
    }
}

}  // namespace

std::vector<float> FfmpegAudioDecoder::decodeMono16k(const std::filesystem::path& file,
                                                     const CancelToken& cancel) const {
    return decodeMono(file, sampleRate, cancel);
}

std::vector<float> FfmpegAudioDecoder::decodeMono(const std::filesystem::path& file, int sampleRate,
                                                  const CancelToken& cancel) {
    cancel.throwIfCancelled();
    quietFfmpegLogs();
    Decoding d;
    if (!d.packet || !d.frame) failWith(Kind::openFailed, "out of memory");
    int code = avformat_open_input(&d.format, file.c_str(), nullptr, nullptr);
    if (code < 0) failWith(Kind::openFailed, repairUtf8(file.filename().string()), code);
    code = avformat_find_stream_info(d.format, nullptr);
    if (code < 0) failWith(Kind::openFailed, "stream info", code);
    // Our recorder writes no track at all when stopped before the first sample arrived.
    if (d.format->nb_streams == 0) return {};
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) failWith(Kind::openFailed, "no audio stream", index);
    const AVStream* stream = d.format->streams[index];

    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec) failWith(Kind::openFailed, "out of memory");
    code = avcodec_parameters_to_context(d.codec, stream->codecpar);
    if (code < 0) failWith(Kind::openFailed, "decoder parameters", code);
    code = avcodec_open2(d.codec, decoder, nullptr);
    if (code < 0) failWith(Kind::openFailed, "decoder", code);

    d.outputRate = sampleRate;
    configure(d, d.codec->sample_rate, d.codec->sample_fmt, d.codec->ch_layout);

    // The container knows the length without priming and padding; the decoder's output is cut
    // to it, so a second of sound is 16 000 samples and not a frame more.
    std::int64_t expected = -1;
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        // Seconds times the rate: a duration of 96000 at time base 1/48000 and a rate of 16000
        // gives 96000 * 16000 / 48000 = 32000 samples.
        expected = av_rescale(stream->duration,
                              static_cast<std::int64_t>(sampleRate) * stream->time_base.num,
                              stream->time_base.den);
    }
    std::vector<float> out;
    if (expected > 0) out.reserve(static_cast<std::size_t>(expected) + 2048);

    while ((code = av_read_frame(d.format, d.packet)) >= 0) {
        if (cancel.isCancelled()) {
            av_packet_unref(d.packet);
            throw CancelledError();
        }
        if (d.packet->stream_index == index) {
            // receiveFrames empties the decoder after each packet, so it is ready to take the next
            // one.
            code = avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
            if (code < 0) failWith(Kind::readFailed, "decode", code);
            receiveFrames(d, out);
        } else {
            av_packet_unref(d.packet);
        }
    }
    // The loop ends on any negative code; only the end of the file is a normal one.
    if (code != AVERROR_EOF) failWith(Kind::readFailed, "read", code);
    code = avcodec_send_packet(d.codec, nullptr);
    if (code < 0 && code != AVERROR_EOF) failWith(Kind::readFailed, "decode", code);
    receiveFrames(d, out);
    drainResampler(d, out);
    // With no stated length, expected stays -1 and everything is kept; a shorter result is not
    // padded.
    if (expected >= 0 && out.size() > static_cast<std::size_t>(expected)) {
        out.resize(static_cast<std::size_t>(expected));
    }
    return out;
}

}  // namespace drav::platform
