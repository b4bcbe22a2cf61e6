#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/files/FileLog.h"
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
    EXPECT_LE(std::filesystem::file_size(file), 200u + 64u);
    EXPECT_NE(readAll(file).find("line 9"), std::string::npos);
}

TEST(FileLog, RepairsIllFormedUtf8InLines) {
    test::TempDir dir;
    const auto file = dir / "drav.log";
    {
        FileLog log(file);
        log.error("classify failed: \xFF\xE2\x82 ответ");
    }
    EXPECT_NE(readAll(file).find(" error classify failed: \uFFFD\uFFFD ответ\n"),
              std::string::npos);
}

}  // namespace
}  // namespace drav::platform
