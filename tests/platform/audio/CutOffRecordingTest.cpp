#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/Files.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/CutOffRecording.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "tests/platform/audio/AudioProbe.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

using test::TempDir;

std::vector<float> decode16k(const std::filesystem::path& file) {
    return FfmpegAudioDecoder().decodeMono16k(file, CancelToken());
}

// What a killed recorder leaves: the frames written so far and no index.
void writeCutOff(const std::filesystem::path& file, const std::vector<float>& samples) {
    AacFileWriter writer(file, AudioRecordingSettings{});
    for (std::size_t at = 0; at < samples.size(); at += 882)
        writer.write(samples.data() + at, std::min<std::size_t>(882, samples.size() - at));
}

TEST(CutOffRecording, IsCompletedInPlaceWithTheSoundThatReachedTheDisk) {
    TempDir dir;
    const auto file = dir / "tessik-cut.m4a";
    const std::size_t written = 3 * 44100;
    writeCutOff(file, test::sine(written, 440, 44100));
    EXPECT_THROW(decode16k(file), AudioDecodeError) << "no index: unreadable as it is";

    ASSERT_TRUE(completeCutOffRecording(file, AudioRecordingSettings{}));
    const auto samples = decode16k(file);
    // All but what the encoder still held: a few frames at most.
    EXPECT_LE(samples.size(), written * 16000 / 44100);
    EXPECT_GE(samples.size(), (written - 4 * 1024) * 16000 / 44100);
    EXPECT_NEAR(test::toneFrequency(samples, 16000), 440, 2);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "tessik-cut.m4a.whole"));
}

TEST(CutOffRecording, LeavesCompleteFilesAloneAndRefusesWhatHoldsNoFrame) {
    TempDir dir;
    const auto complete = dir / "complete.m4a";
    {
        AacFileWriter writer(complete, AudioRecordingSettings{});
        const auto tone = test::sine(44100, 440, 44100);
        writer.write(tone.data(), tone.size());
        writer.finish();
    }
    const auto before = readFile(complete);
    EXPECT_TRUE(completeCutOffRecording(complete, AudioRecordingSettings{}));
    EXPECT_EQ(readFile(complete), before);

    const auto headerOnly = dir / "header-only.m4a";
    writeCutOff(headerOnly, {});
    const auto text = dir / "notes.m4a";
    std::ofstream(text) << "not a recording at all";
    // Cut inside the first frame.
    const auto torn = dir / "torn.m4a";
    writeCutOff(torn, test::sine(44100, 440, 44100));
    std::filesystem::resize_file(torn, 36 + 8 + 2);
    for (const auto& file : {headerOnly, text, torn, dir / "missing.m4a"}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(completeCutOffRecording(file, AudioRecordingSettings{}));
    }
    EXPECT_EQ(readFile(text), "not a recording at all");
}

}  // namespace
}  // namespace drav::platform
