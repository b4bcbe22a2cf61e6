#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/CancelToken.h"
#include "platform/Files.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/CutOffRecording.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/fake/FakePlatform.h"
#include "tests/platform/audio/AudioProbe.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

using test::TempDir;
using Outcome = LeftRecordingOutcome;

std::vector<float> decode16k(const std::filesystem::path& file) {
    return FfmpegAudioDecoder().decodeMono16k(file, CancelToken());
}

Outcome complete(const std::filesystem::path& file) {
    return completeCutOffRecording(file, AudioRecordingSettings{}, CancelToken());
}

// What a killed recorder leaves: the frames written so far and no index.
void writeCutOff(const std::filesystem::path& file, const std::vector<float>& samples) {
    AacFileWriter writer(file, AudioRecordingSettings{});
    for (std::size_t at = 0; at < samples.size(); at += 882)
        writer.write(samples.data() + at, std::min<std::size_t>(882, samples.size() - at));
}

void writeComplete(const std::filesystem::path& file, const std::vector<float>& samples) {
    AacFileWriter writer(file, AudioRecordingSettings{});
    writer.write(samples.data(), samples.size());
    writer.finish();
}

// The length and tone of a recovered file hold all that was written but what the encoder still
// held (a few frames at most); a file whose index was lost may keep the encoder's last padding.
void expectRecovered(const std::filesystem::path& file, std::size_t written) {
    const auto samples = decode16k(file);
    EXPECT_LE(samples.size(), (written + 2 * 1024) * 16000 / 44100);
    EXPECT_GE(samples.size(), (written - 4 * 1024) * 16000 / 44100);
    EXPECT_NEAR(test::toneFrequency(samples, 16000), 440, 2);
}

long peakMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(CutOffRecording, IsCompletedInPlaceWithTheSoundThatReachedTheDisk) {
    TempDir dir;
    const auto file = dir / "tessik-cut.m4a";
    // Long enough to be read in several pieces.
    const std::size_t written = 40 * 44100;
    writeCutOff(file, test::sine(written, 440, 44100));
    EXPECT_THROW(decode16k(file), AudioDecodeError) << "no index: unreadable as it is";

    ASSERT_EQ(complete(file), Outcome::complete);
    expectRecovered(file, written);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "tessik-cut.m4a.whole"));
}

// A kill loses what the process holds: all but the encoder's last frames must be in the file
// while the recording runs.
TEST(CutOffRecording, WhatARunningRecordingWroteIsInTheFileButTheLastFrames) {
    TempDir dir;
    const auto file = dir / "tessik-running.m4a";
    const std::size_t written = 3 * 44100;
    AacFileWriter writer(file, AudioRecordingSettings{});
    const auto tone = test::sine(written, 440, 44100);
    for (std::size_t at = 0; at < written; at += 882) writer.write(tone.data() + at, 882);
    // What a kill right now would leave.
    const auto left = dir / "tessik-left.m4a";
    std::ofstream(left, std::ios::binary) << readFile(file);
    ASSERT_EQ(complete(left), Outcome::complete);
    EXPECT_GE(decode16k(left).size(), (written - 3 * 1024) * 16000 / 44100);
}

TEST(CutOffRecording, ACompleteFileWhoseIndexWasCutIsRebuiltWithAllItsSound) {
    TempDir dir;
    const auto file = dir / "tessik-index-cut.m4a";
    const std::size_t written = 5 * 44100;
    writeComplete(file, test::sine(written, 440, 44100));
    const std::string bytes = readFile(file);
    const auto index = bytes.rfind("moov") - 4;
    std::filesystem::resize_file(file, index + (bytes.size() - index) / 2);
    EXPECT_THROW(decode16k(file), AudioDecodeError) << "FFmpeg cannot read a cut index";

    ASSERT_EQ(complete(file), Outcome::complete);
    expectRecovered(file, written);
}

TEST(CutOffRecording, LeavesReadableFilesAloneAndRefusesWhatHoldsNoFrame) {
    TempDir dir;
    const auto whole = dir / "complete.m4a";
    writeComplete(whole, test::sine(44100, 440, 44100));
    const auto before = readFile(whole);
    EXPECT_EQ(complete(whole), Outcome::complete);
    EXPECT_EQ(readFile(whole), before);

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
        EXPECT_EQ(complete(file), Outcome::unusable);
    }
    EXPECT_EQ(readFile(text), "not a recording at all");
}

TEST(CutOffRecording, AWorkingFileThatCannotBeWrittenKeepsTheRecordingAsItWas) {
    TempDir dir;
    const auto file = dir / "tessik-kept.m4a";
    writeCutOff(file, test::sine(2 * 44100, 440, 44100));
    const auto before = readFile(file);
    // A folder at the working file's name cannot be cleared away or written into.
    std::filesystem::create_directories(dir / "tessik-kept.m4a.whole/inside");
    EXPECT_EQ(complete(file), Outcome::unfinished);
    EXPECT_EQ(readFile(file), before);
    // A stranger's file or link there is cleared and the recording completed.
    std::filesystem::remove_all(dir / "tessik-kept.m4a.whole");
    std::ofstream(dir / "elsewhere") << "theirs";
    std::filesystem::create_symlink(dir / "elsewhere", dir / "tessik-kept.m4a.whole");
    EXPECT_EQ(complete(file), Outcome::complete);
    EXPECT_EQ(readFile(dir / "elsewhere"), "theirs");
    expectRecovered(file, 2 * 44100);
}

