#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/RawValue.h"

namespace drav {

// The downloadable whisper models. Only largeV3TurboQ5 is ever loaded; mediumQ5 is kept so the
// stored raw values stay readable.
enum class WhisperModel { largeV3TurboQ5, mediumQ5 };

inline constexpr std::array<WhisperModel, 2> allWhisperModels{WhisperModel::largeV3TurboQ5,
                                                              WhisperModel::mediumQ5};

std::string_view rawValue(WhisperModel model);
template <>
std::optional<WhisperModel> fromRaw<WhisperModel>(std::string_view raw);

// The raw value + ".bin": the name on the host and in the models folder.
std::string fileName(WhisperModel model);
// "/models/" + the file name, on the maker's web host.
std::string downloadPath(WhisperModel model);

// What a good copy of a model's file looks like: its exact size and SHA-256 (lower-case hex).
struct WhisperModelFacts {
    std::int64_t size = 0;
    std::string sha256;
};

// The published files. Tests substitute small files of their own through a catalog.
WhisperModelFacts publishedFacts(WhisperModel model);
using WhisperModelCatalog = std::function<WhisperModelFacts(WhisperModel)>;

// JSON: the bare raw string; reading refuses anything else (JsonError).
void to_json(platform::json::Value& json, WhisperModel model);
void from_json(const platform::json::Value& json, WhisperModel& model);

}  // namespace drav
