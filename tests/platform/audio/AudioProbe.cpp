/*
 * Reads a recording's properties back through FFmpeg, and makes and measures test tones. The
 * functions share no state: a tone from sine can go through an encoder and decoder, and
 * toneFrequency then measures the result, given the rate of the samples it receives.
 */
#include "tests/platform/audio/AudioProbe.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace drav::test {

AudioProbe probeAudio(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + file.string());
    }
    AudioProbe probe;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0) {
        const AVStream* stream = format->streams[0];
        probe.container = format->iformat->name;
        if (auto* brand = av_dict_get(format->metadata, "major_brand", nullptr, 0)) {
            probe.majorBrand = brand->value;
        }
        probe.codec = avcodec_get_name(stream->codecpar->codec_id);
        probe.profile = stream->codecpar->profile;
        probe.sampleRate = stream->codecpar->sample_rate;
        probe.channels = stream->codecpar->ch_layout.nb_channels;
        probe.bitRate = stream->codecpar->bit_rate;
        probe.seconds = double(stream->duration) * av_q2d(stream->time_base);
    }
    avformat_close_input(&format);
    // Thrown only after the close, so the context is released first. The codec is still empty when
    // the block above was skipped.
    if (probe.codec.empty()) throw std::runtime_error("no audio stream in " + file.string());
    return probe;
}

std::vector<float> sine(std::size_t n, double hertz, double rate, float amplitude) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = amplitude * float(std::sin(2 * std::numbers::pi * hertz * double(i) / rate));
    }
    return out;
}

double toneFrequency(const std::vector<float>& samples, double rate) {
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Below zero, then at or above it: a sample of exactly zero counts once, and a tone that
        // starts at zero has no crossing there.
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // Crossings bound one period fewer than their count: at samples 100, 200 and 300 and a rate of
    // 16000, 2 * 16000 / 200 gives 160 Hz.
    return double(crossings - 1) * rate / double(last - first);
}

}  // namespace drav::test