// Huge files at a recording's name are read in pieces: a 2 GB one is refused unread, and one just
// under the limit that begins like a recording gives its sound and stops at what is not.
TEST(CutOffRecording, HugeFilesAreNeverReadWhole) {
    FakePlatform fp;
    TempDir dir;
    const auto cut = dir / "cut.m4a";
    const std::size_t written = 3 * 44100;
    writeCutOff(cut, test::sine(written, 440, 44100));
    const std::string recording = readFile(cut);
    const long before = peakMemoryKiB();

    const auto huge = dir / "tessik-huge.m4a";
    std::ofstream(huge) << recording;
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);
    EXPECT_EQ(complete(huge), Outcome::unusable);
    EXPECT_TRUE(fp.log().containsPrefix(Log::Level::info, "Left recording tessik-huge.m4a is "));

    const auto underLimit = dir / "tessik-under-limit.m4a";
    std::ofstream(underLimit) << recording;
    std::filesystem::resize_file(underLimit, maxRecordingBytes);
    EXPECT_EQ(complete(underLimit), Outcome::complete);
    expectRecovered(underLimit, written);

    const long grownMiB = (peakMemoryKiB() - before) / 1024;
    RecordProperty("peak_memory_growth_mib", static_cast<int>(grownMiB));
    EXPECT_LT(grownMiB, 256);
}

TEST(CutOffRecording, ACancelDuringTheReadStopsItAndKeepsTheRecording) {
    TempDir dir;
    const auto cut = dir / "cut.m4a";
    writeCutOff(cut, test::sine(10 * 44100, 440, 44100));
    // Hours of frames: the same ten seconds over and over.
    const std::string tenSeconds = readFile(cut);
    const std::size_t header = 36 + 8;
    const auto file = dir / "tessik-long.m4a";
    {
        std::ofstream out(file, std::ios::binary);
        out << tenSeconds.substr(0, header);
        for (int i = 0; i < 300; ++i) out << tenSeconds.substr(header);
    }
    const auto size = std::filesystem::file_size(file);

    CancelToken cancel;
    std::thread quit([&] {
        // Once the working file exists the read is under way.
        while (!std::filesystem::exists(dir / "tessik-long.m4a.whole"))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel.cancel();
    });
    const auto cancelledAt = std::chrono::steady_clock::now();
    EXPECT_THROW(completeCutOffRecording(file, AudioRecordingSettings{}, cancel), CancelledError);
    quit.join();
    RecordProperty("run_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - cancelledAt)
                                                  .count()));
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_FALSE(std::filesystem::exists(dir / "tessik-long.m4a.whole"));
}

TEST(FullDisk, AStartIsRefusedForWantOfSpaceAndACutRecordingKeepsWhatCameBefore) {
    TempDir dir;
    test::SmallDisk disk(dir / "disk");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs needs root";
    disk.fillLeaving(0);
    try {
        AacFileWriter writer(disk.path() / "tessik-refused.m4a", AudioRecordingSettings{});
        ADD_FAILURE() << "a full disk took the file";
    } catch (const AudioRecorderBackendError& error) {
        EXPECT_TRUE(error.diskFull) << error.description();
    }

    disk.makeRoom();
    disk.fillLeaving(24 * 1024);  // about three seconds
    const auto file = disk.path() / "tessik-cut-by-disk.m4a";
    {
        AacFileWriter writer(file, AudioRecordingSettings{});
        const auto tone = test::sine(10 * 44100, 440, 44100);
        for (std::size_t at = 0; at < tone.size(); at += 882) writer.write(tone.data() + at, 882);
        writer.finish();
        EXPECT_TRUE(writer.diskFull()) << writer.error();
    }
    // Completing it needs room for the working file: until there is, it stays as it is.
    const auto before = readFile(file);
    EXPECT_EQ(completeCutOffRecording(file, AudioRecordingSettings{}, CancelToken()),
              LeftRecordingOutcome::unfinished);
    EXPECT_EQ(readFile(file), before);
    disk.makeRoom();
    ASSERT_EQ(completeCutOffRecording(file, AudioRecordingSettings{}, CancelToken()),
              LeftRecordingOutcome::complete);
    const auto samples = decode16k(file);
    EXPECT_GT(samples.size(), 16000u) << "more than a second of what came before the disk filled";
    EXPECT_LT(samples.size(), 10u * 16000);
    EXPECT_NEAR(test::toneFrequency(samples, 16000), 440, 2);
}

}  // namespace
}  // namespace drav::platform
