/*
 * Pins the published models to fixed strings, sizes and digests, and the download state to its
 * equality rule. One table row feeds the plain lookup, the file name, the download path and the
 * JSON form, so a change to a stored or downloaded name shows up here.
 */
#include <gtest/gtest.h>

#include "speech/ModelDownloadState.h"
#include "speech/WhisperModel.h"

namespace drav {
namespace {

TEST(WhisperModel, RawValuesFilesSizesAndDigestsOfThePublishedModels) {
    const struct {
        WhisperModel model;
        const char* raw;
        const char* file;
        std::int64_t size;
        const char* sha256;
    } cases[] = {
        {WhisperModel::largeV3TurboQ5, "ggml-large-v3-turbo-q5_0", "ggml-large-v3-turbo-q5_0.bin",
         574041195, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"},
        {WhisperModel::mediumQ5, "ggml-medium-q5_0", "ggml-medium-q5_0.bin", 539212467,
         "19fea4b380c3a618ec4723c3eef2eb785ffba0d0538cf43f8f235e7b3b34220f"},
    };
    // A model added to the list without a row here fails at once, before the loop indexes both by
    // position.
    ASSERT_EQ(allWhisperModels.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allWhisperModels[i], c.model);
        EXPECT_EQ(rawValue(c.model), c.raw);
        EXPECT_EQ(fromRaw<WhisperModel>(c.raw), c.model);
        EXPECT_EQ(fileName(c.model), c.file);
        EXPECT_EQ(downloadPath(c.model), std::string("/models/") + c.file);
        EXPECT_EQ(publishedFacts(c.model).size, c.size);
        EXPECT_EQ(publishedFacts(c.model).sha256, c.sha256);

        platform::json::Value json = c.model;
        EXPECT_EQ(json, c.raw);
        EXPECT_EQ(json.get<WhisperModel>(), c.model);
    }
}

TEST(WhisperModel, OnlyTheExactRawValuesMakeAModel) {
    for (const std::string raw : {"GGML-LARGE-V3-TURBO-Q5_0", "ggml-large-v3-turbo-q5_0.bin",
                                  " ggml-medium-q5_0", "", "large"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(fromRaw<WhisperModel>(raw));
        EXPECT_THROW(platform::json::Value(raw).get<WhisperModel>(), platform::json::JsonError);
    }
    // A number is refused even when it could be a position in the list.
    EXPECT_THROW(platform::json::Value(1).get<WhisperModel>(), platform::json::JsonError);
}

TEST(ModelDownloadState, EqualityLooksOnlyAtThePayloadOfItsOwnKind) {
    using S = ModelDownloadState;
    EXPECT_EQ(S::downloading(0.5), S::downloading(0.5));
    EXPECT_NE(S::downloading(0.5), S::downloading(0.25));
    EXPECT_EQ(S::failed("a"), S::failed("a"));
    EXPECT_NE(S::failed("a"), S::failed("b"));
    // A payload of zero or an empty string must not make a state equal to idle: the kinds differ,
    // whatever they carry.
    EXPECT_NE(S::downloading(0), S::idle());
    EXPECT_NE(S::failed(""), S::idle());
    // A default-built state is idle.
    EXPECT_EQ(S::idle(), S());
    EXPECT_NE(S::verifying(), S::completed());
}

}  // namespace
}  // namespace drav
