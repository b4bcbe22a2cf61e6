/*
 * Ties each whisper model to its raw name, and derives from that name the file name, the download
 * path and the JSON form. The expected size and hash are kept beside them.
 */
#include "speech/WhisperModel.h"

namespace drav {

std::string_view rawValue(WhisperModel model) {
    switch (model) {
        case WhisperModel::largeV3TurboQ5:
            return "ggml-large-v3-turbo-q5_0";
        case WhisperModel::mediumQ5:
            return "ggml-medium-q5_0";
    }
    return "ggml-large-v3-turbo-q5_0";
}

template <>
std::optional<WhisperModel> fromRaw<WhisperModel>(std::string_view raw) {
    // Searches through `rawValue`, so both directions agree; a model left out of
    // `allWhisperModels` could be written but not read back.
    for (const auto model : allWhisperModels)
        if (rawValue(model) == raw) return model;
    return std::nullopt;
}

std::string fileName(WhisperModel model) {
    return std::string(rawValue(model)) + ".bin";
}

// For `mediumQ5` this gives "/models/ggml-medium-q5_0.bin".
std::string downloadPath(WhisperModel model) {
    return "/models/" + fileName(model);
}

WhisperModelFacts publishedFacts(WhisperModel model) {
    switch (model) {
        case WhisperModel::largeV3TurboQ5:
            return {574041195, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"};
        case WhisperModel::mediumQ5:
            return {539212467, "19fea4b380c3a618ec4723c3eef2eb785ffba0d0538cf43f8f235e7b3b34220f"};
    }
    // A value outside the enum gets size 0 and an empty hash.
    return {};
}

void to_json(platform::json::Value& json, WhisperModel model) {
    json = std::string(rawValue(model));
}

void from_json(const platform::json::Value& json, WhisperModel& model) {
    model = enumFromJson<WhisperModel>(json);
}

}  // namespace drav
