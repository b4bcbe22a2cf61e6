#include "platform/audio/CutOffRecording.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/audio/AacFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace drav::platform {
namespace {

// The encoder's delay: the decoder gives these samples before the first recorded one.
constexpr int encoderPrimingSamples = 1024;

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

struct MediaData {
    enum class Layout { complete, cutOff, foreign };
    Layout layout = Layout::foreign;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The top-level boxes of our files: "ftyp", a "free" placeholder, "mdat" and, once finished,
// "moov".
MediaData findMediaData(const std::string& bytes) {
    using Layout = MediaData::Layout;
    std::optional<MediaData> media;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::uint64_t size = bigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "moov") return {Layout::complete};
        if (type == "mdat") {
            // The muxer leaves the size 0 ("to the end") until it writes the index.
            const std::size_t end = size >= 8 && at + size <= bytes.size()
                                        ? at + static_cast<std::size_t>(size)
                                        : bytes.size();
            media = MediaData{Layout::cutOff, at + 8, end};
            if (end == bytes.size()) break;
        } else if (!media && type != "ftyp" && type != "free") {
            return {Layout::foreign};
        }
        if (size < 8) break;
        at += static_cast<std::size_t>(size);
    }
    return media.value_or(MediaData{Layout::foreign});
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

// Decodes the raw AAC frames one after another, up to the first that is incomplete.
std::vector<float> decodeFrames(const std::string& bytes, const MediaData& media,
                                const AudioRecordingSettings& settings) {
    std::vector<float> samples;
    const auto config = audioSpecificConfig(settings);
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!config || !decoder || media.end <= media.begin) return samples;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(
        avcodec_alloc_context3(decoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    if (!codec || !packet || !frame) return samples;
    codec->extradata = static_cast<std::uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata) return samples;
    std::memcpy(codec->extradata, config->data(), 2);
    codec->extradata_size = 2;
    codec->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return samples;
    const auto size = static_cast<int>(media.end - media.begin);
    if (av_new_packet(packet.get(), size) < 0) return samples;
    std::memcpy(packet->data, bytes.data() + media.begin, static_cast<std::size_t>(size));
    // One packet holding every frame: the decoder takes them one at a time.
    if (avcodec_send_packet(codec.get(), packet.get()) < 0) return samples;
    while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
        if (frame->format == AV_SAMPLE_FMT_FLTP && frame->ch_layout.nb_channels == 1) {
            const auto* data = reinterpret_cast<const float*>(frame->extended_data[0]);
            samples.insert(samples.end(), data, data + frame->nb_samples);
        }
        av_frame_unref(frame.get());
    }
    if (samples.size() <= static_cast<std::size_t>(encoderPrimingSamples)) return {};
    samples.erase(samples.begin(), samples.begin() + encoderPrimingSamples);
    return samples;
}

}  // namespace

bool completeCutOffRecording(const std::filesystem::path& file,
                             const AudioRecordingSettings& settings) {
    std::string bytes;
    try {
        bytes = readFile(file);
    } catch (const AppError&) {
        return false;
    }
    const auto media = findMediaData(bytes);
    if (media.layout != MediaData::Layout::cutOff)
        return media.layout == MediaData::Layout::complete;
    const auto samples = decodeFrames(bytes, media, settings);
    if (samples.empty()) return false;
    // Written beside it and then put in its place, so a failure leaves the original as it was.
    auto whole = file;
    whole += ".whole";
    std::error_code error;
    std::filesystem::remove(whole, error);
    bool written = false;
    try {
        AacFileWriter writer(whole, settings);
        writer.write(samples.data(), samples.size());
        writer.finish();
        written = writer.error().empty();
    } catch (const AppError&) {
    }
    if (written) std::filesystem::rename(whole, file, error);
    if (!written || error) {
        std::filesystem::remove(whole, error);
        return false;
    }
    return true;
}

}  // namespace drav::platform
