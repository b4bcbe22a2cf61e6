/*
 * Checks the AAC writer and the FFmpeg decoder, largely against each other: tones and speech are
 * written, decoded again and compared by length, pitch and alignment. Two helpers step around the
 * code under test. One encodes raw AAC with FFmpeg directly, because the recordings written here
 * are mono and cannot change their channel count; the other finds the samples inside a WAV file,
 * so that decoded values can be compared with the bytes on disk. Decoding mostly goes to 16 kHz,
 * so expected lengths scale by 16000 / 44100.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/audio/AacFileWriter.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/Files.h"
#include "tests/platform/audio/AudioProbe.h"
#include "tests/support/TempDir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace drav::platform {
namespace {

using test::fixture;
using test::TempDir;

void writeRecording(const std::filesystem::path& file, const std::vector<float>& samples) {
    AacFileWriter writer(file, AudioRecordingSettings{});
    // In fragments like a capture delivers them, not one block.
    for (std::size_t at = 0; at < samples.size(); at += 882) {
        // The last fragment may be shorter: 1000 samples go out as 882 and 118. With no samples
        // the loop does not run, and the file is finished empty.
        writer.write(samples.data() + at, std::min<std::size_t>(882, samples.size() - at));
    }
    writer.finish();
    // A fatal assertion leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_EQ(writer.error(), "");
}

// Raw AAC in ADTS frames with `channels` channels of a 440 Hz tone at 44.1 kHz; each frame's header
// carries its own channel count, so two such files back to back change it mid-stream.
std::string adtsTone(const std::filesystem::path& file, int channels, int frames) {
    quietFfmpegLogs();
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    // Planar float keeps one buffer per channel, which is why the tone is copied into each
    // frame->data[c] below.
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = 44100;
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->bit_rate = 64000;
    codec->time_base = AVRational{1, 44100};
    EXPECT_EQ(avcodec_open2(codec, encoder, nullptr), 0);
    AVFormatContext* format = nullptr;
    EXPECT_GE(avformat_alloc_output_context2(&format, nullptr, "adts", file.c_str()), 0);
    AVStream* stream = avformat_new_stream(format, nullptr);
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    EXPECT_GE(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), 0);
    EXPECT_GE(avformat_write_header(format, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // frame_size is set by avcodec_open2(), so the tone can be sized only now: 40 frames of 1024
    // samples make 40960.
    const auto tone = test::sine(static_cast<std::size_t>(codec->frame_size) * frames, 440, 44100);
    // An encoder may hold frames back, so a frame sent need not give a packet at once. This takes
    // whatever is ready and stops when the encoder wants more input or has reached its end.
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            // avformat_write_header() may replace the stream's time base, so timestamps are
            // converted from the codec's.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        frame->nb_samples = codec->frame_size;
        frame->format = codec->sample_fmt;
        frame->sample_rate = 44100;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
        for (int c = 0; c < channels; ++c)
            std::memcpy(frame->data[c], tone.data() + i * codec->frame_size,
                        sizeof(float) * codec->frame_size);
        // The time base is 1/44100, so timestamps count samples: with 1024 per frame, frame 2
        // starts at 2048.
        frame->pts = std::int64_t(i) * codec->frame_size;
        EXPECT_EQ(avcodec_send_frame(codec, frame), 0);
        // Releases this round's buffers; av_frame_get_buffer() expects a frame without any, and
        // the encoder keeps its own reference if it needs the data longer.
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that the input is over; the second drain collects the packets
    // it still held.
    avcodec_send_frame(codec, nullptr);
    drain();
    av_write_trailer(format);
    // Closing writes out what is still buffered, so it has to come before the file is read back.
    avio_closep(&format->pb);
    avformat_free_context(format);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    return readFile(file);
}

std::vector<float> decode16k(const std::filesystem::path& file) {
    return FfmpegAudioDecoder().decodeMono16k(file, CancelToken());
}

TEST(AacFileWriter, WritesAacLcMonoAt44100HzAnd64KbitWithTheRecordingsLength) {
    TempDir dir;
    const auto speech = FfmpegAudioDecoder::decodeMono(fixture("speech-ru-44k.wav"), 44100, {});
    ASSERT_NEAR(speech.size() / 44100.0, 7.61, 0.01);
    writeRecording(dir / "speech.m4a", speech);

    const auto probe = test::probeAudio(dir / "speech.m4a");
    EXPECT_NE(probe.container.find("m4a"), std::string::npos);
    EXPECT_EQ(probe.majorBrand, "M4A ");
    EXPECT_EQ(probe.codec, "aac");
    EXPECT_EQ(probe.profile, 1);  // AAC LC
    EXPECT_EQ(probe.sampleRate, 44100);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(probe.bitRate, 64000, 8000);
    EXPECT_NEAR(probe.seconds, speech.size() / 44100.0, 0.05);

    struct stat info {};
    ASSERT_EQ(::stat((dir / "speech.m4a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AacFileWriter, ABadSampleCostsNothingOfTheRecording) {
    TempDir dir;
    // A capture can hand over anything; one sample the encoder refuses (NaN, infinite) must not
    // end the recording there.
    auto samples = test::sine(44100 * 2, 440, 44100);
    samples[1000] = std::numeric_limits<float>::quiet_NaN();
    samples[30000] = std::numeric_limits<float>::infinity();
    samples[50000] = -std::numeric_limits<float>::infinity();
    samples[60000] = 1e30f;
    writeRecording(dir / "bad.m4a", samples);

    const auto decoded = FfmpegAudioDecoder::decodeMono(dir / "bad.m4a", 44100, {});
    // The length must match exactly: the bad samples keep their places in time. The pitch is
    // measured from 70000 on, behind the last bad sample at 60000.
    ASSERT_EQ(decoded.size(), samples.size());
    EXPECT_NEAR(test::toneFrequency({decoded.begin() + 70000, decoded.end() - 1000}, 44100), 440,
                2);
}

TEST(AacFileWriter, NeverWritesIntoAFileOrLinkAlreadyThere) {
    TempDir dir;
    writeFileAtomically(dir / "taken.m4a", "someone's data");
    // The link dangles. A check that follows links would find nothing there, and opening the file
    // would then create the target through it.
    std::filesystem::create_symlink(dir / "target", dir / "link.m4a");
    for (const char* name : {"taken.m4a", "link.m4a"}) {
        SCOPED_TRACE(name);
        // The constructor itself has to throw, before a single sample is handed over.
        EXPECT_THROW(AacFileWriter(dir / name, AudioRecordingSettings{}),
                     AudioRecorderBackendError);
    }
    EXPECT_EQ(readFile(dir / "taken.m4a"), "someone's data");
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(FfmpegAudioDecoder, DecodesOurRecordingsToSixteenKilohertzWithTheExactLength) {
    TempDir dir;
    // Lengths around the encoder's 1024-sample frames, where priming and padding show.
    for (std::size_t n : {1000u, 1024u, 1025u, 44100u, 44101u, 100000u}) {
        SCOPED_TRACE(n);
        writeRecording(dir / "tone.m4a", test::sine(n, 440, 44100));
        const auto samples = decode16k(dir / "tone.m4a");
        // For example, 44101 samples scale to 16000.36, which rounds to 16000; one sample of
        // leeway is left for the resampler.
        EXPECT_NEAR(double(samples.size()), std::round(n * 16000.0 / 44100.0), 1.0);
        // The next round uses the same name, and the writer refuses a file that already exists.
        std::filesystem::remove(dir / "tone.m4a");
    }
}

TEST(FfmpegAudioDecoder, KeepsTheToneAndItsTimingThroughEncodeAndDecode) {
    TempDir dir;
    const auto original =
        FfmpegAudioDecoder::decodeMono(fixture("tone-440hz-1s-44k.wav"), 44100, {});
    writeRecording(dir / "tone.m4a", original);
    const auto decoded = decode16k(dir / "tone.m4a");
    ASSERT_NEAR(double(decoded.size()), 16000, 1);
    EXPECT_NEAR(test::toneFrequency(decoded, 16000), 440, 2);

    // The encoder's priming must be gone, not shifted into the samples: the decoded tone lines
    // up with the source resampled directly.
    const auto reference = decode16k(fixture("tone-440hz-1s-44k.wav"));
    ASSERT_EQ(reference.size(), 16000u);
    auto correlation = [&](int lag) {
        double sum = 0;
        // Leaving out 100 samples at both ends keeps i + lag inside the reference for lags up to
        // 40 either way.
        for (std::size_t i = 100; i + 100 < decoded.size(); ++i) {
            sum += double(decoded[i]) * reference[std::size_t(int(i) + lag)];
        }
        return sum;
    };
    int best = 0;
    // The search spans more than one period of the tone, 16000 / 440 = 36.4 samples. Only a
    // strictly higher sum replaces lag 0, so a tie does not move it.
    for (int lag = -40; lag <= 40; ++lag) {
        if (correlation(lag) > correlation(best)) best = lag;
    }
    EXPECT_EQ(best, 0);
}

// The 'data' chunk of a RIFF WAV file: its byte offset and size.
std::pair<std::size_t, std::size_t> wavData(const std::string& bytes) {
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE".
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) return {at + 8, size};
        // Skips the 8-byte chunk header, the content and the padding byte after an odd size: a
        // 5-byte chunk at 12 puts the next one at 26. Running out of chunks gives {0, 0}.
        at += 8 + size + (size & 1);
    }
    return {0, 0};
}

TEST(FfmpegAudioDecoder, ReadsSixteenKilohertzFloatSamplesUnchanged) {
    const std::string bytes = readFile(fixture("speech-ru-16k-float.wav"));
    const auto [offset, size] = wavData(bytes);
    ASSERT_GT(size, 0u);
    std::vector<float> expected(size / sizeof(float));
    std::memcpy(expected.data(), bytes.data() + offset, expected.size() * sizeof(float));

    // The file already has the decoder's output rate and sample type, so the values must come
    // through bit for bit, with no tolerance.
    const auto samples = decode16k(fixture("speech-ru-16k-float.wav"));
    EXPECT_EQ(samples, expected);
}

TEST(FfmpegAudioDecoder, ARecordingWithoutSamplesGivesNone) {
    TempDir dir;
    writeRecording(dir / "empty.m4a", {});
    EXPECT_TRUE(decode16k(dir / "empty.m4a").empty());

    // A WAV header with a data chunk of no frames.
    std::string bytes = readFile(fixture("speech-ru-16k-float.wav"));
    const auto [offset, size] = wavData(bytes);
    bytes.resize(offset);
    // The file now ends where its samples began, and both sizes must agree with that. The data
    // size sits in the 4 bytes before the content and becomes 0; the RIFF size at byte 4 leaves
    // out its own first 8 bytes, so a 44-byte header gives 36.
    const std::uint32_t zero = 0, riff = std::uint32_t(offset - 8);
    std::memcpy(bytes.data() + offset - 4, &zero, 4);
    std::memcpy(bytes.data() + 4, &riff, 4);
    writeFileAtomically(dir / "empty.wav", bytes);
    EXPECT_TRUE(decode16k(dir / "empty.wav").empty());
}

TEST(FfmpegAudioDecoder, TellsFilesThatDoNotOpenFromRecordingsThatFailToRead) {
    TempDir dir;
    writeFileAtomically(dir / "text.m4a", "this is not audio at all, just some words\n");
    writeRecording(dir / "good.m4a", test::sine(44100 * 2, 440, 44100));
    const std::string good = readFile(dir / "good.m4a");
    // Cut before the index at the end: nothing says where the samples are.
    writeFileAtomically(dir / "cut.m4a", good.substr(0, good.size() / 2));
    // The index is fine, the samples are not.
    std::string corrupt = good;
    // Starting 100 bytes behind the name leaves the box header whole, and replacing 3000 bytes by
    // as many keeps the offsets in the index right. The file therefore opens, and the damage shows
    // only while reading.
    const std::size_t samples = corrupt.find("mdat") + 100;
    corrupt.replace(samples, 3000, std::string(3000, '\xff'));
    writeFileAtomically(dir / "corrupt.m4a", corrupt);

    using Kind = AudioDecodeError::Kind;
    struct Case {
        const char* name;
        std::filesystem::path file;
        Kind kind;
    };
    for (const Case& c : {Case{"missing", dir / "missing.m4a", Kind::openFailed},
                          Case{"text", dir / "text.m4a", Kind::openFailed},
                          Case{"cut", dir / "cut.m4a", Kind::openFailed},
                          Case{"corrupt", dir / "corrupt.m4a", Kind::readFailed}}) {
        SCOPED_TRACE(c.name);
        try {
            decode16k(c.file);
            ADD_FAILURE() << "decoded";
        } catch (const AudioDecodeError& error) {
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_FALSE(error.description().empty());
        }
    }
}

TEST(FfmpegAudioDecoder, FollowsAStreamWhoseChannelCountChangesMidway) {
    TempDir dir;
    // Stereo then mono: the resampler made for two channels must not read a second one that the
    // mono frames do not have. Mono then stereo: the direct reading of one channel must not
    // continue into frames of another layout unnoticed.
    const std::string stereo = adtsTone(dir / "stereo.aac", 2, 40);
    const std::string mono = adtsTone(dir / "mono.aac", 1, 40);
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"stereo then mono", stereo + mono}, Case{"mono then stereo", mono + stereo}}) {
        SCOPED_TRACE(c.name);
        writeFileAtomically(dir / "mixed.aac", c.bytes);
        const auto samples = decode16k(dir / "mixed.aac");
        // 80 frames of 1024 samples at 44.1 kHz, give or take the encoders' priming and padding.
        EXPECT_NEAR(double(samples.size()), 80 * 1024 * 16000.0 / 44100, 2048);
        // Both parts have 40 frames, so the change lies near the middle, around sample 14861 of
        // 29722. The 2000 samples (125 ms) next to it and at both ends stay out of the pitch
        // measurement, as priming and padding fall there.
        const std::size_t half = samples.size() / 2;
        EXPECT_NEAR(
            test::toneFrequency({samples.begin() + 2000, samples.begin() + half - 2000}, 16000),
            440, 5);
        EXPECT_NEAR(
            test::toneFrequency({samples.begin() + half + 2000, samples.end() - 2000}, 16000), 440,
            5);
    }
}

TEST(FfmpegAudioDecoder, StopsWhenCancelled) {
    CancelToken cancel;
    // Cancelled before decoding starts, so the result does not depend on timing.
    cancel.cancel();
    EXPECT_THROW(FfmpegAudioDecoder().decodeMono16k(fixture("speech-ru-44k.wav"), cancel),
                 CancelledError);
}

}  // namespace
}  // namespace drav::platform
