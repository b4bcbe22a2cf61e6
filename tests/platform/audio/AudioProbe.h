#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drav::test {

// What FFmpeg reads from a recording's container and first audio stream.
struct AudioProbe {
    std::string container;  // the demuxer's names ("mov,mp4,m4a,3gp,3g2,mj2")
    std::string majorBrand;
    std::string codec;  // "aac"
    int profile = -1;   // FF_PROFILE_AAC_LOW is 1
    int sampleRate = 0;
    int channels = 0;
    long long bitRate = 0;
    double seconds = 0;  // the stream's length, priming and padding excluded
};

// Throws std::runtime_error when FFmpeg cannot open the file or it has no audio stream.
AudioProbe probeAudio(const std::filesystem::path& file);

// n samples of a sine at `hertz`, amplitude `amplitude`, at `rate`.
std::vector<float> sine(std::size_t n, double hertz, double rate, float amplitude = 0.5f);

// The frequency of a clean tone, from its rising zero crossings.
double toneFrequency(const std::vector<float>& samples, double rate);

}  // namespace drav::test
