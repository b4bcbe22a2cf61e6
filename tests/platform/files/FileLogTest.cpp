/*
 * Checks FileLog against real files in temporary folders: the text of a line on disk, the move of
 * a full file to a ".1" sibling, the mending of broken UTF-8, and the permission bits of the
 * current, rotated and already existing file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/files/FileLog.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FileLog, WritesLevelAndTheLineAsGivenAndRotatesWhenFull) {
    test::TempDir dir;
    const auto file = dir / "logs" / "drav.log";
    {
        FileLog log(file, 200);
        log.info("HistoryStore: opened");
        log.error("classify failed: boom");
    }
    const auto text = readAll(file);
    EXPECT_NE(text.find(" info  HistoryStore: opened\n"), std::string::npos);
    EXPECT_NE(text.find(" error classify failed: boom\n"), std::string::npos);

    FileLog log(file, 200);
    for (int i = 0; i < 10; ++i) log.info("line " + std::to_string(i));
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".1"));
    // The size may pass the 200-byte limit by 64 bytes, room for one of these short lines.
    EXPECT_LE(std::filesystem::file_size(file), 200u + 64u);
    EXPECT_NE(readAll(file).find("line 9"), std::string::npos);
}

TEST(FileLog, RepairsIllFormedUtf8InLines) {
    test::TempDir dir;
    const auto file = dir / "drav.log";
    {
        FileLog log(file);
        // FF never occurs in UTF-8, and E2 82 is a three-byte character without its last byte: two
        // faults, so two U+FFFD marks.
        log.error("classify failed: \xFF\xE2\x82 ответ");
    }
    EXPECT_NE(readAll(file).find(" error classify failed: \uFFFD\uFFFD ответ\n"),
              std::string::npos);
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    // A mode no test expects, so a missing file fails the comparison with 0600.
    if (::stat(path.c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
}

TEST(FileLog, TheLogIsTheUsersAloneWhateverTheUmask) {
    // A zero umask takes no bits away, so 0600 has to come from FileLog itself, also for the file
    // that was 0644.
    const test::ScopedUmask umask(0);
    test::TempDir dir;
    const auto fresh = dir / "fresh.log";
    const auto older = dir / "older.log";
    std::ofstream(older) << "from an older build\n";
    ::chmod(older.c_str(), 0644);
    {
        FileLog log(fresh, 100);
        FileLog olderLog(older);
        log.info("a line");
        olderLog.info("a line");
        for (int i = 0; i < 5; ++i) log.info("line " + std::to_string(i));
    }
    ASSERT_TRUE(std::filesystem::exists(fresh.string() + ".1"));
    for (const auto& path : {fresh, std::filesystem::path(fresh.string() + ".1"), older}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(modeOf(path), 0600u);
    }
    EXPECT_NE(readAll(older).find("from an older build\n"), std::string::npos);
}

}  // namespace
}  // namespace drav::platform
