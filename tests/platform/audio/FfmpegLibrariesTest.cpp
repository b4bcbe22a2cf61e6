/*
 * Checks that the FFmpeg libraries load as one set: the shared set resolves functions by name,
 * while a set with one missing library resolves nothing and reports the missing name.
 */
#include <gtest/gtest.h>

#include "platform/audio/FfmpegLibraries.h"

namespace drav::platform {
namespace {

TEST(FfmpegLibraries, TheSetOurHeadersNameOpensAndHasTheFunctionsWeCall) {
    const auto& libraries = FfmpegLibraries::shared();
    EXPECT_EQ(libraries.problem(), "");
    for (const char* name : {"av_malloc", "swr_convert", "avcodec_open2", "avformat_open_input"})
        EXPECT_NE(libraries.symbol(name), nullptr) << name;
    EXPECT_EQ(libraries.symbol("no_such_ffmpeg_function"), nullptr);
}

TEST(FfmpegLibraries, OneMissingLibraryLeavesTheSetEmptyAndSaysWhich) {
    // The C library comes first and can be opened, so the failure arrives with one library of the
    // set already found.
    const FfmpegLibraries libraries({"libc.so.6", "libavcodec-missing.so.1"});
    EXPECT_NE(libraries.problem().find("libavcodec-missing.so.1"), std::string::npos)
        << libraries.problem();
    // The library that did open is not used on its own.
    EXPECT_EQ(libraries.symbol("malloc"), nullptr);
    EXPECT_NE(FfmpegLoadError(libraries.problem()).description().find("FFmpeg"), std::string::npos);
}

}  // namespace
}  // namespace drav::platform
