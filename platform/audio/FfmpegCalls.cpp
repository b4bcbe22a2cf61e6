// The FFmpeg functions our audio code calls, defined here so that the program does not link
// FFmpeg: each forwards to the library's own function, and the first call of any loads the
// libraries (FfmpegLibraries). The compiler checks every definition against FFmpeg's headers.

#include <type_traits>

#include "platform/audio/FfmpegLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace {

using drav::platform::FfmpegLibraries;
using drav::platform::FfmpegLoadError;

// Calls the library's function of that name, looked up once; `ours` is our definition of it, which
// gives each function its own look-up.
template <auto ours, class... Arguments>
auto callLibrary(const char* name, Arguments... arguments) {
    using Result = decltype(ours(arguments...));
    using Function = Result (*)(Arguments...);
    // The look-up runs once for each function, in its first call, and the language makes other
    // threads wait for it. Its result is kept even when null, so a function not found then stays
    // missing until the program ends.
    static const auto real = reinterpret_cast<Function>(FfmpegLibraries::shared().symbol(name));
    if (!real) {
        // The calls that return nothing free or reset what FFmpeg made: with FFmpeg missing
        // there is nothing of it, and clean-up code must not throw.
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            // problem() is empty when the libraries opened but none has this name; the error then
            // reads, for example, "av_malloc is missing". Callers thus get an exception where
            // FFmpeg itself would have returned a code or null.
            const auto& problem = FfmpegLibraries::shared().problem();
            throw FfmpegLoadError(problem.empty() ? std::string(name) + " is missing" : problem);
        }
    } else {
        return real(arguments...);
    }
}

}  // namespace

// The address of our definition tells apart functions of one signature: av_malloc and av_mallocz
// would otherwise share one static pointer, and the second would run the first. The name as text
// goes to the look-up, and __VA_OPT__ leaves out the comma when there are no arguments, as in
// av_frame_alloc.
#define DRAV_CALL(name, ...) callLibrary<&name>(#name __VA_OPT__(, ) __VA_ARGS__)

// Hidden: only our own code calls these. A program that links FFmpeg itself as well (a test that
// inspects files) keeps FFmpeg's calls between its own libraries.
#pragma GCC visibility push(hidden)
extern "C" {

// libavutil
void av_log_set_level(int level) {
    // Returning a void expression is valid C++, so one macro serves functions with and without a
    // result. With FFmpeg missing this call is silently skipped.
    return DRAV_CALL(av_log_set_level, level);
}
int av_strerror(int code, char* text, size_t size) {
    return DRAV_CALL(av_strerror, code, text, size);
}
void* av_malloc(size_t size) {
    // Null here still means that FFmpeg's allocator failed; missing libraries throw instead. The
    // memory must go back through av_free or av_freep, not free or delete.
    return DRAV_CALL(av_malloc, size);
}
void* av_mallocz(size_t size) {
    return DRAV_CALL(av_mallocz, size);
}
void av_free(void* pointer) {
    return DRAV_CALL(av_free, pointer);
}
void av_freep(void* pointer) {
    // Takes the address of the caller's pointer, though typed void*, and sets that pointer to null
    // after freeing.
    return DRAV_CALL(av_freep, pointer);
}
int64_t av_rescale(int64_t a, int64_t b, int64_t c) {
    // Computes a * b / c rounded to nearest, without overflow in the product: 96000, 16000 and
    // 48000 give 32000.
    return DRAV_CALL(av_rescale, a, b, c);
}
int av_dict_set_int(AVDictionary** dictionary, const char* key, int64_t value, int flags) {
    return DRAV_CALL(av_dict_set_int, dictionary, key, value, flags);
}
void av_dict_free(AVDictionary** dictionary) {
    return DRAV_CALL(av_dict_free, dictionary);
}
void av_channel_layout_default(AVChannelLayout* layout, int channels) {
    return DRAV_CALL(av_channel_layout_default, layout, channels);
}
int av_channel_layout_copy(AVChannelLayout* to, const AVChannelLayout* from) {
    // Clears the target before copying, so the target must be a valid or zeroed layout, as in the
    // decoder's configure().
    return DRAV_CALL(av_channel_layout_copy, to, from);
}
void av_channel_layout_uninit(AVChannelLayout* layout) {
    return DRAV_CALL(av_channel_layout_uninit, layout);
}
AVFrame* av_frame_alloc(void) {
    return DRAV_CALL(av_frame_alloc);
}
void av_frame_free(AVFrame** frame) {
    return DRAV_CALL(av_frame_free, frame);
}
void av_frame_unref(AVFrame* frame) {
    // Drops the sample buffers but keeps the frame itself, so one frame serves a whole decoding
    // loop.
    return DRAV_CALL(av_frame_unref, frame);
}
int av_frame_get_buffer(AVFrame* frame, int align) {
    return DRAV_CALL(av_frame_get_buffer, frame, align);
}

// libavcodec
AVPacket* av_packet_alloc(void) {
    return DRAV_CALL(av_packet_alloc);
}
void av_packet_free(AVPacket** packet) {
    return DRAV_CALL(av_packet_free, packet);
}
void av_packet_unref(AVPacket* packet) {
    return DRAV_CALL(av_packet_unref, packet);
}
int av_new_packet(AVPacket* packet, int size) {
    return DRAV_CALL(av_new_packet, packet, size);
}
void av_packet_rescale_ts(AVPacket* packet, AVRational from, AVRational to) {
    // Both time bases travel by value as structs; callLibrary deduces AVRational for them, which
    // matches the library's own signature.
    return DRAV_CALL(av_packet_rescale_ts, packet, from, to);
}
const AVCodec* avcodec_find_decoder(enum AVCodecID id) {
    return DRAV_CALL(avcodec_find_decoder, id);
}
const AVCodec* avcodec_find_encoder(enum AVCodecID id) {
    return DRAV_CALL(avcodec_find_encoder, id);
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    return DRAV_CALL(avcodec_alloc_context3, codec);
}
void avcodec_free_context(AVCodecContext** context) {
    return DRAV_CALL(avcodec_free_context, context);
}
int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    return DRAV_CALL(avcodec_open2, context, codec, options);
}
int avcodec_parameters_from_context(AVCodecParameters* parameters, const AVCodecContext* context) {
    return DRAV_CALL(avcodec_parameters_from_context, parameters, context);
}
int avcodec_parameters_to_context(AVCodecContext* context, const AVCodecParameters* parameters) {
    return DRAV_CALL(avcodec_parameters_to_context, context, parameters);
}
int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
    // A null packet tells the decoder that the input has ended, and the frames it held back can
    // then be received.
    return DRAV_CALL(avcodec_send_packet, context, packet);
}
int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    // AVERROR(EAGAIN) means more input is needed and AVERROR_EOF that the decoder is drained;
    // neither is a failure.
    return DRAV_CALL(avcodec_receive_frame, context, frame);
}
int avcodec_send_frame(AVCodecContext* context, const AVFrame* frame) {
    return DRAV_CALL(avcodec_send_frame, context, frame);
}
int avcodec_receive_packet(AVCodecContext* context, AVPacket* packet) {
    return DRAV_CALL(avcodec_receive_packet, context, packet);
}

