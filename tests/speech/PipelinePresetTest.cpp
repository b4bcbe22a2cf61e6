/*
 * Pins the mapping between PipelinePreset and its text forms: the raw word, the Russian title and
 * the JSON value. Each preset is taken to its raw word and back, directly and through JSON. Near
 * misses must be refused, with nullopt from fromRaw and a JsonError on the JSON path.
 */
#include <gtest/gtest.h>

#include "speech/PipelinePreset.h"

namespace drav {
namespace {

TEST(PipelinePreset, RawValuesAndTitlesInDeclaredOrder) {
    const struct {
        PipelinePreset preset;
        const char* raw;
        const char* title;
    } cases[] = {
        {PipelinePreset::fast, "fast", "Быстрая"},
        {PipelinePreset::cheap, "cheap", "Эконом"},
        {PipelinePreset::precise, "precise", "Точная"},
        {PipelinePreset::local, "local", "Локально"},
    };
    // Checked first and with ASSERT, because the loop indexes both arrays with the same i and
    // could run past the end of a shorter one.
    ASSERT_EQ(allPipelinePresets.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(allPipelinePresets[i], cases[i].preset);
        EXPECT_EQ(rawValue(cases[i].preset), cases[i].raw);
        EXPECT_EQ(title(cases[i].preset), cases[i].title);
        EXPECT_EQ(fromRaw<PipelinePreset>(cases[i].raw), cases[i].preset);
    }
}

TEST(PipelinePreset, OnlyTheExactLowerCaseWordsMakeAPreset) {
    // The last entry passes its length, 5, to keep the trailing NUL. Built from the bare literal,
    // the string would stop at "fast" and name a real preset.
    const std::string raws[] = {"Fast",
                                "CHEAP",
                                "Precise",
                                "",
                                " local",
                                "local ",
                                "fast\n",
                                "быстрая",
                                "Быстрая",
                                "default",
                                std::string("fast\0", 5)};
    for (const auto& raw : raws) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fromRaw<PipelinePreset>(raw), std::nullopt);
    }
}

TEST(PipelinePreset, JsonIsTheBareRawStringAndDecodingIsStrict) {
    for (const auto preset : allPipelinePresets) {
        const platform::json::Value json = preset;
        EXPECT_EQ(platform::json::encode(json), "\"" + std::string(rawValue(preset)) + "\"");
        EXPECT_EQ(json.get<PipelinePreset>(), preset);
    }
    using platform::json::JsonError;
    // Null is reported like an absent key, whereas an empty string is a present value that names
    // no preset.
    const struct {
        const char* text;
        JsonError::Kind kind;
    } refused[] = {
        {R"({"preset": "Cheap"})", JsonError::Kind::invalidValue},
        {R"({"preset": ""})", JsonError::Kind::invalidValue},
        {R"({"preset": 1})", JsonError::Kind::wrongType},
        {R"({"preset": ["cheap"]})", JsonError::Kind::wrongType},
        {R"({"preset": null})", JsonError::Kind::missingKey},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        // Caught by hand because the error's kind and key are compared too; ADD_FAILURE covers a
        // decode that doesn't throw at all.
        try {
            platform::json::required(platform::json::parse(c.text), "preset",
                                     enumFromJson<PipelinePreset>);
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.key, "preset");
        }
    }
}

}  // namespace
}  // namespace drav
