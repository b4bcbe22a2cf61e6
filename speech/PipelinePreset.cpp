/*
 * Converts presets to and from their raw strings and gives their display titles. rawValue is the
 * one table of strings: fromRaw searches it and to_json writes from it, so renaming an entry also
 * makes values saved under the old name unrecognisable.
 */
#include "speech/PipelinePreset.h"

namespace drav {

std::string_view rawValue(PipelinePreset preset) {
    switch (preset) {
        case PipelinePreset::fast:
            return "fast";
        case PipelinePreset::cheap:
            return "cheap";
        case PipelinePreset::precise:
            return "precise";
        case PipelinePreset::local:
            return "local";
    }
    return "fast";
}

template <>
std::optional<PipelinePreset> fromRaw<PipelinePreset>(std::string_view raw) {
    // Matching is exact, so "Fast" gives nullopt. A preset left out of allPipelinePresets could be
    // written but not found here.
    for (const auto preset : allPipelinePresets)
        if (rawValue(preset) == raw) return preset;
    return std::nullopt;
}

std::string_view title(PipelinePreset preset) {
    switch (preset) {
        case PipelinePreset::fast:
            return "Быстрая";
        case PipelinePreset::cheap:
            return "Эконом";
        case PipelinePreset::precise:
            return "Точная";
        case PipelinePreset::local:
            return "Локально";
    }
    return "Быстрая";
}

void to_json(platform::json::Value& json, PipelinePreset preset) {
    json = std::string(rawValue(preset));
}

void from_json(const platform::json::Value& json, PipelinePreset& preset) {
    preset = enumFromJson<PipelinePreset>(json);
}

}  // namespace drav