// libavformat
int avformat_open_input(AVFormatContext** format, const char* url, const AVInputFormat* input,
                        AVDictionary** options) {
    // On failure FFmpeg frees the context and leaves *format null, so a later avformat_close_input
    // has nothing to do.
    return DRAV_CALL(avformat_open_input, format, url, input, options);
}
int avformat_find_stream_info(AVFormatContext* format, AVDictionary** options) {
    return DRAV_CALL(avformat_find_stream_info, format, options);
}
int av_find_best_stream(AVFormatContext* format, enum AVMediaType type, int wanted, int related,
                        const AVCodec** decoder, int flags) {
    return DRAV_CALL(av_find_best_stream, format, type, wanted, related, decoder, flags);
}
int av_read_frame(AVFormatContext* format, AVPacket* packet) {
    // A packet read successfully holds a reference that the caller must release with
    // av_packet_unref before reading into it again.
    return DRAV_CALL(av_read_frame, format, packet);
}
void avformat_close_input(AVFormatContext** format) {
    return DRAV_CALL(avformat_close_input, format);
}
int avformat_alloc_output_context2(AVFormatContext** format, const AVOutputFormat* output,
                                   const char* formatName, const char* fileName) {
    return DRAV_CALL(avformat_alloc_output_context2, format, output, formatName, fileName);
}
void avformat_free_context(AVFormatContext* format) {
    return DRAV_CALL(avformat_free_context, format);
}
AVStream* avformat_new_stream(AVFormatContext* format, const AVCodec* codec) {
    return DRAV_CALL(avformat_new_stream, format, codec);
}
int avformat_write_header(AVFormatContext* format, AVDictionary** options) {
    return DRAV_CALL(avformat_write_header, format, options);
}
int av_interleaved_write_frame(AVFormatContext* format, AVPacket* packet) {
    // Takes over the packet's reference, so the caller finds the packet blank afterwards, also on
    // failure.
    return DRAV_CALL(av_interleaved_write_frame, format, packet);
}
int av_write_trailer(AVFormatContext* format) {
    return DRAV_CALL(av_write_trailer, format);
}
AVIOContext* avio_alloc_context(unsigned char* buffer, int size, int writable, void* opaque,
                                int (*read)(void*, uint8_t*, int),
                                int (*write)(void*, uint8_t*, int),
                                int64_t (*seek)(void*, int64_t, int)) {
    // The buffer must come from av_malloc, and FFmpeg may replace it later, so the one to free is
    // the context's current buffer.
    return DRAV_CALL(avio_alloc_context, buffer, size, writable, opaque, read, write, seek);
}
void avio_context_free(AVIOContext** context) {
    // Frees the context but not its buffer, which has to be released first.
    return DRAV_CALL(avio_context_free, context);
}
void avio_flush(AVIOContext* context) {
    return DRAV_CALL(avio_flush, context);
}

// libswresample
int swr_alloc_set_opts2(struct SwrContext** resampler, AVChannelLayout* outLayout,
                        enum AVSampleFormat outFormat, int outRate, AVChannelLayout* inLayout,
                        enum AVSampleFormat inFormat, int inRate, int logOffset, void* logContext) {
    return DRAV_CALL(swr_alloc_set_opts2, resampler, outLayout, outFormat, outRate, inLayout,
                     inFormat, inRate, logOffset, logContext);
}
int swr_init(struct SwrContext* resampler) {
    return DRAV_CALL(swr_init, resampler);
}
int swr_get_out_samples(struct SwrContext* resampler, int inSamples) {
    // Gives an upper bound that counts samples still held in the resampler, not the exact number
    // swr_convert will deliver.
    return DRAV_CALL(swr_get_out_samples, resampler, inSamples);
}
int swr_convert(struct SwrContext* resampler, uint8_t** out, int outCount, const uint8_t** in,
                int inCount) {
    // A null input with a count of 0 asks for the samples held back.
    return DRAV_CALL(swr_convert, resampler, out, outCount, in, inCount);
}
void swr_free(struct SwrContext** resampler) {
    return DRAV_CALL(swr_free, resampler);
}

}  // extern "C"
#pragma GCC visibility pop
