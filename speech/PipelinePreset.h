#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/RawValue.h"

namespace drav {

// The recognition presets the user chooses among; a fresh pipeline is built from one for every
// dictation.
enum class PipelinePreset { fast, cheap, precise, local };

inline constexpr std::array<PipelinePreset, 4> allPipelinePresets{
    PipelinePreset::fast, PipelinePreset::cheap, PipelinePreset::precise, PipelinePreset::local};

std::string_view rawValue(PipelinePreset preset);
template <>
std::optional<PipelinePreset> fromRaw<PipelinePreset>(std::string_view raw);
// The Russian display title; also stored as a history entry's model and sent to analytics.
std::string_view title(PipelinePreset preset);

// JSON: the bare raw string; reading refuses anything else (JsonError).
void to_json(platform::json::Value& json, PipelinePreset preset);
void from_json(const platform::json::Value& json, PipelinePreset& preset);

}  // namespace drav
